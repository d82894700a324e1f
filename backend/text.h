// Small text helpers for request values and the access log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rumble::backend {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates). JSON can carry
// only such text, so names and codes that are not are refused at the door.
bool IsValidUtf8(std::string_view text);

// A decimal integer with an optional sign and white space around it; nullopt otherwise.
std::optional<int64_t> ParseDecimal(std::string_view text);

// A request target ("/path?key=value&...") fit for the access log: the value of every key
// that names a secret (a password or a session) is replaced by "***", and bytes outside
// printable ASCII are escaped.
std::string RedactTarget(std::string_view target);

}  // namespace rumble::backend
