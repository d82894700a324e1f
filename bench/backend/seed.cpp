// Fills a backend database with many users for the load benchmark. Every user gets the
// same precomputed hash of the password "bench", so seeding spends no argon2 time.
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "backend/passwords.h"
#include "base/text.h"
#include "backend/sqlite_storage.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DATABASE USERS [ROOM]\n", argv[0]);
    return 2;
  }
  const std::optional<int> users = rumble::text::ParseInteger<int>(argv[2]);
  if (!users || *users < 0) {
    std::fprintf(stderr, "seed: USERS must be a whole number: %s\n", argv[2]);
    return 2;
  }
  std::string error;
  // Seeding needs no fsync per row; the file is thrown away after the run.
  auto storage = rumble::backend::SqliteStorage::Open({argv[1], 5000, false}, &error);
  if (storage == nullptr || !rumble::backend::InitPasswords()) {
    std::fprintf(stderr, "seed: %s\n", error.c_str());
    return 1;
  }
  const auto hash =
      rumble::backend::HashPassword("bench", rumble::backend::PasswordCost{});
  if (!hash) return 1;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> points(0, 100000);
  for (int i = 0; i < *users; ++i) {
    const std::string name = "player" + std::to_string(i);
    if (storage->CreateUser(name, *hash) != rumble::backend::StoreStatus::Ok ||
        !storage->AddPoints(name, points(random)).ok()) {
      std::fprintf(stderr, "seed: cannot add %s\n", name.c_str());
      return 1;
    }
  }
  if (argc > 3) {
    // Far in the future, so the room stays fresh whatever the backend's clock says.
    storage->RegisterRoom(argv[3], 4'000'000'000);
    storage->CountPlayers(argv[3], 1, 4'000'000'000, 0);
  }
  std::printf("seeded %d users\n", *users);
  return 0;
}
