// The match controller, roster and HUD on real clients over the in-memory room service.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "app/game_scene.h"
#include "maps/map_loader.h"
#include "match/game_ui.h"
#include "online/account.h"
#include "online/backend_endpoint.h"
#include "online/database_manager.h"
#include "platform/render/sprite.h"
#include "platform/ui/canvas.h"
#include "player/name_tag.h"
#include "player/player_move.h"
#include "player/player_ui.h"
#include "player/player_attack.h"
#include "match/camera_controller.h"
#include "tests/support/match_harness.h"
#include "tests/support/match_managers.h"
#include "tests/support/online_fixture.h"
#include "tests/support/test_engine.h"

namespace rumble::test {
namespace {

HarnessOptions Clients(int n) {
  HarnessOptions o;
  o.clients = n;
  return o;
}

void SetScores(MatchHarness& h, const std::vector<int>& scores) {
  for (auto& c : h.clients) {
    for (size_t i = 0; i < scores.size(); ++i) c.character(static_cast<int>(i))->score = scores[i];
  }
}

// A wire the scene builder forgot stops the game where the scene awakes, naming what is missing,
// instead of leaving the manager to skip its work wherever it would have used it.
TEST(MatchWiringDeathTest, AManagerMissingACollaboratorStopsAtItsAwake) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* missing;
    std::function<void(MatchManagers&)> unwire;
  };
  const Case cases[] = {
      {"the roster", [](MatchManagers& m) { m.gm.playerManager.reset(); }},
      {"the map builder", [](MatchManagers& m) { m.gm.mapLoader.reset(); }},
      {"the match controller", [](MatchManagers& m) { m.pm.gameManager.reset(); }},
      {"what its pickups act on", [](MatchManagers& m) { m.spawner.catalogue.reset(); }},
      {"the match controller and the roster", [](MatchManagers& m) {
         m.pm.gameObject().engine().CreateObject("Main Camera").AddComponent<CameraController>().gameManager =
             Ref<GameManager>(&m.gm);
       }},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(
        {
          TempDir dir;
          Engine engine(ConfigIn(dir));
          Engine::Scope scope(engine);
          AddMatchManagers(engine, c.unwire);
        },
        std::string("handed ") + c.missing)
        << c.missing;
  }
}

TEST(RosterTest, EveryClientOrdersTheMembersByActorNumber) {
  MatchHarness h(Clients(3));
  // A member who leaves and comes back gets a new, higher actor number.
  ASSERT_TRUE(h.EnterRoom()) << h.Errors();
  On(h.clients[1], [&] { h.clients[1].net()->LeaveRoom(); });
  ASSERT_TRUE(h.RunUntil([&] { return h.clients[0].net()->Room().MemberCount() == 2 && h.clients[1].net()->IsConnected() && !h.clients[1].net()->InRoom(); }, 300));
  h.Run(10);
  On(h.clients[1], [&] { h.clients[1].nm()->AttemptJoinRoom(h.roomName); });
  ASSERT_TRUE(h.RunUntil([&] { return h.All([](HarnessClient& c) { return c.net()->Room().MemberCount() == 3; }); }, 300));
  h.SetMatch("Meadow", 0, 5);
  h.Run(5);
  h.HostStartGame();
  ASSERT_TRUE(h.RunUntilState(GameState::PreGame, 600)) << h.Errors();

  std::vector<int32_t> actors;
  for (auto& c : h.clients) actors.push_back(c.net()->LocalActor());
  std::vector<int32_t> sorted = actors;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_GT(actors[1], actors[2]);  // the returning member now has the highest number
  for (auto& c : h.clients) {
    ASSERT_EQ(c.pm()->players.size(), 3u);
    for (int id = 0; id < 3; ++id) {
      const NetworkPlayer& entry = c.pm()->players[static_cast<size_t>(id)];
      EXPECT_EQ(entry.networkID, id);
      EXPECT_EQ(entry.roomPlayer.actorNumber, sorted[static_cast<size_t>(id)]);
      ASSERT_NE(entry.player.get(), nullptr);
      EXPECT_EQ(entry.player->networkPlayer, &entry);
    }
  }
  EXPECT_EQ(h.clients[1].localID(), 2);
  EXPECT_EQ(h.clients[2].localID(), 1);
  // The host placed member i on the map's spawn point i, in file order.
  h.Run(5);
  for (int id = 0; id < 3; ++id) {
    HarnessClient& owner = h.clients[id == 0 ? 0 : (id == 1 ? 2 : 1)];
    const Vec3 spawn = owner.gm()->spawnPoints[static_cast<size_t>(id)];
    EXPECT_NEAR(owner.character(id)->gameObject().position().x, spawn.x, 0.01f);
  }
  // GetOtherPlayers: everyone but the given id, in order; an unknown id leaves nobody out.
  auto ids = [](const std::vector<NetworkPlayer>& v) {
    std::vector<int> out;
    for (auto& p : v) out.push_back(p.networkID);
    return out;
  };
  EXPECT_EQ(ids(h.clients[0].pm()->GetOtherPlayers(1)), (std::vector<int>{0, 2}));
  EXPECT_EQ(ids(h.clients[0].pm()->GetOtherPlayers(9)), (std::vector<int>{0, 1, 2}));
}

