#pragma once
// The server's half of the cookie exchange (protocol/connect_cookie.h): a cookie is a keyed
// MAC of the asker's address, port and a coarse time bucket, under a key this server makes
// at random when it starts and never shows. Nothing is kept per asker: a cookie is checked by
// making it again.

#include <array>
#include <cstddef>
#include <cstdint>

namespace rumble::server {

class ConnectCookies {
 public:
  static constexpr size_t kKeyBytes = 16;  // SipHash's, through libsodium's shorthash

  // A cookie is good for the rest of its bucket and the whole next one.
  explicit ConnectCookies(double bucketSeconds = 8.0);

  // The cookie for an address (network order) and port (host order), as ENet keeps them, at now
  // (seconds on a steady clock). Never 0, which is what a client without a cookie sends.
  uint32_t For(uint32_t host, uint16_t port, double now) const;
  // Whether cookie is one For gave this address and port in now's bucket or the one before.
  bool Valid(uint32_t cookie, uint32_t host, uint16_t port, double now) const;

 private:
  uint32_t Mac(uint32_t host, uint16_t port, int64_t bucket) const;
  int64_t Bucket(double now) const;

  std::array<unsigned char, kKeyBytes> key_{};
  double bucketSeconds_;
};

}  // namespace rumble::server
