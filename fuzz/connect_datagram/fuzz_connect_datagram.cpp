// Fuzzes the readers of the datagrams that come before a connection: any bytes are read as a
// cookie question, an answer and a connect. A datagram is at most one of them, and a connect's
// data field is read only from a datagram long enough to hold it.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "protocol/connect_cookie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rumble::protocol;
  const std::span<const uint8_t> datagram(data, size);
  const bool question = ReadCookieQuestion(datagram).has_value();
  const bool answer = ReadCookieAnswer(datagram).has_value();
  const bool connect = ConnectData(datagram).has_value();
  if (question + answer + connect > 1) std::abort();
  if (answer && EncodeCookieAnswer(ReadCookieAnswer(datagram)->nonce, ReadCookieAnswer(datagram)->cookie).size() != size)
    std::abort();
  return 0;
}