TEST(MatchControllerTest, KillHeightIsFourBelowTheLowestTile) {
  MatchHarness h(Clients(1));
  ASSERT_TRUE(h.ReachPlaying("Sinkholes", GameModeType::ScoreBased, 3)) << h.Errors();
  HarnessClient& c = h.clients[0];
  const float lowest = c.engine->Instance<MapLoader>()->GetLowestPoint();
  EXPECT_LT(lowest, 0.0f);
  EXPECT_FLOAT_EQ(c.gm()->minYKillPos, lowest - 4.0f);
  EXPECT_EQ(c.gm()->winningScore, 3);
  // A room of one: the host's own report completed the set-up.
  EXPECT_EQ(c.pm()->players.size(), 1u);
}

struct ScoreCase {
  std::vector<int> scores;
  int leader;
  bool won;
};

TEST(MatchControllerTest, ScoreModeLeaderAndLimitTiesToLowerIndex) {
  const ScoreCase cases[] = {
      {{2, 1, 0}, 0, false},
      {{0, 0, 0}, 0, false},
      {{1, 2, 2}, 1, false},
      {{3, 0, 0}, 0, true},
      {{0, 2, 3}, 2, true},  // the leader is compared, whoever scored last
      {{0, 3, 3}, 1, true},  // a tie goes to the lower roster index
      {{4, 4, 4}, 0, true},
  };
  MatchHarness h(Clients(3));
  ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::ScoreBased, 3)) << h.Errors();
  for (const ScoreCase& tc : cases) {
    SetScores(h, tc.scores);
    EXPECT_EQ(h.clients[0].gm()->GetWinningPlayerID(), tc.leader);
    EXPECT_EQ(h.clients[0].gm()->GetWinningPlayer(), h.clients[0].character(tc.leader));
    if (!tc.won) {
      On(h.clients[0], [&] { h.clients[0].gm()->CheckWinCondition(); });
      EXPECT_EQ(h.clients[0].gm()->gameState, GameState::Playing);
    }
  }
}

