// What every Storage promises, run against each implementation: SQLite in a temp folder and
// PostgreSQL in a throwaway cluster (skipped, saying why, where PostgreSQL cannot run).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backend/postgres_storage.h"
#include "backend/sqlite_storage.h"
#include "postgres_cluster.h"
#include "tests/support/temp_dir.h"

namespace rumble::backend::testing {
namespace {

// One kind of storage: opens a fresh, empty store each time it is asked.
class Kind {
 public:
  virtual ~Kind() = default;
  // Where the kind's server does not run: why, and whether the test fails rather than skips.
  virtual std::string SkipReason() { return {}; }
  virtual bool MustRun() { return false; }
  virtual std::unique_ptr<Storage> Fresh() = 0;
  // A second handle on the store Fresh made last, as another backend process would open it.
  virtual std::unique_ptr<Storage> Again() = 0;
};

class SqliteKind final : public Kind {
 public:
  std::unique_ptr<Storage> Fresh() override {
    path_ = (dir_.path() / ("db" + std::to_string(++n_))).string();
    return Again();
  }
  std::unique_ptr<Storage> Again() override {
    std::string error;
    auto s = SqliteStorage::Open({path_, 5000, false}, &error);
    EXPECT_NE(s, nullptr) << error;
    return s;
  }

 private:
  test::TempDir dir_{"rumble-storage"};
  std::string path_;
  int n_ = 0;
};

class PostgresKind final : public Kind {
 public:
  std::string SkipReason() override {
    if (!cluster_) cluster_ = std::make_unique<PostgresCluster>();
    return cluster_->Ready() ? std::string() : "PostgreSQL cannot run here: " + cluster_->Why();
  }
  bool MustRun() override { return cluster_->MustRun(); }
  std::unique_ptr<Storage> Fresh() override {
    url_ = cluster_->NewDatabase();
    EXPECT_FALSE(url_.empty());
    return Again();
  }
  std::unique_ptr<Storage> Again() override {
    std::string error;
    auto s = PostgresStorage::Open({url_, 16}, &error);
    EXPECT_NE(s, nullptr) << error;
    return s;
  }

 private:
  std::unique_ptr<PostgresCluster> cluster_;
  std::string url_;
};

class StorageContract : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "Sqlite") kind_ = std::make_unique<SqliteKind>();
    else kind_ = std::make_unique<PostgresKind>();
    if (auto why = kind_->SkipReason(); !why.empty()) {
      if (kind_->MustRun()) FAIL() << why;
      GTEST_SKIP() << why;
    }
    store_ = kind_->Fresh();
    ASSERT_NE(store_, nullptr);
  }
  std::unique_ptr<Kind> kind_;
  std::unique_ptr<Storage> store_;
};

TEST_P(StorageContract, Accounts) {
  Storage& s = *store_;
  EXPECT_EQ(s.CreateUser("Ann", "h1"), StoreStatus::Ok);
  EXPECT_EQ(s.CreateUser("Ann", "h2"), StoreStatus::Conflict);
  EXPECT_EQ(s.CreateUser("ann", "h3"), StoreStatus::Ok) << "case counts";
  EXPECT_EQ(s.FindUser("Ann").value.passwordHash, "h1");
  EXPECT_EQ(s.FindUser("nobody").status, StoreStatus::NotFound);
  EXPECT_EQ(s.SetPasswordHash("Ann", "h9"), StoreStatus::Ok);
  EXPECT_EQ(s.FindUser("Ann").value.passwordHash, "h9");
  EXPECT_EQ(s.SetPasswordHash("nobody", "h"), StoreStatus::NotFound);
  // Quotes and such are data, never SQL.
  EXPECT_EQ(s.CreateUser("x'); DROP TABLE users; --", "h"), StoreStatus::Ok);
  EXPECT_TRUE(s.FindUser("x'); DROP TABLE users; --").ok());
  EXPECT_TRUE(s.FindUser("Ann").ok());
  // Bytes that are no UTF-8 text name no account and no room: no such thing, never a failure.
  const std::string broken = "Ann\xff";
  EXPECT_EQ(s.FindUser(broken).status, StoreStatus::NotFound);
  EXPECT_EQ(s.AddPoints(broken, 0).status, StoreStatus::NotFound);
  EXPECT_EQ(s.ConfirmSession(broken, "h", 0), StoreStatus::Denied);
  EXPECT_EQ(s.AwardPoints(broken, "h", 5, 0, 0).status, StoreStatus::Denied);
  EXPECT_EQ(s.CountPlayers(broken, 1, 0, 0).status, StoreStatus::NotFound);
}

