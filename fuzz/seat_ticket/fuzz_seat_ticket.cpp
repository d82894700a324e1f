// Fuzzes the tickets a client hands a shard. Forged bytes must be refused by the MAC; and so
// that the fields behind it are reached too, the input is also sealed under the key as if a
// server had made it: then it either opens to a ticket that seals back to the same bytes, or
// is refused, and nothing crashes.

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "server/ticket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rumble::server;
  static const ClusterKey key = ClusterKey::Random();
  if (OpenTicket({data, size}, key) && size < crypto_auth_hmacsha256_BYTES) std::abort();

  std::vector<uint8_t> sealed(data, data + size);
  sealed.resize(size + crypto_auth_hmacsha256_BYTES);
  crypto_auth_hmacsha256(sealed.data() + size, data, size, key.Bytes().data());
  if (auto ticket = OpenTicket(sealed, key)) {
    if (SealTicket(*ticket, key) != sealed) std::abort();
  }
  return 0;
}
