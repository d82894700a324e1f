// HTTP Basic authentication against the one credential of the installation.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace rumble::backend {

// Checks a credential of the form "user:password" read from a file or the environment:
// drops one trailing line break, and returns nullopt with `error` set when the text is not
// a user name and a password joined by ":".
std::optional<std::string> ParseCredential(std::string_view text, std::string* error);

class BasicAuth {
 public:
  explicit BasicAuth(std::string_view credential);

  // True when `authorization` (the header's value) carries the configured credential.
  // The comparison takes the same time wherever the first wrong byte is: both sides are
  // reduced to keyed digests of equal length and compared with sodium_memcmp.
  bool Accepts(std::string_view authorization) const;

 private:
  using Digest = std::array<unsigned char, 32>;
  Digest DigestOf(std::string_view text) const;

  std::array<unsigned char, 32> key_{};
  Digest expected_{};      // the credential as every client of ours sends it (7-bit ASCII)
  Digest expectedAsIs_{};  // and as its bytes are
};

}  // namespace rumble::backend
