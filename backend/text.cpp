/*
 * Checks text before it is stored as a name and makes untrusted text fit for one log line.
 * Printable and RedactTarget escape through the same AppendPrintable, and RedactTarget also hides
 * the values of secret query keys.
 */
#include "backend/text.h"

#include "backend/http_message.h"
#include "base/text.h"
#include "protocol/web_api.h"

namespace rumble::backend {
namespace {

// Query keys are matched after percent-decoding, as the server decodes them, so that an
// escaped key cannot slip a password past the redaction.
std::string DecodeKey(std::string_view raw) {
  std::string key = PercentDecode(raw, true);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// A newline becomes \x0a, so text cannot start a log line of its own. The backslash is escaped as
// well, or a typed "\x0a" would look like an escaped newline.
void AppendPrintable(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7e || c == '\\') {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xf]);
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace

bool HasControlCharacter(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F are 0xC2 0x80..0x9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

bool IsStorableName(std::string_view text) {
  // The limit counts bytes, so 64 allows only 32 two-byte letters. UTF-8 is checked before the
  // control characters, whose test assumes it.
  return !text.empty() && text.size() <= kMaxNameBytes && text::IsValidUtf8(text) && !HasControlCharacter(text);
}

std::string Printable(std::string_view text) {
  std::string out;
  AppendPrintable(out, text);
  return out;
}

std::string RedactTarget(std::string_view target) {
  std::string out;
  const size_t question = target.find('?');
  AppendPrintable(out, target.substr(0, question));
  if (question == std::string_view::npos) return out;
  out.push_back('?');
  std::string_view query = target.substr(question + 1);
  bool first = true;
  // Runs once even for an empty query, so a lone "?" is kept, as are empty pairs in "a&&b".
  while (true) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!first) out.push_back('&');
    first = false;
    const size_t equals = pair.find('=');
    const std::string_view key = pair.substr(0, equals);
    AppendPrintable(out, key);
    if (equals != std::string_view::npos) {
      out.push_back('=');
      // The decoded key only decides; the log shows the key as it was sent. The split is at the
      // first "=", so a secret value such as "a=b" is hidden whole.
      if (web_api::IsSecretParam(DecodeKey(key))) {
        out += "***";
      } else {
        AppendPrintable(out, pair.substr(equals + 1));
      }
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

}  // namespace rumble::backend
