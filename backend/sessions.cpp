/*
 * Draws login tokens from libsodium's random source and derives the hash they are stored under;
 * both leave as hex text through one helper.
 */
#include "backend/sessions.h"

#include <sodium.h>

namespace rumble::backend {
namespace {

constexpr size_t kTokenBytes = 32;

std::string Hex(const unsigned char* bytes, size_t size) {
  // sodium_bin2hex also writes a terminating zero, hence the extra byte: 32 bytes need 65
  // characters, and 64 remain.
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, size);
  hex.pop_back();
  return hex;
}

}  // namespace

std::string NewSessionToken() {
  unsigned char bytes[kTokenBytes];
  randombytes_buf(bytes, sizeof bytes);
  std::string token = Hex(bytes, sizeof bytes);
  sodium_memzero(bytes, sizeof bytes);
  return token;
}

std::string SessionTokenHash(std::string_view token) {
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return Hex(digest, sizeof digest);
}

}  // namespace rumble::backend
