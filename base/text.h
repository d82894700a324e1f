#pragma once
// Checks of outside text that every program makes: the game client, the room server and the
// web backend. Nothing here knows the engine or the game.
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rumble::text {

// True when `text` is well-formed UTF-8: every character complete, no overlong form, no
// surrogate, nothing past U+10FFFF. JSON and the fonts take only such text.
bool IsValidUtf8(std::string_view text);

// Where the character holding byte `index` of UTF-8 `text` begins: `index` itself, or the
// nearest lead byte before it. Cutting there never leaves half a character. An index at or
// past the end is the end.
size_t Utf8CharStart(std::string_view text, size_t index);

// The number of characters of UTF-8 `text` (the bytes that do not continue a character).
size_t Utf8Length(std::string_view text);

// The length in bytes of the first `chars` characters of UTF-8 `text` (all of it when it has
// fewer): a cut there keeps whole characters.
size_t Utf8PrefixBytes(std::string_view text, size_t chars);

// How much of a number's text ParseInteger takes.
enum class IntegerForm {
  Exact,   // digits with an optional '-', nothing else (a port, a count on a command line)
  Padded,  // white space around it and a '+' allowed too (a reply body, a query value)
};

// The whole of `text` as a decimal integer of type T; nullopt when it is not one or does not
// fit T.
template <std::integral T>
std::optional<T> ParseInteger(std::string_view text, IntegerForm form = IntegerForm::Exact);

// The whole of `text` as a finite decimal number ("3", "-0.25", "1e3"): an optional '-',
// digits with at most one '.', an optional exponent; nothing else (no spaces, no '+', no
// hexadecimal, no "inf"). nullopt when it is not one or is out of a double's range.
std::optional<double> ParseDecimal(std::string_view text);

// A host and port as a user writes them: "host:port", the host a name or an IPv4 address
// (letters, digits, '.', '-', '_'), the port 1 to 65535. A list of several, a bracketed IPv6
// address, a port 0 or any white space is none.
struct HostPort {
  std::string host;
  uint16_t port = 0;
};
std::optional<HostPort> ParseHostPort(std::string_view text);
// True for a host as ParseHostPort takes it: letters, digits, '.', '-', '_', and not empty.
bool IsHostName(std::string_view host);

// --- implementation -------------------------------------------------------------------------

namespace detail {
constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
}  // namespace detail

template <std::integral T>
std::optional<T> ParseInteger(std::string_view text, IntegerForm form) {
  if (form == IntegerForm::Padded) {
    while (!text.empty() && detail::IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && detail::IsSpace(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') {
      text.remove_prefix(1);
      if (!text.empty() && text.front() == '-') return std::nullopt;
    }
  }
  if (text.empty()) return std::nullopt;
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace rumble::text
