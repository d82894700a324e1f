// Bots play whole matches: four bot clients over a real rumble-server on
// 127.0.0.1 to the winning kill, and over the in-memory service, where a seed
// replays the same match.
#include <gtest/gtest.h>

#include "app/demo_match.h"

namespace rumble::test {
namespace {

void ExpectAConsistentWin(const app::DemoResult& r, int goal) {
  ASSERT_TRUE(r.ok) << r.failure;
  ASSERT_EQ(r.scoresByClient.size(), r.names.size());
  EXPECT_TRUE(r.ScoresAgree());
  ASSERT_GE(r.winner, 0);
  EXPECT_GE(r.scores()[static_cast<size_t>(r.winner)], goal);
  // Every kill went to the attacker that the victim's own client named.
  for (const std::vector<int>& seen : r.scoresByClient) EXPECT_EQ(seen, r.killsByOwners);
}

TEST(BotMatchTest, FourBotsOverARealServerPlayToTheWinningKill) {
  app::DemoOptions o;
  o.bots = 4;
  o.goal = 3;
  o.seed = 11;
  o.overEnet = true;
  o.backend = false;
  o.maxSimSeconds = 600;
  const app::DemoResult r = app::DemoMatch(o).Run();
  ExpectAConsistentWin(r, 3);
  EXPECT_EQ(r.names.size(), 4u);
}

TEST(BotMatchTest, TheSameSeedReplaysTheSameMatchInMemory) {
  app::DemoOptions o;
  o.bots = 2;
  o.goal = 2;
  o.seed = 2;
  o.overEnet = false;
  o.backend = false;
  std::vector<std::string> first, second;
  o.report = [&](const std::string& line) { first.push_back(line); };
  const app::DemoResult a = app::DemoMatch(o).Run();
  o.report = [&](const std::string& line) { second.push_back(line); };
  const app::DemoResult b = app::DemoMatch(o).Run();
  ExpectAConsistentWin(a, 2);
  EXPECT_EQ(a.scores(), b.scores());
  EXPECT_EQ(a.frames, b.frames);
  EXPECT_EQ(first, second);
}

TEST(BotMatchTest, EasyAndHardBotsFinishATimedMatchOnEveryMap) {
  for (const char* map : {"Meadow", "Sinkholes", "Spire"}) {
    SCOPED_TRACE(map);
    app::DemoOptions o;
    o.bots = 2;
    o.levels = {app::BotLevel::Easy, app::BotLevel::Hard};
    o.timeBased = true;
    o.goal = 30;
    o.map = map;
    o.overEnet = false;
    o.backend = false;
    int hits = 0;
    o.report = [&](const std::string& line) { if (line.find(" hits ") != std::string::npos) ++hits; };
    const app::DemoResult r = app::DemoMatch(o).Run();
    ASSERT_TRUE(r.ok) << r.failure;
    EXPECT_TRUE(r.ScoresAgree());
    EXPECT_GT(hits, 0) << "the bots never landed a spell";
  }
}

}  // namespace
}  // namespace rumble::test
