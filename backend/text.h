// The access log's view of a request.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rumble::backend {

// The longest user name, room code or ad unit id, in bytes: checked before any of them
// reaches the database, so that every storage gives the same answer.
inline constexpr size_t kMaxNameBytes = 64;

// True when `text` may be stored as a name, code or unit: not empty, at most kMaxNameBytes,
// UTF-8 with no control character (NUL among them, which PostgreSQL's text cannot hold).
bool IsStorableName(std::string_view text);

// True when UTF-8 `text` holds a control character (C0, DEL or C1, NUL among them): no name
// or code shown to players may.
bool HasControlCharacter(std::string_view text);

// `text` fit for a log line: bytes outside printable ASCII and "\\" as \xNN.
std::string Printable(std::string_view text);

// A request target ("/path?key=value&...") fit for the access log: the value of every key
// that names a secret (a password or a session) is replaced by "***", and bytes outside
// printable ASCII are escaped.
std::string RedactTarget(std::string_view target);

}  // namespace rumble::backend
