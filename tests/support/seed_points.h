#pragma once
// Sets a user's points total straight in the backend's database, behind the service's back:
// for tests about totals (the leaderboard, the 32-bit range) rather than about credited wins.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "backend/sqlite_storage.h"

namespace rumble::test {

inline void SeedPoints(const std::string& dbPath, const std::string& name, int64_t points) {
  std::string error;
  auto storage = backend::SqliteStorage::Open({dbPath, 5000, false}, &error);
  ASSERT_NE(storage, nullptr) << error;
  const auto total = storage->AddPoints(name, 0);
  ASSERT_TRUE(total.ok()) << name;
  ASSERT_TRUE(storage->AddPoints(name, points - total.value).ok()) << name;
}

}  // namespace rumble::test
