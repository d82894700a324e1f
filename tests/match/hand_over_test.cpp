// The match when the host goes (leaves, or its link drops for good) and when a member's link
// drops for a while: real clients over the in-memory room service.
#include <gtest/gtest.h>

#include <optional>

#include "platform/render/sprite.h"
#include "spells/pickup.h"
#include "spells/pickup_manager.h"
#include "spells/spell_manager.h"
#include "player/player_attack.h"
#include "player/player_ui.h"
#include "tests/support/match_harness.h"

namespace rumble::test {
namespace {

HarnessOptions Resuming(int clients, double resumeSeconds) {
  HarnessOptions o;
  o.clients = clients;
  o.serverOptions.resumeSeconds = resumeSeconds;
  return o;
}

// The networked pickups a client has now, by view id.
std::vector<int32_t> Pickups(HarnessClient& c) {
  std::vector<int32_t> ids;
  for (const auto& obj : c.engine->objects())
    if (obj->GetComponent<Pickup>() && !obj->destroyRequested())
      if (auto* view = obj->GetComponent<NetView>()) ids.push_back(view->viewId);
  return ids;
}

// A kill scored by `attacker`'s character: the victim dies at its hand on the client that owns
// it, which gives the kill, and comes straight back, so that its next death counts too.
void Kill(HarnessClient& from, int attacker, int victim) {
  On(from, [&] {
    Player* dying = from.character(victim);
    dying->curAttacker = Ref<Player>(from.character(attacker));
    dying->Die();
    dying->Spawn(from.gm()->spawnPoints[static_cast<size_t>(victim)]);
  });
}

TEST(HandOverTest, TheNextMasterCarriesTheMatchOnInBothModes) {
  struct Case {
    const char* what;
    GameModeType mode;
    int prop;
    bool drop;  // the host's link drops for good, rather than a leave
  };
  const Case cases[] = {
      {"time, host leaves", GameModeType::TimeBased, 14, false},
      {"time, host drops", GameModeType::TimeBased, 14, true},
      {"score, host leaves", GameModeType::ScoreBased, 2, false},
      {"score, host drops", GameModeType::ScoreBased, 2, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    MatchHarness h(Resuming(3, 1.0));
    ASSERT_TRUE(h.ReachPlaying("Meadow", k.mode, k.prop)) << h.Errors();
    HarnessClient& next = h.clients[1];
    HarnessClient& other = h.clients[2];
    int wins[3] = {0, 0, 0};
    for (int i = 1; i < 3; ++i) h.clients[i].gm()->onGameWin.Subscribe([&wins, i](int) { ++wins[i]; });
    // Pickups are out before the host goes.
    ASSERT_TRUE(h.RunUntil([&] { return !Pickups(next).empty(); }, 60 * 8)) << h.Errors();
    if (k.mode == GameModeType::ScoreBased) {
      Kill(next, 2, 1);  // counted by the first host
      h.Run(5);
    }
    const int32_t hostCharacter = h.clients[0].character(0)->netView->viewId;
    const float start = next.gm()->startTime;

    if (k.drop) h.hub()->Cut(0, 1000);
    else On(h.clients[0], [&] { h.clients[0].net()->LeaveRoom(); });
    ASSERT_TRUE(h.RunUntil([&] { return next.net()->IsMasterClient(); }, 30)) << h.Errors();

    // The new master takes the pickups that are out as its own and puts out more in time,
    // never more than the spawner's limit at once.
    const size_t limit = static_cast<size_t>(next.engine->Instance<PickupManager>()->maxPickups);
    bool over = false, ownSpawned = false;
    auto watch = [&] {
      const std::vector<int32_t> now = Pickups(next);
      over = over || now.size() > limit;
      for (int32_t id : now) ownSpawned = ownSpawned || id / protocol::kViewIdsPerActor == next.net()->LocalActor();
    };

    if (k.mode == GameModeType::ScoreBased) {
      Kill(next, 2, 1);  // the second kill, counted by the new master: the match is won
      ASSERT_TRUE(h.RunUntil([&] { return next.gm()->gameState == GameState::EndGame; }, 60)) << h.Errors();
    } else {
      // Ends in the first frame after start + limit of the first host's match, on the new master.
      std::optional<float> endedAt;
      ASSERT_TRUE(h.RunUntil([&] {
        watch();
        if (!endedAt && next.gm()->gameState == GameState::EndGame) endedAt = next.engine->Now();
        return endedAt.has_value();
      }, 60 * 20)) << h.Errors();
      EXPECT_GT(*endedAt - start, static_cast<float>(k.prop));
      EXPECT_LE(*endedAt - start, static_cast<float>(k.prop) + 0.05f);
      EXPECT_TRUE(ownSpawned) << "the spawner did not go on";
      EXPECT_FALSE(over);
    }
    h.Run(3);
    for (int i = 1; i < 3; ++i) {
      EXPECT_EQ(h.clients[i].gm()->gameState, GameState::EndGame) << i;
      EXPECT_EQ(wins[i], 1) << i;
      if (k.mode == GameModeType::ScoreBased) EXPECT_EQ(h.clients[i].character(2)->score, 2) << i;
    }
    // The first host's character is off the room for good once its place is gone.
    h.Run(60 * 2);
    EXPECT_FALSE(next.net()->client().ViewOwner(hostCharacter));
    EXPECT_FALSE(other.net()->client().ViewOwner(hostCharacter));
  }
}

TEST(QuietMemberTest, AMemberAwayIsFadedTakesNoHitsKeepsItsScoreAndCatchesUpWhenBack) {
  MatchHarness h(Resuming(3, 5.0));
  ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::ScoreBased, 5)) << h.Errors();
  HarnessClient& host = h.clients[0];
  HarnessClient& away = h.clients[2];
  Kill(host, 2, 0);  // the member about to drop has a kill
  h.Run(5);

