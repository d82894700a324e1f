// Password hashing with argon2id (libsodium). Only the hash string is ever stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rumble::backend {

// The cost of one hash or check. The default costs about 45 ms of one core on the
// development machine (opslimit 3, 32 MiB): slow enough to make guessing dear, quick enough
// that a login does not keep a player waiting. Tests use libsodium's minimum to stay fast.
struct PasswordCost {
  unsigned long long opslimit = 3;
  size_t memlimit = size_t{32} << 20;
};

// libsodium's smallest argon2id cost; for tests and seeding only.
PasswordCost MinimumPasswordCost();

// Must run once before anything else here; false when libsodium cannot start.
bool InitPasswords();

// The crypto_pwhash_str form of `password`, or nullopt when hashing fails (out of memory).
std::optional<std::string> HashPassword(std::string_view password, const PasswordCost& cost);

// True when `password` matches `hash`. A malformed hash never matches.
bool VerifyPassword(std::string_view hash, std::string_view password);

// True when `hash` was made with another cost than `cost`, so it should be made anew.
bool NeedsRehash(std::string_view hash, const PasswordCost& cost);

}  // namespace rumble::backend