TEST(MatchControllerTest, AKillOnTheHostChecksTheWinAndEveryClientEnds) {
  MatchHarness h(Clients(3));
  ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::ScoreBased, 3)) << h.Errors();
  SetScores(h, {0, 2, 2});
  for (auto& c : h.clients) EXPECT_FALSE(c.engine->Instance<GameUI>()->winPanel->activeInHierarchy());
  // Character 2 scores its third kill: "KillPlayer" through its view, from the victim's owner.
  On(h.clients[1], [&] { h.clients[1].character(2)->netView->RPC("KillPlayer", CallTarget::All, 1); });
  ASSERT_TRUE(h.RunUntilState(GameState::EndGame, 60)) << h.Errors();
  for (auto& c : h.clients) {
    EXPECT_EQ(c.character(2)->score, 3);
    EXPECT_EQ(c.character(1)->score, 2);
    EXPECT_EQ(c.engine->Instance<GameUI>()->centerText->text, c.pm()->players[2].roomPlayer.nickName + " Wins");
    EXPECT_EQ(c.engine->Instance<GameUI>()->centerText->color, app::PlayerColor(2));
    // Under it, every player's final kills, most first; each panel carries its player's name.
    auto nick = [&](int id) { return c.pm()->players[static_cast<size_t>(id)].roomPlayer.nickName; };
    const Text& results = *c.engine->Instance<GameUI>()->resultsText;
    EXPECT_TRUE(results.shown());
    EXPECT_EQ(results.text, nick(2) + ": 3 kills\n" + nick(1) + ": 2 kills\n" + nick(0) + ": 0 kills");
    // Both lie on the win panel, drawn over it.
    const GameUI& ui = *c.engine->Instance<GameUI>();
    const Widget* panel = ui.winPanel->GetComponent<Widget>();
    ASSERT_TRUE(panel->shown());
    const std::vector<Widget*> drawn = c.engine->ui().ShownWidgets();
    auto place = [&](const Widget* w) { return std::find(drawn.begin(), drawn.end(), w) - drawn.begin(); };
    EXPECT_LT(place(panel), place(ui.centerText.get()));
    EXPECT_LT(place(panel), place(&results));
    for (int id = 0; id < 3; ++id) EXPECT_EQ(c.character(id)->ui->nameText->text, nick(id));
    EXPECT_FALSE(c.character(0)->attack->canAttack);
    EXPECT_TRUE(c.character(0)->move->canMove);
  }
}

// The scores at the win are the final ones on every client: a kill that one client counted
// before it heard of the win (the host had already won) is taken back, and nothing during the
// hang time (a stray "KillPlayer", a death with a last attacker) counts.
TEST(MatchControllerTest, NoKillCountsAfterTheWinOnAnyClient) {
  MatchHarness h(Clients(3));
  ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::ScoreBased, 3)) << h.Errors();
  HarnessClient& host = h.clients[0];
  SetScores(h, {3, 0, 0});
  for (auto& c : h.clients) c.character(0)->ui->UpdateScore();
  On(host, [&] { host.gm()->CheckWinCondition(); });
  ASSERT_EQ(host.gm()->gameState, GameState::EndGame);
  // Client 2 has not heard of the win yet: its own copy counts the kill it sends.
  On(h.clients[2], [&] { h.clients[2].character(1)->netView->RPC("KillPlayer", CallTarget::All, 2); });
  EXPECT_EQ(h.clients[2].character(1)->score, 1);
  ASSERT_TRUE(h.RunUntilState(GameState::EndGame, 60)) << h.Errors();
  h.Run(5);
  const std::string winner = host.pm()->players[0].roomPlayer.nickName + " Wins";
  auto expectFinalScores = [&](const char* when) {
    for (size_t i = 0; i < h.clients.size(); ++i) {
      HarnessClient& c = h.clients[i];
      for (int id = 0; id < 3; ++id) {
        EXPECT_EQ(c.character(id)->score, id == 0 ? 3 : 0) << when << ", client " << i << ", character " << id;
        EXPECT_EQ(c.character(id)->ui->scoreText->text, id == 0 ? "3" : "0") << when << ", client " << i;
      }
      EXPECT_EQ(c.engine->Instance<GameUI>()->centerText->text, winner) << when << ", client " << i;
    }
  };
  expectFinalScores("at the win");

  // During the hang time: a "KillPlayer" that was under way, and a death with a last attacker.
  On(h.clients[1], [&] { h.clients[1].character(2)->netView->RPC("KillPlayer", CallTarget::All, 1); });
  On(h.clients[2], [&] {
    Player* victim = h.clients[2].character(2);
    victim->curAttacker = Ref<Player>(h.clients[2].character(1));
    victim->Die();
  });
  h.Run(30);
  expectFinalScores("in the hang time");
  for (auto& c : h.clients) EXPECT_EQ(c.gm()->gameState, GameState::EndGame);
}

