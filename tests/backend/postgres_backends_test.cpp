// Two rumble-backend processes on one PostgreSQL database (a throwaway cluster the test starts):
// the guarantees a player relies on hold across them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "backend_fixture.h"
#include "postgres_cluster.h"
#include "tests/support/child_process.h"

namespace rumble::backend::testing {
namespace {

// Drives real backend processes over HTTP to check what must hold between them. One test points
// two processes at the same fresh PostgreSQL database and races registrations and wins through
// both; the other sends the same odd input to a process on PostgreSQL and one on a SQLite file and
// compares the replies. Each Backend owns one child process that picks its own port, so Port() has
// to read that port from the log before Call can reach it. The credential is put into the
// environment before any Backend is built.
class Backend {
 public:
  Backend(const std::string& url, const std::filesystem::path& log)
      : child_(RUMBLE_BACKEND_PROGRAM,
               {"--port", "0", "--bind", "127.0.0.1", "--db", url, "--award-interval", "0", "--no-access-log"}, log) {}
  // The port from its "listening on" line; 0 when it did not start.
  int Port() {
    if (!child_.WaitForLog("listening on 127.0.0.1:")) return 0;
    const std::string log = child_.Log();
    const std::string marker = "listening on 127.0.0.1:";
    // Relies on the wait above having seen the marker: find would otherwise give npos and the
    // pointer would leave the string. atoi stops at the first non-digit, so later log text does no
    // harm.
    return std::atoi(log.c_str() + log.find(marker) + marker.size());
  }
  std::string Log() const { return child_.Log(); }

 private:
  test::ChildProcess child_;
};

Reply Call(int port, const std::string& path, const Query& query) {
  return Get(port, RequestTarget(path, query), web_api::BasicAuthorization(kCredential));
}

TEST(PostgresBackends, TwoProcessesKeepTheGuarantees) {
  PostgresCluster cluster;
  // The macro returns from the enclosing function, so it has to stand in the test body itself and
  // not in a helper.
  RUMBLE_NEED_POSTGRES(cluster);
  const std::string url = cluster.NewDatabase();
  ASSERT_FALSE(url.empty());
  TempDir dir;
  setenv("RUMBLE_BACKEND_CREDENTIAL", kCredential, 1);
  // Both get the same url but a log each, since Port() reads the log. Being declared after the
  // cluster, they are destroyed before its server is stopped.
  Backend first(url, dir.path() / "first.log"), second(url, dir.path() / "second.log");
  const int ports[] = {first.Port(), second.Port()};
  ASSERT_GT(ports[0], 0) << first.Log();
  ASSERT_GT(ports[1], 0) << second.Log();

  // Racing registrations of one name through both: exactly one gets it.
  std::atomic<int> ok{0}, taken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      const Reply r = Call(ports[i % 2], "/insertUser.php", {{"username", "same"}, {"password", "pw"}});
      if (r.status == 200) ok++;
      if (r.status == 409) taken++;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 1);
  // One 200 and seven 409 account for all eight requests, so none ended in any other status.
  EXPECT_EQ(taken.load(), 7);

