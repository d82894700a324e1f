// Login sessions: a random token handed to the client at login, and the hash under which the
// backend keeps it. Only the hash is stored, so a copy of the database credits nobody.
#pragma once

#include <string>
#include <string_view>

namespace rumble::backend {

// 256 random bits from libsodium as 64 lowercase hex digits, safe in a query without
// escaping. InitPasswords() must have run.
std::string NewSessionToken();

// The stored form of a token: BLAKE2b-256 of its bytes as 64 lowercase hex digits. A fast
// hash is enough here (unlike passwords): the token is random and too long to guess.
std::string SessionTokenHash(std::string_view token);

}  // namespace rumble::backend
