// Whom a bot fights, in a match of real clients over the in-memory room service.
#include <gtest/gtest.h>

#include <memory>

#include "bots/bot.h"
#include "player/player.h"
#include "player/player_attack.h"
#include "spells/pickup_manager.h"
#include "tests/support/match_harness.h"

namespace rumble::test {
namespace {

// A character whose player's link dropped waits, quiet, for its player to come back: the bot
// leaves it alone, and takes it on again once its player is back.
TEST(BotTargetTest, ABotLeavesAQuietCharacterAloneUntilItsPlayerIsBack) {
  auto bot = std::make_shared<Bot>(BotOptions{BotLevel::Hard, 4});
  HarnessOptions o;
  o.clients = 3;
  o.serverOptions.resumeSeconds = 5;
  o.input = [&](int client) -> std::shared_ptr<InputSource> { return client == 1 ? bot : nullptr; };
  MatchHarness h(o);
  ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::ScoreBased, 5)) << h.Errors();
  HarnessClient& bots = h.clients[1];
  // The host's character is down for the rest of the test: character 2 is the only one to fight.
  On(h.clients[0], [&] {
    Player* host = h.clients[0].character(0);
    host->Die();
    host->respawnTime = 1e9f;
  });
  // The bot chases without a spell to cast, and no pickup hands it one: character 2 lives on.
  On(bots, [&] { bots.character(1)->attack->curSpell.reset(); });
  for (HarnessClient& c : h.clients) {
    On(c, [&] { c.engine->Instance<PickupManager>()->maxPickups = 0; });
  }
  ASSERT_TRUE(h.RunUntil([&] { return bot->targetID() == 2; }, 120)) << h.Errors();

  h.hub()->Cut(2, 2.0);
  ASSERT_TRUE(h.RunUntil([&] { return bots.character(2)->quiet; }, 120)) << h.Errors();
  int framesQuiet = 0;
  while (bots.character(2)->quiet && framesQuiet < 60 * 10) {
    h.Step();
    ASSERT_NE(bots.character(2)->curState, PlayerState::Dead);
    EXPECT_EQ(bot->targetID(), -1) << "frame " << framesQuiet << " of the drop";
    if (HasFailure()) break;
    ++framesQuiet;
  }
  EXPECT_GT(framesQuiet, 10);
  ASSERT_FALSE(bots.character(2)->quiet);
  EXPECT_TRUE(h.RunUntil([&] { return bot->targetID() == 2; }, 120)) << h.Errors();
}

}  // namespace
}  // namespace rumble::test
