// A match's set-up recovers from members who leave during it and from the
// buffered "ImInGame" calls of earlier matches that a late joiner receives, and a room
// used for a great many matches still sets the next one up.
#include <gtest/gtest.h>

#include "tests/support/match_harness.h"

namespace rumble::test {
namespace {

TEST(SetUpRecoveryTest, AMemberWhoLeavesDuringTheSetUpDoesNotHoldItUp) {
  for (int hostFramesFirst : {0, 3}) {  // before, and after, the host reported itself
    HarnessOptions o;
    o.clients = 3;
    MatchHarness h(o);
    ASSERT_TRUE(h.EnterRoom()) << h.Errors();
    h.SetMatch("Spire", 0, 5);
    h.Run(5);
    h.HostStartGame();
    for (int i = 0; i < hostFramesFirst; ++i) h.clients[0].engine->Step(1.0f / 60);
    {
      Engine::Scope scope(*h.clients[2].engine);
      h.clients[2].net()->LeaveRoom();
    }
    ASSERT_TRUE(h.RunUntil([&] {
      return h.clients[0].gm() && h.clients[0].gm()->gameState == GameState::PreGame && h.clients[1].gm() &&
             h.clients[1].gm()->gameState == GameState::PreGame;
    }, 600)) << h.Errors();
    for (int i = 0; i < 2; ++i) {
      HarnessClient& c = h.clients[static_cast<size_t>(i)];
      EXPECT_EQ(c.pm()->players.size(), 2u);
      EXPECT_NE(c.character(0), nullptr);
      EXPECT_NE(c.character(1), nullptr);
    }
  }
}

TEST(SetUpRecoveryTest, ALateJoinerIgnoresTheReportsOfEarlierMatches) {
  HarnessOptions o;
  o.clients = 2;
  MatchHarness h(o);
  ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::TimeBased, 1)) << h.Errors();
  ASSERT_TRUE(h.RunUntil([&] { return h.All([](HarnessClient& c) { return c.InScene("Menu"); }); }, 60 * 8));
  h.Run(10);

  // A third player joins the room in which a match was played, and a second match starts.
  HarnessClient& late = h.AddClient();
  ASSERT_TRUE(h.RunUntil([&] { return late.nm() && !late.net()->NickName().empty(); }, 300));
  {
    Engine::Scope scope(*late.engine);
    late.nm()->AttemptJoinRoom(h.roomName);
  }
  ASSERT_TRUE(h.RunUntil([&] { return h.All([](HarnessClient& c) { return c.net()->Room().MemberCount() == 3; }); }, 300));
  h.Run(10);
  EXPECT_EQ(late.nm()->playersInGame, 0);  // the two buffered reports of the first match counted nothing
  h.SetMatch("Sinkholes", 0, 5);
  h.Run(5);
  h.HostStartGame();
  ASSERT_TRUE(h.RunUntilState(GameState::PreGame, 600)) << h.Errors();
  for (auto& c : h.clients) {
    EXPECT_EQ(c.pm()->players.size(), 3u);
    for (int id = 0; id < 3; ++id) EXPECT_NE(c.character(id), nullptr);
  }
}

TEST(SetUpRecoveryTest, ThreeHundredMatchesInOneRoomLeaveNothingThatStopsTheNext) {
  HarnessOptions o;
  o.clients = 2;
  MatchHarness h(o);
  ASSERT_TRUE(h.EnterRoom()) << h.Errors();
  h.SetMatch("Meadow", 0, 5);
  h.Run(2);
  constexpr int kMatches = 300;
  for (int match = 1; match <= kMatches; ++match) {
    h.HostStartGame();
    ASSERT_TRUE(h.RunUntilState(GameState::PreGame, 300)) << "match " << match << "\n" << h.Errors();
    for (auto& c : h.clients) {
      ASSERT_NE(c.character(0), nullptr) << "match " << match;
      ASSERT_NE(c.character(1), nullptr) << "match " << match;
    }
    // Back to the lobby, as the hang time after a win does (the host clears the room then).
    for (auto& c : h.clients) {
      Engine::Scope scope(*c.engine);
      c.gm()->gameState = GameState::EndGame;
      c.gm()->GoBackToMenu();
    }
    ASSERT_TRUE(h.RunUntil([&] { return h.All([](HarnessClient& c) { return c.InScene("Menu"); }); }, 60))
        << "match " << match;
  }
  for (auto& c : h.clients) {
    EXPECT_FALSE(c.engine->log().Contains("not kept for later joiners")) << h.Errors();
    EXPECT_FALSE(c.engine->log().Contains("are full")) << h.Errors();
  }

  // Someone who joins now is sent no characters and no reports of those matches.
  HarnessClient& late = h.AddClient();
  ASSERT_TRUE(h.RunUntil([&] { return late.nm() && !late.net()->NickName().empty(); }, 300));
  {
    Engine::Scope scope(*late.engine);
    late.nm()->AttemptJoinRoom(h.roomName);
  }
  ASSERT_TRUE(h.RunUntil([&] { return late.net()->InRoom(); }, 300));
  h.Run(5);
  EXPECT_TRUE(late.net()->client().ObjectIds().empty());
}

}  // namespace
}  // namespace rumble::test