// A death gives its attacker one kill on every client, however often the victim's client
// sends "KillPlayer" for it: again at once, and again while the victim waits to respawn.
// Once it has respawned, its next death counts, here the one that wins.
TEST(MatchControllerTest, OneDeathGivesOneKillOnEveryClientAndTheNextLifeCountsAgain) {
  MatchHarness h(Clients(3));
  ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::ScoreBased, 2)) << h.Errors();
  HarnessClient& victims = h.clients[1];  // owns character 1; character 2 is the attacker
  // Character 2's hit, and the frame on the victim's client where it dies of it.
  auto deadlyHit = [&] {
    for (auto& c : h.clients) c.character(1)->curHp = 2;
    ASSERT_TRUE(SendHit(h.clients[2], 2, 1, "Boulder Lob"));
    ASSERT_TRUE(h.RunUntil([&] { return victims.character(1)->curState == PlayerState::Dead; }, 30)) << h.Errors();
  };
  auto sendKill = [&] { On(victims, [&] { victims.character(2)->netView->RPC("KillPlayer", CallTarget::All, 1); }); };
  auto expectKills = [&](int kills, const char* when) {
    for (size_t i = 0; i < h.clients.size(); ++i) {
      HarnessClient& c = h.clients[i];
      EXPECT_EQ(c.character(2)->score, kills) << when << ", client " << i;
      EXPECT_EQ(c.character(2)->ui->scoreText->text, std::to_string(kills)) << when << ", client " << i;
      EXPECT_EQ(c.character(1)->score, 0) << when << ", client " << i;
    }
  };

  deadlyHit();
  sendKill();  // right behind the death's own
  h.Run(30);
  for (auto& c : h.clients) ASSERT_EQ(c.character(1)->curState, PlayerState::Dead);
  sendKill();  // while it waits to respawn
  h.Run(10);
  expectKills(1, "after one death");
  for (auto& c : h.clients) {
    EXPECT_EQ(c.gm()->gameState, GameState::Playing);  // two kills would have won
    EXPECT_FALSE(c.engine->Instance<GameUI>()->centerText->shown());
  }

  ASSERT_TRUE(h.RunUntil([&] { return h.All([](HarnessClient& c) { return c.character(1)->curState != PlayerState::Dead; }); }, 400));
  deadlyHit();
  ASSERT_TRUE(h.RunUntilState(GameState::EndGame, 60)) << h.Errors();
  expectKills(2, "after the second death");
  for (auto& c : h.clients) {
    EXPECT_EQ(c.engine->Instance<GameUI>()->centerText->text, c.pm()->players[2].roomPlayer.nickName + " Wins");
  }
}

TEST(MatchControllerTest, TimeModeEndsInTheFirstFrameAfterTheLimitOnTheHostOnly) {
  MatchHarness h(Clients(2));
  ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::TimeBased, 30)) << h.Errors();
  HarnessClient& host = h.clients[0];
  HarnessClient& guest = h.clients[1];
  // Exactly at the limit the match goes on, even when asked directly.
  for (auto* c : {&host, &guest}) {
    c->gm()->timeLimit = 0.5f;
    c->gm()->startTime = c->engine->Now() - 0.5f;
    ASSERT_EQ(c->gm()->startTime + c->gm()->timeLimit, c->engine->Now());
  }
  On(host, [&] { host.gm()->CheckWinCondition(); });
  EXPECT_EQ(host.gm()->gameState, GameState::Playing);
  // Past the limit a client that is not the host never decides: step the guest alone.
  for (int i = 0; i < 10; ++i) guest.engine->Step(1.0f / 60);
  EXPECT_EQ(guest.gm()->gameState, GameState::Playing);
  EXPECT_EQ(host.gm()->gameState, GameState::Playing);
  // The host's next frame ends it; with no kills, roster entry 0 wins; a tie also goes to 0.
  SetScores(h, {1, 1});
  host.engine->Step(1.0f / 60);
  EXPECT_EQ(host.gm()->gameState, GameState::EndGame);
  ASSERT_TRUE(h.RunUntilState(GameState::EndGame, 60));
  EXPECT_EQ(guest.engine->Instance<GameUI>()->centerText->text, host.pm()->players[0].roomPlayer.nickName + " Wins");
}

