// Bots play whole matches: four bot clients over a real rumble-server on
// 127.0.0.1 to the winning kill, and over the in-memory service, where a seed
// replays the same match: over a slow link, and where pickups lie out of reach.
#include <gtest/gtest.h>

#include <iostream>

#include "app/demo_match.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace rumble::test {
namespace {

void ExpectAConsistentWin(const app::DemoResult& r, int goal) {
  ASSERT_TRUE(r.ok) << r.failure;
  ASSERT_EQ(r.scoresByClient.size(), r.names.size());
  EXPECT_TRUE(r.ScoresAgree());
  ASSERT_GE(r.winner, 0);
  EXPECT_GE(r.scores()[static_cast<size_t>(r.winner)], goal);
  // Every kill counted went to the attacker that the victim's own client named; one given
  // around the win that the master heard of only after it counts nowhere.
  ASSERT_EQ(r.scores().size(), r.killsByOwners.size());
  for (size_t i = 0; i < r.killsByOwners.size(); ++i) EXPECT_LE(r.scores()[i], r.killsByOwners[i]) << i;
}

TEST(BotMatchTest, FourBotsOverARealServerPlayToTheWinningKill) {
  app::DemoOptions o;
  o.bots = 4;
  o.goal = 3;
  o.seed = 11;
  o.overEnet = true;
  o.backend = false;
  o.maxSimSeconds = 600;
  std::vector<std::string> report;
  o.report = [&](const std::string& line) { report.push_back(line); };
  app::DemoMatch match(o);
  const app::DemoResult r = match.Run();
  ExpectAConsistentWin(r, 3);
  // Every player is a bot, and its name says so.
  EXPECT_EQ(r.names, (std::vector<std::string>{"Bot Amber", "Bot Birch", "Bot Cobalt", "Bot Dusk"}));
  if (HasFailure()) {
    // A match over a real network is not replayable: keep what it did.
    for (const std::string& line : report) std::cout << line << "\n";
    for (int i = 0; i < match.clients(); ++i) {
      for (const LogLine& l : match.client(i).log().Lines()) {
        if (l.level == LogLevel::Error) std::cout << "client " << i << ": " << l.text << "\n";
      }
    }
  }
}

TEST(BotMatchTest, KillsInFlightAtTheWinChangeNoScore) {
  // Over a slow link, each of these matches has a kill that the other clients
  // learn of only after the winner is known: a second kill in the winning
  // moment, or a spell that was still flying. Every client ends on the scores of the win.
  for (const uint32_t seed : {19u, 25u, 60u}) {
    SCOPED_TRACE(seed);
    app::DemoOptions o;
    o.bots = 4;
    o.goal = 3;
    o.seed = seed;
    o.overEnet = false;
    o.latency = 0.45f;
    o.backend = false;
    ExpectAConsistentWin(app::DemoMatch(o).Run(), 3);
  }
}

TEST(BotMatchTest, PickupsOutOfTheBotsReachDoNotStallTheMatch) {
  // In these matches three pickups lay where no bot could get them. While a
  // pickup stayed until taken they held every place of the spawner, the spells
  // in hand never changed again, and a hand of heals outlasted every attack.
  for (const uint32_t seed : {30u, 233u}) {
    SCOPED_TRACE(seed);
    app::DemoOptions o;
    o.bots = 4;
    o.goal = 3;
    o.seed = seed;
    o.map = "Spire";
    o.overEnet = false;
    o.backend = false;
    o.maxSimSeconds = 600;
    ExpectAConsistentWin(app::DemoMatch(o).Run(), 3);
  }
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
    o.levels = {BotLevel::Easy, BotLevel::Hard};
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
