// A whole match, start to winner, with four full clients: over a real
// rumble-server on loopback, and over the in-memory service with a lossy,
// late sync channel.
#include <gtest/gtest.h>

#include "match/game_ui.h"
#include "player/player_move.h"
#include "spells/hit_record.h"
#include "tests/support/match_harness.h"

namespace rumble::test {
namespace {

constexpr int kTimeLimit = 8;  // seconds of play

void PlayWholeMatch(MatchHarness& h) {
  ASSERT_TRUE(h.serverUp());
  ASSERT_TRUE(h.EnterRoom()) << h.Errors();
  h.SetMatch("Meadow", static_cast<int>(GameModeType::TimeBased), kTimeLimit);
  h.Run(10);
  h.HostStartGame();

  // Map building, "ImInGame", "InitiatePlayers", spawning: everyone reaches the countdown.
  ASSERT_TRUE(h.RunUntilState(GameState::PreGame, 600)) << h.Errors();
  for (auto& c : h.clients) {
    ASSERT_TRUE(c.InScene("Game"));
    ASSERT_EQ(c.pm()->players.size(), 4u);
    EXPECT_FLOAT_EQ(c.gm()->timeLimit, static_cast<float>(kTimeLimit));
    for (int id = 0; id < 4; ++id) ASSERT_NE(c.character(id), nullptr) << "client sees no character " << id;
  }
  // Roster order is actor order, the same on every client.
  for (int id = 0; id < 4; ++id) {
    const int32_t actor = h.clients[0].pm()->players[static_cast<size_t>(id)].roomPlayer.actorNumber;
    for (auto& c : h.clients) EXPECT_EQ(c.pm()->players[static_cast<size_t>(id)].roomPlayer.actorNumber, actor);
    EXPECT_EQ(h.clients[static_cast<size_t>(id)].localID(), id);
  }

  ASSERT_TRUE(h.RunUntilState(GameState::Playing, 400));
  // Characters run and jump: client 1 runs right and hops, client 2 runs left.
  HarnessClient& runner = h.clients[1];
  const float startX = runner.character(1)->gameObject().position().x;
  runner.keys->SetKey(Key::Right, true);
  h.clients[2].keys->SetKey(Key::Left, true);
  for (int i = 0; i < 60; ++i) {
    runner.keys->SetKey(Key::Up, i % 30 < 10);
    h.Step();
  }
  runner.keys->ReleaseAll();
  h.clients[2].keys->ReleaseAll();
  const float movedX = runner.character(1)->gameObject().position().x;
  EXPECT_GT(movedX, startX + 2.0f);
  h.Run(30);
  // The other clients' copies followed the runner.
  for (auto& c : h.clients) EXPECT_NEAR(c.character(1)->gameObject().position().x, runner.character(1)->gameObject().position().x, 0.5f);

  // Client 2's character scores a kill on client 1's with five hits of one damage.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(SendHit(h.clients[2], 2, 1, "Ember Dart"));
  ASSERT_TRUE(h.RunUntil([&] { return h.All([](HarnessClient& c) { return c.character(2)->score == 1; }); }, 120));
  EXPECT_EQ(runner.character(1)->curState, PlayerState::Dead);

  // Client 3's character falls below the kill height, gives no kill and respawns.
  HarnessClient& faller = h.clients[3];
  Player* falling = faller.character(3);
  {
    Engine::Scope scope(*faller.engine);
    falling->gameObject().SetPosition({0, faller.gm()->minYKillPos + 3.0f, 0});
  }
  ASSERT_TRUE(h.RunUntil([&] { return falling->curState == PlayerState::Dead; }, 120));
  ASSERT_TRUE(h.RunUntil([&] {
    return h.All([](HarnessClient& c) { return c.character(3)->curState != PlayerState::Dead && c.character(1)->curState != PlayerState::Dead; });
  }, 300));
  EXPECT_EQ(falling->curHp, falling->maxHp);
  EXPECT_GT(falling->gameObject().position().y, faller.gm()->minYKillPos);
  for (auto& c : h.clients) EXPECT_EQ(c.character(3)->score + c.character(0)->score + c.character(1)->score, 0);

  // Time runs out: the host declares the leader, roster index 2, and everyone ends the match.
  ASSERT_TRUE(h.RunUntilState(GameState::EndGame, 60 * (kTimeLimit + 2)));
  const std::string winnerNick = h.clients[0].pm()->players[2].roomPlayer.nickName;
  for (auto& c : h.clients) {
    GameUI* ui = c.engine->Instance<GameUI>();
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->centerText->text, winnerNick + " Wins");
  }

  // After the hang time everyone is back in the menu, in the same room.
  ASSERT_TRUE(h.RunUntil([&] { return h.All([](HarnessClient& c) { return c.InScene("Menu"); }); }, 60 * 6));
  h.Run(20);
  for (auto& c : h.clients) {
    EXPECT_TRUE(c.net()->InRoom());
    EXPECT_EQ(c.net()->Room().name, h.roomName);
    EXPECT_EQ(c.net()->Room().MemberCount(), 4);
    EXPECT_EQ(c.nm()->playersInGame, 0);
  }
}

TEST(MatchFlowTest, FourClientsOverRealServerPlayToAWinnerAndReturnToTheLobby) {
  HarnessOptions o;
  o.clients = 4;
  o.overEnet = true;
  MatchHarness h(o);
  PlayWholeMatch(h);
}

TEST(MatchFlowTest, FourClientsOverLossyLateSyncPlayToAWinner) {
  HarnessOptions o;
  o.clients = 4;
  o.link.syncDropRate = 0.2;
  o.link.syncDelayMin = 0.03;
  o.link.syncDelayMax = 0.12;
  o.link.reliableDelayMin = 0.02;
  o.link.reliableDelayMax = 0.05;
  MatchHarness h(o);
  PlayWholeMatch(h);
}

}  // namespace
}  // namespace rumble::test