TEST(MatchControllerTest, StartingTheSceneOutsideARoomStaysInInitiation) {
  TempDir dir;
  net::MemoryHub hub;
  app::GameClientOptions o;
  o.profileDir = dir.str();
  o.transport = hub.CreateClient();
  auto engine = app::MakeGameClient(std::move(o));
  engine->LoadScene("Game");
  StepFrames(*engine, 5);
  EXPECT_TRUE(engine->log().Contains("Cannot directly play this scene before connecting to network!", LogLevel::Error));
  EXPECT_EQ(engine->Instance<GameManager>()->gameState, GameState::Initiation);
  EXPECT_EQ(engine->Find("_Map"), nullptr);
}

TEST(MatchHudTest, CountdownThenHeaderShowsWholeSecondsLeft) {
  MatchHarness h(Clients(3));
  ASSERT_TRUE(h.EnterRoom());
  h.SetMatch("Spire", 1, 20);
  h.Run(5);
  h.HostStartGame();
  ASSERT_TRUE(h.RunUntilState(GameState::PreGame, 600)) << h.Errors();
  HarnessClient& guest = h.clients[2];
  GameUI* ui = guest.engine->Instance<GameUI>();
  // Three members, four panels.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ui->playerUIs[static_cast<size_t>(i)]->activeSelf(), i < 3);
  std::vector<std::string> seen;
  ASSERT_TRUE(h.RunUntil([&] {
    const std::string now = ui->centerText->shown() ? ui->centerText->text : std::string("-");
    if (seen.empty() || seen.back() != now) seen.push_back(now);
    return guest.gm()->gameState == GameState::Playing;
  }, 400));
  EXPECT_EQ(seen, (std::vector<std::string>{"3", "2", "1", "-"}));

  struct { float remaining; const char* shows; } cases[] = {{19.7f, "19"}, {0.4f, "0"}, {-0.4f, "0"}};
  for (auto& tc : cases) {
    guest.gm()->startTime = guest.engine->Now() + 1.0f / 60 + tc.remaining - guest.gm()->timeLimit;
    guest.engine->Step(1.0f / 60);
    EXPECT_EQ(ui->headerText->text, tc.shows) << tc.remaining;
  }
}

TEST(MatchHudTest, ScoreModeLeavesTheHeaderAlone) {
  MatchHarness h(Clients(1));
  ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::ScoreBased, 5)) << h.Errors();
  h.Run(30);
  EXPECT_EQ(h.clients[0].engine->Instance<GameUI>()->headerText->text, "");
}

TEST(MatchHudTest, EveryClientNamesEveryCharacterAndMarksOnlyItsOwn) {
  MatchHarness h(Clients(3));
  ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::ScoreBased, 5)) << h.Errors();
  for (auto& c : h.clients) {
    const int mine = c.localID();
    ASSERT_GE(mine, 0);
    for (const NetworkPlayer& entry : c.pm()->players) {
      Player* p = entry.player.get();
      ASSERT_NE(p, nullptr);
      const WorldLabel* name = p->GetComponent<WorldLabel>();
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name->text, entry.roomPlayer.nickName);
      EXPECT_FALSE(name->text.empty());
      // In the colour of the character's own panel, which ties the figure to its hearts.
      EXPECT_EQ(name->color, app::PlayerColor(entry.networkID));
      const NameTag* tag = p->GetComponent<NameTag>();
      ASSERT_TRUE(tag && tag->marker);
      EXPECT_EQ(tag->marker->visible, entry.networkID == mine)
          << "client " << mine << ", character " << entry.networkID;
    }
  }
}

// Registers `name` on the backend and logs client `c` in as it, as the account screen does.
void LogIn(HarnessClient& c, const std::string& name) {
  On(c, [&] {
    auto& db = c.engine->CreateObject("Login").AddComponent<DatabaseManager>();
    ASSERT_EQ(db.InsertUser(name, "pw of " + name), "successful");
    ASSERT_TRUE(db.CheckUser(name, "pw of " + name));
    Account(*c.engine).Myname = name;
  });
}