TEST_P(StorageContract, PointsStayInsideA32BitTotal) {
  Storage& s = *store_;
  ASSERT_EQ(s.CreateUser("p", "h"), StoreStatus::Ok);
  struct Case {
    int64_t delta;
    StoreStatus status;
    int64_t total;  // after the call
  };
  const Case cases[] = {
      {5, StoreStatus::Ok, 5},
      {-7, StoreStatus::Ok, -2},
      {2147483650, StoreStatus::OutOfRange, -2},
      {2147483649, StoreStatus::Ok, 2147483647},
      {1, StoreStatus::OutOfRange, 2147483647},
      {-4294967295, StoreStatus::Ok, -2147483648},
      {-1, StoreStatus::OutOfRange, -2147483648},
      {int64_t{1} << 40, StoreStatus::OutOfRange, -2147483648},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.AddPoints("p", c.delta).status, c.status) << c.delta;
    EXPECT_EQ(s.FindUser("p").value.points, c.total) << c.delta;
  }
  EXPECT_EQ(s.AddPoints("nobody", 1).status, StoreStatus::NotFound);
}

TEST_P(StorageContract, LeaderboardPutsMostPointsFirstAndTiesToTheOlderAccount) {
  Storage& s = *store_;
  for (const char* name : {"first", "second", "third", "fourth"}) ASSERT_EQ(s.CreateUser(name, "h"), StoreStatus::Ok);
  s.AddPoints("second", 10);
  s.AddPoints("fourth", 10);
  s.AddPoints("third", 3);
  const auto top = s.TopUsers(3);
  ASSERT_TRUE(top.ok());
  ASSERT_EQ(top.value.size(), 3u);
  EXPECT_EQ(top.value[0].name, "second");
  EXPECT_EQ(top.value[1].name, "fourth");
  EXPECT_EQ(top.value[2].name, "third");
  EXPECT_EQ(s.TopUsers(0).value.size(), 0u);
}

TEST_P(StorageContract, RoomsCountPlayersAndGoStale) {
  Storage& s = *store_;
  ASSERT_EQ(s.RegisterRoom("A", 100), StoreStatus::Ok);
  ASSERT_EQ(s.RegisterRoom("B", 101), StoreStatus::Ok);
  EXPECT_EQ(s.CountPlayers("A", 1, 110, 50).value, 1);
  EXPECT_EQ(s.CountPlayers("A", 1, 110, 50).value, 2);
  EXPECT_EQ(s.CountPlayers("B", -1, 110, 50).value, 0) << "never below 0";
  EXPECT_EQ(s.CountPlayers("A", 0, 999, 50).value, 2);
  EXPECT_EQ(s.CountPlayers("none", 1, 110, 50).status, StoreStatus::NotFound);
  // A was counted at 110, B at 110 too (the -1 counts): both fresh since 105; none since 111.
  auto open = s.OpenRooms(105);
  ASSERT_TRUE(open.ok());
  ASSERT_EQ(open.value.size(), 2u);
  EXPECT_EQ(open.value[0].code, "A");
  EXPECT_EQ(open.value[1].code, "B");
  EXPECT_EQ(s.CountPlayers("A", 0, 200, 111).status, StoreStatus::NotFound);
  // A code used again starts afresh, and lists in its new place.
  ASSERT_EQ(s.RegisterRoom("A", 120), StoreStatus::Ok);
  EXPECT_EQ(s.CountPlayers("A", 0, 120, 115).value, 0);
  open = s.OpenRooms(100);
  ASSERT_EQ(open.value.size(), 2u);
  EXPECT_EQ(open.value[0].code, "B");
  EXPECT_EQ(s.ExpireRooms(115).value, 1);
  EXPECT_EQ(s.OpenRooms(0).value.size(), 1u);
  // The map a room plays on: recorded for a fresh room only, and gone when its code starts afresh.
  EXPECT_EQ(s.OpenRooms(0).value[0].map, "");
  EXPECT_EQ(s.SetRoomMap("A", "Spire", 115), StoreStatus::Ok);
  EXPECT_EQ(s.SetRoomMap("A", "Spire", 121), StoreStatus::NotFound);
  EXPECT_EQ(s.SetRoomMap("gone", "Spire", 0), StoreStatus::NotFound);
  EXPECT_EQ(s.OpenRooms(0).value[0].map, "Spire");
  ASSERT_EQ(s.RegisterRoom("A", 130), StoreStatus::Ok);
  EXPECT_EQ(s.OpenRooms(0).value[0].map, "");
}

