// The rumble-backend program as a child process: start-up refusals, and data that survives
// a SIGKILL in the middle of a load.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "backend_fixture.h"
#include "tests/support/child_process.h"

namespace rumble::backend::testing {
namespace {

// One run of the program, its output in a file, with only the given environment.
class Child : public test::ChildProcess {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env, std::filesystem::path log)
      : ChildProcess(RUMBLE_BACKEND_PROGRAM, args, std::move(log), env) {}

  // The port from the "listening on" line, waiting up to ten seconds for it; 0 if none.
  int WaitForPort() const {
    const std::string marker = "listening on 127.0.0.1:";
    // 1000 rounds of 10 ms make the ten seconds.
    for (int i = 0; i < 1000; ++i) {
      const std::string log = Log();
      if (const size_t at = log.find(marker); at != std::string::npos) {
        return std::atoi(log.c_str() + at + marker.size());
      }
      // A logged error ends the wait at once instead of using up the ten seconds. The marker is
      // looked for first, so an error logged after the port line does not hide the port.
      if (log.find("[error]") != std::string::npos) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }
};

TEST(BackendProgram, RefusesToStartWithoutACredential) {
  TempDir dir;
  // HOME is the only variable given, so a credential set in the tester's own shell does not reach
  // the program.
  Child child({"--port", "0", "--bind", "127.0.0.1", "--db", (dir.path() / "db").string()},
              {"HOME=" + dir.path().string()}, dir.path() / "log");
  ASSERT_GT(child.Pid(), 0);
  EXPECT_NE(child.Wait(), 0);
  // The message is checked as well as the exit status, since a crash would also give a non-zero
  // status.
  EXPECT_NE(child.Log().find("no credential"), std::string::npos) << child.Log();
}

TEST(BackendProgram, RefusesABadCredentialFile) {
  TempDir dir;
  // The temporary stream is closed at the end of this statement, so the line is on file before the
  // child starts. It has no colon and therefore no password part.
  std::ofstream(dir.path() / "cred") << "only-a-user\n";
  Child child({"--port", "0", "--bind", "127.0.0.1", "--db", (dir.path() / "db").string(),
               "--credential-file", (dir.path() / "cred").string()},
              {"HOME=" + dir.path().string()}, dir.path() / "log");
  EXPECT_NE(child.Wait(), 0);
  EXPECT_NE(child.Log().find("user:password"), std::string::npos) << child.Log();
}

TEST(BackendProgram, RefusesATrustedProxyThatIsNoAddress) {
  // A misspelt front would trust nobody and lump every browser behind it into one address.
  TempDir dir;
  // One good address and one host name: a single bad entry refuses the whole list, and the message
  // names that entry. A valid credential is given so that its absence cannot be the reason for the
  // refusal.
  Child child({"--port", "0", "--bind", "127.0.0.1", "--db", (dir.path() / "db").string(),
               "--trusted-proxy", "127.0.0.1,localhost"},
              {"HOME=" + dir.path().string(), std::string("RUMBLE_BACKEND_CREDENTIAL=") + kCredential},
              dir.path() / "log");
  EXPECT_NE(child.Wait(), 0);
  EXPECT_NE(child.Log().find("'localhost' is no IP address"), std::string::npos) << child.Log();
}

TEST(BackendProgram, DataSurvivesSigkillInTheMiddleOfALoad) {
  TempDir dir;
  const std::string db = (dir.path() / "db").string();
  // Every request a credited win of one point.
  const std::vector<std::string> args = {"--port", "0", "--bind", "127.0.0.1", "--db", db,
                                         "--threads", "4", "--win-points", "1",
                                         "--award-interval", "0"};
  const std::vector<std::string> env = {"HOME=" + dir.path().string(),
                                        std::string("RUMBLE_BACKEND_CREDENTIAL=") + kCredential};
  const std::string auth = web_api::BasicAuthorization(kCredential);

  // The load thread writes these counters and the main thread reads them. The acknowledged values
  // are the last totals the client was told, not numbers of requests.
  std::atomic<int64_t> acknowledgedPoints{0};
  std::atomic<int64_t> acknowledgedPlayers{0};
  std::atomic<int> sent{0};
  {
    // The block ends this child's life before the second one opens the same database.
    Child child(args, env, dir.path() / "log1");
    const int port = child.WaitForPort();
    ASSERT_GT(port, 0) << child.Log();
    ASSERT_EQ(Get(port, RequestTarget("/insertUser.php", {{"username", "durable"}, {"password", "pw"}}),
                  auth).status, 200);
    ASSERT_EQ(Get(port, RequestTarget("/insertRoom.php", {{"roompassword", "KEEP"}}), auth).status, 200);
    const auto login = nlohmann::json::parse(
        Get(port, "/checkuser.php?username=durable&password=pw", auth).body, nullptr, false);
    ASSERT_TRUE(login.is_array() && login.size() == 1 && login[0].contains("Session"));
    // The session goes into the query unescaped, which works because it consists of hex digits.
    const std::string win = "/UpdateScore.php?name=durable&points=1&session=" +
                            login[0]["Session"].get<std::string>();

    // Writes as fast as one client can; every acknowledged one must be on disk.
    std::atomic<bool> loadEnded{false};
    std::thread load([&] {
      for (int i = 0; i < 100000 && !loadEnded; ++i) {
        // Counted before the request goes out, so a win that was stored but never answered is
        // still included. Counting afterwards could leave the stored total above sent.
        sent++;
        const Reply points = Get(port, win, auth);
        if (points.status != 200) break;
        acknowledgedPoints = std::stoll(points.body);
        const Reply players = Get(port, "/UpdatePlayersNumbers.php?code=KEEP&mode=increase", auth);
        if (players.status != 200) break;
        acknowledgedPlayers = std::stoll(players.body);
      }
    });
    // Waits until 200 wins are acknowledged, so the kill falls among running writes; gives up
    // after 10000 rounds of at least 1 ms.
    for (int waited = 0; acknowledgedPoints.load() < 200 && waited < 10000; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (acknowledgedPoints.load() < 200) {
      // FAIL returns from the test, and destroying a thread that is still joinable would terminate
      // the whole program. The flag makes the loop end so that join can return.
      loadEnded = true;
      load.join();
      FAIL() << "the load did not get going: " << child.Log();
    }
    ASSERT_EQ(kill(child.Pid(), SIGKILL), 0);
    // A death by signal is reported as the negative signal number.
    EXPECT_EQ(child.Wait(), -SIGKILL);
    // With the server gone the next request fails and ends the loop; after the join the counters
    // no longer change.
    load.join();
  }

  // Same arguments and database, but a new log, so WaitForPort finds this run's port and not the
  // killed one's.
  Child child(args, env, dir.path() / "log2");
  const int port = child.WaitForPort();
  ASSERT_GT(port, 0) << child.Log();
  const Reply points = Get(port, "/UpdateScore.php?name=durable&points=0", auth);
  ASSERT_EQ(points.status, 200);
  const int64_t total = std::stoll(points.body);
  // With one point per win the total equals the number of stored wins. If 250 were acknowledged
  // and one was in flight at the kill, sent is 251 and the total may be 250 or 251.
  EXPECT_GE(total, acknowledgedPoints.load());
  EXPECT_LE(total, sent.load());
  const Reply players = Get(port, "/UpdatePlayersNumbers.php?code=KEEP&mode=Check", auth);
  ASSERT_EQ(players.status, 200);
  // Only a lower bound: an increase cut off by the kill may have been stored without its answer
  // arriving.
  EXPECT_GE(std::stoll(players.body), acknowledgedPlayers.load());
  EXPECT_EQ(WithoutSession(Get(port, "/checkuser.php?username=durable&password=pw", auth)),
            "[{\"Points\":" + std::to_string(total) + "}]");

  // Unlike the kill above, SIGTERM must lead to an orderly exit with status 0.
  ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace rumble::backend::testing