int32_t PointsOf(const LiveBackend& backend, const std::string& name) {
  BackendClient reader(backend.endpoint());
  Engine::Scope scope(reader.engine);
  return reader.db->UpdatePoints(name, "0");
}

TEST(MatchHudTest, AWinIsCreditedToTheAccountLoggedInOnTheWinnersOwnClient) {
  // The host wins; the guest is logged in as "bo" in every case.
  struct Case {
    const char* hostLogin;  // "" for nobody
    const char* hostNick;
    int hostPoints, guestPoints;
  } cases[] = {
      {"ann", "ann", 5, 0},
      {"ann", "ann111", 5, 0},  // the old name for a credited win still earns it
      {"", "bo111", 0, 0},      // a winner of that name on another client is not the guest
      {"", "Player17", 0, 0},
  };
  for (const Case& tc : cases) {
    LiveBackend backend;
    MatchHarness h(Clients(2));
    for (auto& c : h.clients) SetBackend(*c.engine, backend.endpoint());
    h.Run(5);
    if (*tc.hostLogin) LogIn(h.clients[0], tc.hostLogin);
    LogIn(h.clients[1], "bo");
    if (!*tc.hostLogin) Account(*h.clients[0].engine).Myname = "ann";  // logged out since: no session
    ASSERT_TRUE(h.EnterRoom());
    On(h.clients[0], [&] { h.clients[0].net()->SetNickName(tc.hostNick); });
    h.Run(5);
    h.SetMatch("Meadow", 0, 1);
    h.Run(5);
    h.HostStartGame();
    ASSERT_TRUE(h.RunUntilState(GameState::Playing, 900)) << h.Errors();
    On(h.clients[1], [&] { h.clients[1].character(0)->netView->RPC("KillPlayer", CallTarget::All, 1); });
    ASSERT_TRUE(h.RunUntilState(GameState::EndGame, 60));
    EXPECT_EQ(PointsOf(backend, "ann"), *tc.hostLogin ? tc.hostPoints : -1) << tc.hostNick;
    EXPECT_EQ(PointsOf(backend, "bo"), tc.guestPoints) << tc.hostNick;
  }
}

TEST(MemberLeftTest, TwoMemberMatchReturnsTheOneLeftToTheMenu) {
  MatchHarness h(Clients(2));
  ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::ScoreBased, 5)) << h.Errors();
  HarnessClient& stayer = h.clients[0];
  stayer.engine->log().Clear();
  On(h.clients[1], [&] { h.clients[1].net()->LeaveRoom(); });
  ASSERT_TRUE(h.RunUntil([&] { return stayer.InScene("Menu"); }, 120)) << h.Errors();
  // The leaver counts itself out of the room at the backend; the one who stays does not.
  EXPECT_FALSE(stayer.engine->log().Contains("/UpdatePlayersNumbers.php"));
  EXPECT_TRUE(stayer.net()->InRoom());
}

TEST(MemberLeftTest, ThreeMemberMatchGoesOnWithoutTheLeaversCharacter) {
  MatchHarness h(Clients(3));
  ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::ScoreBased, 5)) << h.Errors();
  On(h.clients[2], [&] { h.clients[2].net()->LeaveRoom(); });
  ASSERT_TRUE(h.RunUntil([&] { return h.clients[0].character(2) == nullptr && h.clients[1].character(2) == nullptr; }, 120));
  h.Run(10);
  for (int i = 0; i < 2; ++i) {
    HarnessClient& c = h.clients[static_cast<size_t>(i)];
    EXPECT_TRUE(c.InScene("Game"));
    EXPECT_EQ(c.gm()->gameState, GameState::Playing);
    EXPECT_EQ(c.pm()->players.size(), 3u);
    EXPECT_EQ(c.pm()->GetOtherPlayers(0).size(), 2u);  // the leaver's entry stays, its character gone
  }
}

}  // namespace
}  // namespace rumble::test