// The guarantees under racing calls, from two handles on one store as two backend processes
// would hold them.
TEST_P(StorageContract, RacesAcrossTwoHandlesKeepTheGuarantees) {
  auto other = kind_->Again();
  ASSERT_NE(other, nullptr);
  Storage* handles[] = {store_.get(), other.get()};
  constexpr int kThreads = 16;
  std::atomic<int> created{0}, conflicts{0}, ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      ready++;
      while (ready.load() < kThreads) std::this_thread::yield();
      const StoreStatus status = handles[i % 2]->CreateUser("same", "hash" + std::to_string(i));
      if (status == StoreStatus::Ok) created++;
      if (status == StoreStatus::Conflict) conflicts++;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(created.load(), 1);
  EXPECT_EQ(conflicts.load(), kThreads - 1);

  threads.clear();
  std::atomic<int> failures{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int n = 0; n < 100; ++n)
        if (!handles[i % 2]->AddPoints("same", i % 2 ? 3 : -1).ok()) failures++;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(store_->FindUser("same").value.points, 4 * 100 * 3 - 4 * 100);
}

TEST_P(StorageContract, SessionsBelongToOneUserAndExpire) {
  Storage& s = *store_;
  ASSERT_EQ(s.CreateUser("ann", "h"), StoreStatus::Ok);
  ASSERT_EQ(s.CreateUser("bo", "h"), StoreStatus::Ok);
  EXPECT_EQ(s.CreateSession("nobody", "x", 200, 100), StoreStatus::NotFound);
  ASSERT_EQ(s.CreateSession("ann", "ann-1", 200, 100), StoreStatus::Ok);
  for (auto [name, hash, now, status] :
       {std::tuple{"ann", "ann-1", 199, StoreStatus::Ok}, std::tuple{"ann", "ann-1", 200, StoreStatus::Denied},
        std::tuple{"bo", "ann-1", 150, StoreStatus::Denied}, std::tuple{"nobody", "ann-1", 150, StoreStatus::Denied},
        std::tuple{"ann", "ann-2", 150, StoreStatus::Denied}}) {
    EXPECT_EQ(s.ConfirmSession(name, hash, now), status) << name << " " << hash << " at " << now;
  }

  EXPECT_EQ(s.AwardPoints("bo", "ann-1", 5, 100, 0).status, StoreStatus::Denied);
  EXPECT_EQ(s.AwardPoints("nobody", "ann-1", 5, 100, 0).status, StoreStatus::Denied);
  EXPECT_EQ(s.AwardPoints("ann", "ann-1", 5, 200, 0).status, StoreStatus::Denied);  // expired at 200
  EXPECT_EQ(s.AwardPoints("ann", "ann-1", 5, 199, 0).value, 5);
  EXPECT_EQ(s.AwardPoints("ann", "ann-1", 5, 199, 0).value, 10);  // interval 0: no limit
  EXPECT_EQ(s.AwardPoints("ann", "ann-1", 5, 199, 30).status, StoreStatus::TooSoon);
  EXPECT_EQ(s.AddPoints("bo", 0).value, 0);

  // A user keeps only its newest sessions; the oldest go first.
  for (int i = 0; i < Storage::kSessionsPerUser; ++i) {
    ASSERT_EQ(s.CreateSession("ann", "more-" + std::to_string(i), 300 + i, 150), StoreStatus::Ok);
  }
  EXPECT_EQ(s.AwardPoints("ann", "ann-1", 5, 160, 0).status, StoreStatus::Denied);
  EXPECT_EQ(s.ConfirmSession("ann", "ann-1", 160), StoreStatus::Denied);
  EXPECT_EQ(s.AwardPoints("ann", "more-0", 5, 160, 0).value, 15);
  EXPECT_EQ(s.ConfirmSession("ann", "more-0", 160), StoreStatus::Ok);
}