  h.hub()->Cut(2, 2.0);
  h.Run(3);
  for (int i = 0; i < 3; ++i) {
    Player* quiet = h.clients[i].character(2);
    ASSERT_TRUE(quiet) << i;
    EXPECT_TRUE(quiet->quiet) << i;  // the one away sees its own character wait too
    EXPECT_FLOAT_EQ(quiet->sr->opacity, Player::kQuietOpacity) << i;
  }
  const int hp = host.character(2)->curHp;
  ASSERT_TRUE(SendHit(host, 0, 2, "Boulder Lob"));
  Kill(host, 1, 0);  // a kill the member away never hears of
  h.Run(10);
  EXPECT_EQ(host.character(2)->curHp, hp);
  EXPECT_EQ(h.clients[1].character(2)->curHp, hp);
  EXPECT_EQ(host.gm()->gameState, GameState::Playing);

  ASSERT_TRUE(h.RunUntil([&] { return !away.net()->Resuming() && !host.character(2)->quiet; }, 60 * 4)) << h.Errors();
  h.Run(5);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(h.clients[i].character(2)->quiet) << i;
    EXPECT_EQ(h.clients[i].character(2)->score, 1) << i;
    EXPECT_EQ(h.clients[i].character(1)->score, 1) << i;  // from the room's count
    EXPECT_EQ(h.clients[i].gm()->gameState, GameState::Playing) << i;
  }
  // Playable again: the match goes on to its end with everyone.
  Kill(host, 2, 0);
  Kill(host, 2, 0);
  Kill(host, 2, 0);
  Kill(host, 2, 0);
  ASSERT_TRUE(h.RunUntilState(GameState::EndGame, 60)) << h.Errors();
  for (auto& c : h.clients) EXPECT_EQ(c.gm()->GetWinningPlayerID(), 2);
}

TEST(QuietMemberTest, BackFromADropEveryClientShowsEachCharacterAsItsOwnerHasIt) {
  MatchHarness h(Resuming(3, 5.0));
  ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::ScoreBased, 5)) << h.Errors();
  HarnessClient& host = h.clients[0];
  HarnessClient& away = h.clients[2];
  // A hit that the member about to drop never heard of (its link had gone before the service
  // saw it go): the others' copies of its character count it, its own does not.
  for (int i : {0, 1}) On(h.clients[i], [&] { h.clients[i].character(2)->TakeDamage(2); });

  h.hub()->Cut(2, 2.0);
  h.Run(3);
  // While it is away, player 1 is hit and takes another spell.
  ASSERT_TRUE(SendHit(host, 0, 1, "Boulder Lob"));
  std::string other;
  On(h.clients[1], [&] {
    Player* p = h.clients[1].character(1);
    for (const SpellRef& s : h.clients[1].engine->Instance<SpellManager>()->spells)
      if (s != p->attack->curSpell->spell) other = s->spellName;
    p->netView->RPC("GiveSpell", CallTarget::All, other);
  });
  h.Run(10);
  ASSERT_NE(away.character(1)->curHp, h.clients[1].character(1)->curHp);

  ASSERT_TRUE(h.RunUntil([&] { return !away.net()->Resuming() && !host.character(2)->quiet; }, 60 * 4)) << h.Errors();
  h.Run(10);
  for (int owner = 0; owner < 3; ++owner) {
    const int id = h.clients[owner].localID();
    const Player* real = h.clients[owner].character(id);
    ASSERT_TRUE(real && real->attack->curSpell);
    const SpellRef& held = real->attack->curSpell->spell;
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("player " + std::to_string(id) + " on client " + std::to_string(i));
      const Player* copy = h.clients[i].character(id);
      ASSERT_TRUE(copy && copy->ui && copy->attack->curSpell);
      EXPECT_EQ(copy->curHp, real->curHp);
      int hearts = 0;
      for (const Ref<Image>& heart : copy->ui->hearts) hearts += heart->shown();
      EXPECT_EQ(hearts, real->curHp);
      EXPECT_EQ(copy->attack->curSpell->spell->spellName, held->spellName);
      EXPECT_EQ(copy->ui->spellIcon->sprite, held->icon);
    }
  }
  EXPECT_EQ(host.character(1)->attack->curSpell->spell->spellName, other);
  EXPECT_EQ(host.character(1)->curHp, 3);
  EXPECT_EQ(host.character(2)->curHp, 5);
}

}  // namespace
}  // namespace rumble::test
