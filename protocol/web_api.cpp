/*
 * Builds the text parts of a backend request. RequestTarget passes each query value through
 * EscapeQueryValue, and BasicAuthorization encodes the bytes that BasicCredentialBytes returns.
 * The functions share no state.
 */
#include "protocol/web_api.h"

#include <sodium.h>

namespace rumble::web_api {

bool IsSecretParam(std::string_view key) {
  // By part of the name, so that "roompassword" and any later "...password" count too.
  return key.find(kPasswordParam) != std::string_view::npos ||
         key.find(kSessionParam) != std::string_view::npos;
}

std::string EscapeQueryValue(std::string_view value) {
  static constexpr std::string_view kReserved = "@&;:<>=?\"'/\\!#%+$,{}|^[]`";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    // Unsigned, because a negative char would break the range test and the kHex index; byte 0xC3
    // becomes "%c3".
    const auto byte = static_cast<unsigned char>(c);
    // A literal "+" is in kReserved and becomes "%2b", so it stays distinct from a space.
    if (c == ' ') {
      out += '+';
    } else if (byte < 32 || byte > 126 || kReserved.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

std::string RequestTarget(std::string_view path, const Query& query) {
  std::string target(path);
  for (size_t i = 0; i < query.size(); ++i) {
    target += (i == 0 ? '?' : '&');
    // Keys go in unescaped, so they must already be query-safe.
    target += query[i].first;
    target += '=';
    target += EscapeQueryValue(query[i].second);
  }
  return target;
}

std::string BasicCredentialBytes(std::string_view credential) {
  std::string ascii(credential);
  for (char& c : ascii) {
    if (static_cast<unsigned char>(c) > 127) c = '?';
  }
  return ascii;
}

std::string BasicAuthorization(std::string_view credential) {
  const std::string ascii = BasicCredentialBytes(credential);
  // The length includes libsodium's terminating NUL: 3 bytes need 4 characters plus 1.
  std::string encoded(sodium_base64_ENCODED_LEN(ascii.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(ascii.data()), ascii.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // Cuts that NUL, which would otherwise end up in the header.
  encoded.resize(encoded.find('\0'));
  return "Basic " + encoded;
}

}  // namespace rumble::web_api
