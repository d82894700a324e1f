/*
 * Checks, counts and cuts UTF-8 text by its bytes, and parses host names, host:port pairs and
 * decimal numbers strictly. The functions share no state and need no order of calls. The counting
 * and cutting ones look only for continuation bytes, so they cannot fail, but their results mean
 * characters only in text that IsValidUtf8 accepts.
 */
#include "base/text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace rumble::text {
namespace {

constexpr bool IsContinuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

}  // namespace

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t point;
    if ((lead & 0xe0) == 0xc0) {
      length = 2;
      point = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3;
      point = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4;
      point = lead & 0x07;
    } else {
      return false;
    }
    // Refuses a character cut off by the end, and keeps the loop below inside the text.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (!IsContinuation(next)) return false;
      // Each continuation byte adds six low bits: e2 82 ac goes 0x2, 0x82, 0x20ac.
      point = (point << 6) | (next & 0x3f);
    }
    // The smallest code point that needs each length: below it the form is overlong.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The bytes c0 80 give 0, below 0x80, and are refused.
    if (point < kSmallest[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) {
      return false;
    }
    i += length;
  }
  return true;
}

size_t Utf8CharStart(std::string_view text, size_t index) {
  if (index >= text.size()) return text.size();
  while (index > 0 && IsContinuation(static_cast<unsigned char>(text[index]))) --index;
  return index;
}

size_t Utf8Length(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += IsContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return n;
}

size_t Utf8PrefixBytes(std::string_view text, size_t chars) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsContinuation(static_cast<unsigned char>(text[i]))) continue;
    // Tested before counting, so the last kept character keeps its continuation bytes: "éa" with
    // chars 1 gives 2.
    if (seen == chars) return i;
    ++seen;
  }
  return text.size();
}

bool IsHostName(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
}

std::optional<HostPort> ParseHostPort(std::string_view text) {
  // Splitting at the last colon leaves any earlier one in the host, where IsHostName refuses it.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view host = text.substr(0, colon);
  if (!IsHostName(host)) return std::nullopt;
  // An empty port or 65536 fails here; 0 parses, so it needs its own test.
  const std::optional<uint16_t> port = ParseInteger<uint16_t>(text.substr(colon + 1));
  if (!port || *port == 0) return std::nullopt;
  return HostPort{std::string(host), *port};
}

std::optional<double> ParseDecimal(std::string_view text) {
  // Checked here and read by strtod: the browser's libc++ has no floating-point from_chars.
  size_t i = 0;
  const auto digits = [&] {
    const size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (i < text.size() && text[i] == '-') ++i;
  size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // Digits on either side of the point suffice: "5." and ".5" pass, "." and "-" do not.
  if (mantissa == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // strtod needs a terminating zero, which a string_view does not promise.
  const std::string copy(text);
  errno = 0;
  const double value = std::strtod(copy.c_str(), nullptr);
  // ERANGE also reports underflow, so only an infinite result is refused: 1e999 fails, while
  // 1e-999 yields a value at or near zero.
  if (errno == ERANGE && (value == HUGE_VAL || value == -HUGE_VAL)) return std::nullopt;
  return value;
}

}  // namespace rumble::text