TEST_P(StorageContract, RacingAwardsFromTwoHandlesCreditOnce) {
  auto second = kind_->Again();
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(store_->CreateUser("racer", "h"), StoreStatus::Ok);
  ASSERT_EQ(store_->CreateSession("racer", "s", 1000, 100), StoreStatus::Ok);
  constexpr int kThreads = 8;
  std::atomic<int> credited{0}, tooSoon{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const auto result = (i % 2 == 0 ? store_ : second)->AwardPoints("racer", "s", 5, 100, 30);
      if (result.ok()) credited++;
      if (result.status == StoreStatus::TooSoon) tooSoon++;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(credited.load(), 1);
  EXPECT_EQ(tooSoon.load(), kThreads - 1);
  EXPECT_EQ(store_->AddPoints("racer", 0).value, 5);
}

TEST_P(StorageContract, AdsCountAndARewardIsClaimedOnceAfterItsWatchTime) {
  auto second = kind_->Again();
  ASSERT_NE(second, nullptr);
  Storage& s = *store_;
  EXPECT_EQ(s.AdCountsFor("unit", 7).value.rewards, 0);
  for (AdEvent e : {AdEvent::BannerImpression, AdEvent::BannerImpression, AdEvent::VideoImpression,
                    AdEvent::CompletedView, AdEvent::Reward})
    ASSERT_EQ(s.CountAdEvent("unit", 7, e), StoreStatus::Ok);
  const AdCounts counts = s.AdCountsFor("unit", 7).value;
  EXPECT_EQ(counts.bannerImpressions, 2);
  EXPECT_EQ(counts.videoImpressions, 1);
  EXPECT_EQ(counts.completedViews, 1);
  EXPECT_EQ(counts.rewards, 1);
  EXPECT_EQ(s.AdCountsFor("unit", 8).value.bannerImpressions, 0);

  const ServedVideo video{"v1", "unit", "ann", "clip", 1000, 500, 2.5, "coins", 0};
  ASSERT_EQ(s.RecordServedVideo(video), StoreStatus::Ok);
  EXPECT_EQ(s.RecordServedVideo(video), StoreStatus::Conflict);
  EXPECT_EQ(s.ClaimReward("none", 5000).status, StoreStatus::NotFound);
  EXPECT_EQ(s.ClaimReward("v1", 1499).status, StoreStatus::TooEarly);
  std::atomic<int> won{0}, again{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      const auto claim = (i % 2 ? store_ : second)->ClaimReward("v1", 1500);
      if (claim.ok()) {
        won++;
        EXPECT_EQ(claim.value.rewardAmount, 2.5);
        EXPECT_EQ(claim.value.rewardType, "coins");
        EXPECT_EQ(claim.value.rewardedAtMs, 1500);
      }
      if (claim.status == StoreStatus::Conflict) again++;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(again.load(), 7);

  // Every handle on one store signs with the first key stored.
  EXPECT_EQ(s.SigningKey("first").value, "first");
  EXPECT_EQ(second->SigningKey("second").value, "first");
}

TEST_P(StorageContract, ReopeningKeepsTheDataAndTheSchema) {
  ASSERT_EQ(store_->CreateUser("kept", "hash"), StoreStatus::Ok);
  ASSERT_EQ(store_->AddPoints("kept", 9).value, 9);
  store_.reset();
  auto again = kind_->Again();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->FindUser("kept").value.points, 9);
}

INSTANTIATE_TEST_SUITE_P(Each, StorageContract, ::testing::Values("Sqlite", "Postgres"),
                         [](const auto& info) { return info.param; });

TEST(PostgresStorage, RefusesADatabaseItCannotUse) {
  PostgresCluster cluster;
  RUMBLE_NEED_POSTGRES(cluster);
  const std::string url = cluster.NewDatabase();
  std::string error;
  {
    auto s = PostgresStorage::Open({url, 2}, &error);
    ASSERT_NE(s, nullptr) << error;
    EXPECT_EQ(s->SchemaVersion(), PostgresStorage::kSchemaVersion);
  }
  PGconn* c = PQconnectdb(url.c_str());
  PQclear(PQexec(c, "INSERT INTO schema_version (version) VALUES (99)"));
  PQfinish(c);
  EXPECT_EQ(PostgresStorage::Open({url, 2}, &error), nullptr);
  EXPECT_NE(error.find("99"), std::string::npos) << error;
  error.clear();
  EXPECT_EQ(PostgresStorage::Open({cluster.Url("missing"), 2}, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST(PostgresStorage, PasswordsStayOutOfItsAddressInLogs) {
  EXPECT_EQ(RedactedUrl("postgresql://game:s3cret@db.example/rumble"), "postgresql://game:***@db.example/rumble");
  EXPECT_EQ(RedactedUrl("postgresql://db/rumble?user=game&password=s3cret&sslmode=require"),
            "postgresql://db/rumble?user=game&password=***&sslmode=require");
  EXPECT_EQ(RedactedUrl("postgresql://game@db/rumble"), "postgresql://game@db/rumble");
}

}  // namespace
}  // namespace rumble::backend::testing