  // Wins credited through both at once add up exactly.
  ASSERT_EQ(Call(ports[0], "/insertUser.php", {{"username", "scorer"}, {"password", "pw"}}).status, 200);
  std::string sessions[2];
  for (int b = 0; b < 2; ++b) {
    // With exceptions off, a body that is no JSON becomes a discarded value and fails the
    // assertion below instead of throwing.
    const auto rows =
        nlohmann::json::parse(Call(ports[b], "/checkuser.php", {{"username", "scorer"}, {"password", "pw"}}).body, nullptr,
                              false);
    ASSERT_TRUE(rows.is_array() && !rows.empty() && rows.back().contains("Session"));
    // Each process hands out its own session, and both are used side by side for the same user.
    sessions[b] = rows.back()["Session"].get<std::string>();
  }
  threads.clear();
  std::atomic<int> credited{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int n = 0; n < 5; ++n) {
        const Reply r = Call(ports[i % 2], "/UpdateScore.php",
                             {{"name", "scorer"}, {"points", "5"}, {"session", sessions[i % 2]}});
        if (r.status == 200) credited++;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(credited.load(), 40);
  // 40 wins of 5 points make 200: this is the total in the body, not a status. Zero points reads
  // the total and needs no session.
  EXPECT_EQ(Call(ports[1], "/UpdateScore.php", {{"name", "scorer"}, {"points", "0"}}).body, "200");
}

TEST(PostgresBackends, OddNamesCodesAndUnitsGetTheAnswersTheyGetOnSqlite) {
  PostgresCluster cluster;
  RUMBLE_NEED_POSTGRES(cluster);
  const std::string url = cluster.NewDatabase();
  ASSERT_FALSE(url.empty());
  TempDir dir;
  setenv("RUMBLE_BACKEND_CREDENTIAL", kCredential, 1);
  Backend postgres(url, dir.path() / "postgres.log"), sqlite((dir.path() / "backend.db").string(), dir.path() / "sqlite.log");
  const int ports[] = {postgres.Port(), sqlite.Port()};
  ASSERT_GT(ports[0], 0) << postgres.Log();
  ASSERT_GT(ports[1], 0) << sqlite.Log();

  std::string varied;  // past PostgreSQL's index row limit, and not compressible below it
  // The changing numbers (0, 7919, 15838 and so on) keep the pieces from repeating. Whole
  // characters are appended, so the text stays valid UTF-8 wherever the loop ends.
  for (int i = 0; varied.size() < 3000; ++i) varied += std::to_string(i * 7919) + "\xc3\xa9\xe6\xbc\xa2";
  std::string longest;
  while (longest.size() < 64) longest += "\xc3\xa9";  // 64 bytes of é: the longest name there is
  // The explicit length 3 keeps the zero byte inside the string; without it the value would end
  // after "a".
  const std::string odd[] = {varied, std::string(65, 'a'), std::string("a\0b", 3), "\xff\xfe", "a\x01", "", longest};
  for (const std::string& value : odd) {
    const std::pair<const char*, Query> calls[] = {
        {"/insertUser.php", {{"username", value}, {"password", "pw"}}},
        {"/checkuser.php", {{"username", value}, {"password", "pw"}}},
        {"/UpdateScore.php", {{"name", value}, {"points", "0"}}},
        {"/insertRoom.php", {{"roompassword", value}}},
        {"/UpdatePlayersNumbers.php", {{"code", value}, {"mode", "increase"}}},
        {"/UpdatePlayersNumbers.php", {{"code", value}, {"mode", "Check"}}},
        {"/ads/banner", {{"unit", value}}},
        {"/ads/rewarded", {{"unit", value}}},
    };
    // Both backends get the calls in the same order, so their stored state keeps step and a later
    // reply, such as the count after an increase, can be compared.
    for (const auto& [path, query] : calls) {
      const Reply onPostgres = Call(ports[0], path, query), onSqlite = Call(ports[1], path, query);
      EXPECT_EQ(onPostgres.status, onSqlite.status) << path << " with " << value.size() << " bytes";
      // Two backends failing alike would pass the comparison above, so a 500 is ruled out
      // separately.
      EXPECT_NE(onPostgres.status, 500) << path << " with " << value.size() << " bytes";
      // Ad replies name a fresh id or a creative in rotation, and a login a fresh session.
      if (std::string_view(path).rfind("/ads/", 0) != 0 && std::string_view(path) != "/checkuser.php") {
        EXPECT_EQ(onPostgres.body, onSqlite.body) << path << " with " << value.size() << " bytes";
      }
    }
  }
  EXPECT_EQ(postgres.Log().find("[error]"), std::string::npos) << postgres.Log();
}

}  // namespace
}  // namespace rumble::backend::testing
