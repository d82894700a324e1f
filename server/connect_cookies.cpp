/*
 * Turns an address, port and time bucket into a nonzero keyed hash, and checks a cookie by
 * computing that hash again for the current and the preceding bucket.
 */
#include "server/connect_cookies.h"

#include <sodium.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace rumble::server {

// crypto_shorthash takes no key length, so a shorter key_ would be read past its end.
static_assert(ConnectCookies::kKeyBytes == crypto_shorthash_KEYBYTES);

ConnectCookies::ConnectCookies(double bucketSeconds) : bucketSeconds_(bucketSeconds) {
  // A repeated sodium_init returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  randombytes_buf(key_.data(), key_.size());
}

int64_t ConnectCookies::Bucket(double now) const { return static_cast<int64_t>(std::floor(now / bucketSeconds_)); }

uint32_t ConnectCookies::Mac(uint32_t host, uint16_t port, int64_t bucket) const {
  // Packed by hand: a struct's padding bytes could differ between two calls and change the hash.
  unsigned char in[sizeof host + sizeof port + sizeof bucket];
  std::memcpy(in, &host, sizeof host);
  std::memcpy(in + sizeof host, &port, sizeof port);
  std::memcpy(in + sizeof host + sizeof port, &bucket, sizeof bucket);
  unsigned char out[crypto_shorthash_BYTES];
  crypto_shorthash(out, in, sizeof in, key_.data());
  uint32_t mac = 0;
  std::memcpy(&mac, out, sizeof mac);
  return mac != 0 ? mac : 1;
}

uint32_t ConnectCookies::For(uint32_t host, uint16_t port, double now) const { return Mac(host, port, Bucket(now)); }

bool ConnectCookies::Valid(uint32_t cookie, uint32_t host, uint16_t port, double now) const {
  if (cookie == 0) return false;
  const int64_t bucket = Bucket(now);
  // Compared in constant time, as every MAC is, though a 32-bit one is guessed as soon by trying.
  const uint32_t current = Mac(host, port, bucket);
  // With 8-second buckets, a cookie made at 15.9 (bucket 1) still passes at 16.1 and fails from
  // 24.0.
  const uint32_t previous = Mac(host, port, bucket - 1);
  return sodium_memcmp(&cookie, &current, sizeof cookie) == 0 || sodium_memcmp(&cookie, &previous, sizeof cookie) == 0;
}

}  // namespace rumble::server
