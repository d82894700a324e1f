// Bot matches over real sockets through the fault proxy: a link that is slow, lossy and
// repeats itself, and a link that goes away for a while.
#include <gtest/gtest.h>

#include <iostream>

#include "app/demo_match.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "server/enet_server.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace rumble::test {
namespace {

// A room server of its own on loopback, and the proxy in front of it.
class BadNetworkTest : public ::testing::Test {
 protected:
  // linkTimeoutMs: how soon both ends take a silent link for lost (0: ENet's own, which a
  // lossy link needs: a handshake there can take seconds).
  void StartService(double resumeSeconds, const std::vector<std::string>& faults, uint32_t linkTimeoutMs) {
    linkTimeoutMs_ = linkTimeoutMs;
    server::EnetServerOptions o = server::BackgroundServer::LocalOptions();
    o.room.resumeSeconds = resumeSeconds;
    if (linkTimeoutMs > 0) {
      o.timeoutMinimumMs = linkTimeoutMs / 2;
      o.timeoutMaximumMs = linkTimeoutMs;
    }
    ASSERT_TRUE(server_.Start(o));
    std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--to", "127.0.0.1:" + std::to_string(server_.Port()),
                                     "--seed", "5"};
    args.insert(args.end(), faults.begin(), faults.end());
    proxy_ = std::make_unique<ChildProcess>(RUMBLE_NETEM_PROGRAM, args, dir_.path() / "netem.log");
    ASSERT_TRUE(proxy_->Started());
    ASSERT_TRUE(proxy_->WaitForLog("rumble-netem on ")) << proxy_->Log();
    const std::string log = proxy_->Log();
    const std::string said = "rumble-netem on 127.0.0.1:";
    const size_t at = log.find(said);
    ASSERT_NE(at, std::string::npos) << log;
    proxyPort_ = static_cast<uint16_t>(std::stoi(log.substr(at + said.size())));
  }
  void TearDown() override {
    if (proxy_) proxy_->Stop();
    server_.Stop();
  }

  app::DemoOptions Match(int bots) const {
    app::DemoOptions o;
    o.bots = bots;
    o.overEnet = true;
    o.servers = {{"127.0.0.1", proxyPort_}};
    o.backend = false;
    o.linkTimeoutMs = linkTimeoutMs_;
    o.maxSimSeconds = 600;
    return o;
  }

  // A time-based match at six simulated seconds per wall second.
  app::DemoOptions TimedMatch(int bots, int seconds, uint32_t seed) const {
    app::DemoOptions o = Match(bots);
    o.timeBased = true;
    o.goal = seconds;
    o.speed = 6;
    o.seed = seed;
    return o;
  }

  static void ExpectOneOutcome(const app::DemoResult& r, app::DemoMatch& match) {
    ASSERT_TRUE(r.ok) << r.failure;
    EXPECT_TRUE(r.ScoresAgree());
    for (const auto& seen : r.scoresByClient) EXPECT_EQ(seen, r.scores());
    if (::testing::Test::HasFailure()) {
      for (int i = 0; i < match.clients(); ++i)
        for (const LogLine& l : match.client(i).log().Lines())
          if (l.level == LogLevel::Error) std::cout << "client " << i << ": " << l.text << "\n";
    }
  }

  static bool Resumed(app::DemoMatch& match, int client) {
    return match.client(client).log().Contains("Back in the room after a drop");
  }

  TempDir dir_{"rr-netem"};
  server::BackgroundServer server_;
  std::unique_ptr<ChildProcess> proxy_;
  uint16_t proxyPort_ = 0;
  uint32_t linkTimeoutMs_ = 0;
};

TEST_F(BadNetworkTest, FourClientsOnASlowLossyLinkAgreeOnTheWinnerAndTheScores) {
  StartService(30, {"--both", "delay=150,jitter=50,loss=0.05,dup=0.01"}, 0);
  app::DemoOptions o = Match(4);
  o.goal = 3;
  o.seed = 3;
  o.speed = 10;
  app::DemoMatch match(o);
  ExpectOneOutcome(match.Run(), match);
}

TEST_F(BadNetworkTest, AClientCutForTenSecondsResumesAndTheMatchEndsNormally) {
  // The second client to connect loses its link three seconds in, for ten seconds.
  StartService(30, {"--both", "delay=40,jitter=10", "--cut", "1@3+10"}, 2000);
  app::DemoMatch match(TimedMatch(3, 100, 4));
  const app::DemoResult r = match.Run();
  ExpectOneOutcome(r, match);
  EXPECT_GE(r.secondsSimulated, 100);
  int resumed = 0;
  for (int i = 0; i < match.clients(); ++i) resumed += Resumed(match, i);
  EXPECT_EQ(resumed, 1);
}

TEST_F(BadNetworkTest, TheHostCutForLongerThanTheWindowHandsOverAndTheMatchStillEndsOnTime) {
  // The host (the first to connect) loses its link four seconds in and never gets it back.
  StartService(3, {"--both", "delay=40,jitter=10", "--cut", "0@4+60"}, 2000);
  const app::DemoOptions o = TimedMatch(3, 60, 6);
  app::DemoMatch match(o);
  const app::DemoResult r = match.Run();
  ExpectOneOutcome(r, match);
  EXPECT_EQ(r.gone, (std::vector<int>{0}));
  ASSERT_EQ(r.playedByClient.size(), 3u);
  // The next master ends it in the first frame past the limit; the other member hears of it
  // a trip later, and began a trip later too.
  EXPECT_GT(r.playedByClient[1], 60.0);
  EXPECT_LE(r.playedByClient[1], 60.0 + 2 * o.dt);
  EXPECT_GT(r.playedByClient[2], 60.0);
  EXPECT_LE(r.playedByClient[2], 61.0);
}

}  // namespace
}  // namespace rumble::test
