// The SQLite storage and the small helpers under the service, without HTTP.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <thread>

#include "backend/basic_auth.h"
#include "backend/passwords.h"
#include "backend/sqlite_storage.h"
#include "backend/text.h"
#include "backend_fixture.h"

namespace rumble::backend::testing {
namespace {

std::unique_ptr<SqliteStorage> OpenAt(const std::filesystem::path& path, std::string* error) {
  return SqliteStorage::Open({path.string(), 1000, false}, error);
}

void RunSql(const std::filesystem::path& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST(SqliteStorage, CreatesTheSchemaAndKeepsDataAcrossReopening) {
  TempDir dir;
  const auto path = dir.path() / "db";
  std::string error;
  {
    auto storage = OpenAt(path, &error);
    ASSERT_NE(storage, nullptr) << error;
    EXPECT_EQ(storage->SchemaVersion(), SqliteStorage::kSchemaVersion);
    EXPECT_EQ(storage->CreateUser("kept", "hash"), StoreStatus::Ok);
    EXPECT_EQ(storage->AddPoints("kept", 9).value, 9);
    EXPECT_EQ(storage->RegisterRoom("R", 100), StoreStatus::Ok);
  }
  auto storage = OpenAt(path, &error);
  ASSERT_NE(storage, nullptr) << error;
  EXPECT_EQ(storage->SchemaVersion(), SqliteStorage::kSchemaVersion);
  const auto user = storage->FindUser("kept");
  ASSERT_TRUE(user.ok());
  EXPECT_EQ(user.value.passwordHash, "hash");
  EXPECT_EQ(user.value.points, 9);
  EXPECT_EQ(storage->CountPlayers("R", 0, 100, 0).value, 0);
}

TEST(SqliteStorage, MigratesAFileWithAnEmptyVersionTable) {
  TempDir dir;
  const auto path = dir.path() / "db";
  RunSql(path, "CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied_at INTEGER)");
  std::string error;
  auto storage = OpenAt(path, &error);
  ASSERT_NE(storage, nullptr) << error;
  EXPECT_EQ(storage->SchemaVersion(), SqliteStorage::kSchemaVersion);
  EXPECT_EQ(storage->CreateUser("new", "hash"), StoreStatus::Ok);
}

TEST(SqliteStorage, MigratesAVersionOneFileKeepingItsUsers) {
  TempDir dir;
  const auto path = dir.path() / "db";
  // The schema as the first release wrote it.
  RunSql(path,
         "CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied_at INTEGER);"
         "INSERT INTO schema_version (version) VALUES (1);"
         "CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,"
         "  password_hash TEXT NOT NULL, points INTEGER NOT NULL DEFAULT 0,"
         "  created_at INTEGER NOT NULL DEFAULT (unixepoch()));"
         "CREATE INDEX users_by_points ON users (points DESC, id);"
         "CREATE TABLE rooms (id INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE,"
         "  players INTEGER NOT NULL DEFAULT 0 CHECK (players >= 0),"
         "  registered_at INTEGER NOT NULL, counted_at INTEGER NOT NULL);"
         "CREATE INDEX rooms_by_counted ON rooms (counted_at);"
         "INSERT INTO users (name, password_hash, points) VALUES ('old', 'hash', 12);");
  std::string error;
  auto storage = OpenAt(path, &error);
  ASSERT_NE(storage, nullptr) << error;
  EXPECT_EQ(storage->SchemaVersion(), SqliteStorage::kSchemaVersion);
  ASSERT_EQ(storage->CreateSession("old", "h1", 200, 100), StoreStatus::Ok);
  // Never credited before: the first win is not too soon.
  EXPECT_EQ(storage->AwardPoints("old", "h1", 5, 100, 30).value, 17);
}

TEST(SqliteStorage, RefusesFilesItCannotUse) {
  TempDir dir;
  std::string error;

  const auto newer = dir.path() / "newer";
  RunSql(newer, "CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied_at INTEGER);"
                "INSERT INTO schema_version (version) VALUES (99)");
  EXPECT_EQ(OpenAt(newer, &error), nullptr);
  EXPECT_NE(error.find("99"), std::string::npos) << error;

  const auto garbage = dir.path() / "garbage";
  std::ofstream(garbage) << std::string(4096, 'x');
  error.clear();
  EXPECT_EQ(OpenAt(garbage, &error), nullptr);
  EXPECT_FALSE(error.empty());

  error.clear();
  EXPECT_EQ(OpenAt(dir.path() / "missing-folder" / "db", &error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST(SqliteStorage, RacingCreatesOfOneNameLetExactlyOneThrough) {
  TempDir dir;
  std::string error;
  auto storage = OpenAt(dir.path() / "db", &error);
  ASSERT_NE(storage, nullptr) << error;
  constexpr int kThreads = 16;
  std::atomic<int> created{0};
  std::atomic<int> conflicts{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready++;
      while (ready.load() < kThreads) std::this_thread::yield();
      const StoreStatus status = storage->CreateUser("same", "hash" + std::to_string(i));
      if (status == StoreStatus::Ok) created++;
      if (status == StoreStatus::Conflict) conflicts++;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(created.load(), 1);
  EXPECT_EQ(conflicts.load(), kThreads - 1);
}

TEST(SqliteStorage, ReadersAndWritersRunSideBySide) {
  TempDir dir;
  std::string error;
  auto storage = OpenAt(dir.path() / "db", &error);
  ASSERT_NE(storage, nullptr) << error;
  ASSERT_EQ(storage->CreateUser("u", "h"), StoreStatus::Ok);
  ASSERT_EQ(storage->RegisterRoom("r", 10), StoreStatus::Ok);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (t % 2 == 0) {
          if (!storage->AddPoints("u", 1).ok()) failures++;
          if (!storage->CountPlayers("r", 1, 10, 0).ok()) failures++;
        } else {
          if (!storage->TopUsers(10).ok()) failures++;
          if (!storage->CountPlayers("r", 0, 10, 0).ok()) failures++;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(storage->AddPoints("u", 0).value, 800);
  EXPECT_EQ(storage->CountPlayers("r", 0, 10, 0).value, 800);
}

TEST(Passwords, HashesAreArgon2idSaltedAndVerify) {
  ASSERT_TRUE(InitPasswords());
  const auto cost = MinimumPasswordCost();
  const auto first = HashPassword("correct horse", cost);
  const auto second = HashPassword("correct horse", cost);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->starts_with("$argon2id$"));
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->find("correct"), std::string::npos);
  EXPECT_TRUE(VerifyPassword(*first, "correct horse"));
  EXPECT_FALSE(VerifyPassword(*first, "correct horsE"));
  EXPECT_FALSE(VerifyPassword("", ""));
  EXPECT_FALSE(VerifyPassword(std::string("$argon2id$\0x", 12), "x"));
  EXPECT_FALSE(NeedsRehash(*first, cost));
  EXPECT_TRUE(NeedsRehash(*first, PasswordCost{}));
}

TEST(Credential, ParsesOneLineOfUserAndPassword) {
  struct Case {
    const char* text;
    const char* parsed;  // nullptr: refused
  };
  const Case cases[] = {
      {"game:secret", "game:secret"},
      {"game:secret\n", "game:secret"},
      {"game:secret\r\n", "game:secret"},
      {"game:se:cret", "game:se:cret"},
      {"game:secret\nmore", nullptr},
      {"gamesecret", nullptr},
      {":secret", nullptr},
      {"game:", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto parsed = ParseCredential(c.text, &error);
    if (c.parsed == nullptr) {
      EXPECT_FALSE(parsed) << c.text;
      EXPECT_FALSE(error.empty());
    } else {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(*parsed, c.parsed);
    }
  }
  EXPECT_EQ(web_api::BasicAuthorization("Aladdin:open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

TEST(Text, RedactsPasswordAndSessionValuesForTheLog) {
  EXPECT_EQ(RedactTarget("/getdata.php"), "/getdata.php");
  EXPECT_EQ(RedactTarget("/checkuser.php?username=ann&password=s3cret"),
            "/checkuser.php?username=ann&password=***");
  EXPECT_EQ(RedactTarget("/insertRoom.php?roompassword=ABCD"), "/insertRoom.php?roompassword=***");
  EXPECT_EQ(RedactTarget("/UpdateScore.php?name=ann&points=5&session=0f3a"),
            "/UpdateScore.php?name=ann&points=5&session=***");
  EXPECT_EQ(RedactTarget("/x?PassWord=a&pass%77ord=b&p=c"), "/x?PassWord=***&pass%77ord=***&p=c");
  EXPECT_EQ(RedactTarget("/x?name=a\nb"), "/x?name=a\\x0ab");
}

}  // namespace
}  // namespace rumble::backend::testing
