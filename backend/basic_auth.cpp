/*
 * Checks an HTTP Basic header against one configured credential. ParseCredential tests the form of
 * the text, which the BasicAuth constructor does not repeat. The constructor draws a random key
 * and keeps two digests of the credential; Accepts decodes a header, digests it under the same key
 * and compares it with both.
 */
#include "backend/basic_auth.h"

#include <sodium.h>

#include <vector>

#include "protocol/web_api.h"

namespace rumble::backend {
namespace {

// `prefix` must be given in lower case, since only the text's letters are folded.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ParseCredential(std::string_view text, std::string* error) {
  // The line feed goes first, so "u:p\r\n" loses both characters.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  const size_t colon = text.find(':');
  // Only the first colon separates, so "a:b:c" is user "a" with password "b:c". An empty user or
  // password is refused.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) {
    if (error != nullptr) *error = "the credential must be one line of the form user:password";
    return std::nullopt;
  }
  if (text.find('\n') != std::string_view::npos) {
    if (error != nullptr) *error = "the credential must be a single line";
    return std::nullopt;
  }
  return std::string(text);
}

BasicAuth::BasicAuth(std::string_view credential) {
  // A fresh key per run: the digests kept in memory say nothing about the credential.
  randombytes_buf(key_.data(), key_.size());
  // The key must be filled before this: Accepts digests with the final key, and a digest made
  // earlier would not match.
  expected_ = DigestOf(web_api::BasicCredentialBytes(credential));
  // A client that sends the bytes as they are (curl -u with UTF-8) is let in as well.
  expectedAsIs_ = DigestOf(credential);
}

BasicAuth::Digest BasicAuth::DigestOf(std::string_view text) const {
  Digest digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     key_.data(), key_.size());
  return digest;
}

bool BasicAuth::Accepts(std::string_view authorization) const {
  if (!StartsWithNoCase(authorization, "basic ")) return false;
  std::string_view encoded = authorization.substr(6);
  while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
  while (!encoded.empty() && encoded.back() == ' ') encoded.remove_suffix(1);
  // The length is limited before the buffer is allocated. Base64 yields three bytes for four
  // characters, so a buffer of the encoded size is large enough.
  if (encoded.empty() || encoded.size() > 4096) return false;
  std::vector<unsigned char> decoded(encoded.size());
  size_t decodedSize = 0;
  const char* end = nullptr;
  // With an end pointer given, the decoder may stop early and still report success, so the end is
  // compared as well to refuse trailing characters.
  if (sodium_base642bin(decoded.data(), decoded.size(), encoded.data(), encoded.size(), nullptr,
                        &decodedSize, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != encoded.data() + encoded.size()) {
    return false;
  }
  const Digest given = DigestOf(
      std::string_view(reinterpret_cast<const char*>(decoded.data()), decodedSize));
  // Both comparisons run before the results are joined, so the time taken does not show which form
  // matched.
  const bool asAscii = sodium_memcmp(given.data(), expected_.data(), given.size()) == 0;
  const bool asIs = sodium_memcmp(given.data(), expectedAsIs_.data(), given.size()) == 0;
  return asAscii || asIs;
}

}  // namespace rumble::backend
