// Every remote call of the catalogue is taken only from the sender it names: a member who may not
// send a call sends it anyway (as a modified client would), and no client changes; the one who may
// send it still can. Three real clients over the in-memory room service, and one forged call over
// a real room server.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "net/remote_calls.h"
#include "spells/pickup.h"
#include "spells/pickup_manager.h"
#include "spells/spell_projectile.h"
#include "player/player_attack.h"
#include "tests/support/match_harness.h"

namespace rumble::test {
namespace {

// Client i is the room's i-th member: its character has roster index i. Client 0 is the host.
constexpr int kHost = 0, kOwner = 1, kStranger = 2;

// What a client shows of the match, coarse enough to stand still while nobody plays.
std::string Snapshot(HarnessClient& c) {
  std::ostringstream out;
  // A load that is only asked for already changes the text, so a forged call that starts a scene
  // change shows before the new scene is up.
  out << c.engine->sceneName() << (c.engine->sceneLoadPending() ? " loading" : "");
  // The start time is here because a second StartGame during play can leave the state at Playing
  // and move only this value.
  if (GameManager* gm = c.gm()) out << " state " << static_cast<int>(gm->gameState) << " start " << gm->startTime;
  if (PlayerManager* pm = c.pm()) {
    for (const NetworkPlayer& e : pm->players) {
      const Player* p = e.player.get();
      if (!p) {
        out << " | gone";
        continue;
      }
      const Vec3 at = p->gameObject().position();
      // The view id shows a rebound roster entry, and hp, state, score and place show the other
      // changes to a character. Places are rounded to tenths: an x of 1.26 prints as 13, and so
      // does 1.31, so tiny settling movements rarely alter the text.
      out << " | view " << p->netView->viewId << " hp " << p->curHp << " state " << static_cast<int>(p->curState)
          << " score " << p->score << " at " << std::lround(at.x * 10) << "," << std::lround(at.y * 10);
      // A cast may leave the held spell the same, so its last cast time is printed too. A
      // character without an attack component or a spell adds nothing here.
      if (p->attack && p->attack->curSpell)
        out << " holds " << p->attack->curSpell->spell->spellName << " cast " << p->attack->curSpell->lastCastTime;
    }
  }
  int pickups = 0, spells = 0;
  for (const auto& obj : c.engine->objects()) {
    // Objects already marked for destruction are left out, so the counts do not depend on when the
    // engine removes them.
    if (obj->destroyRequested()) continue;
    if (obj->GetComponent<Pickup>()) ++pickups;
    if (obj->GetComponent<SpellProjectile>() || obj->name() == "SelfSpell") ++spells;
  }
  out << " | pickups " << pickups << " spells " << spells;
  return out.str();
}

// What one case works on. It only refers to the harness, so it must not outlive it, and each
// catalogue entry gets a new one, which puts pickupView back to 0.
struct World {
  MatchHarness& h;
  HarnessClient& client(int i) { return h.clients[static_cast<size_t>(i)]; }
  // Looked up on the host, whose roster must hold a character with this index, since the pointer
  // is followed unchecked.
  NetView& CharacterView(int id) { return *client(kHost).character(id)->netView; }
  int32_t pickupView = 0;  // set by the cases that make one
};

// One row of the table in Cases(). The rows are filled by position, so a field added or moved here
// shifts every row, and a row that needs no setUp still has to pass an empty one to reach worked.
struct Case {
  const char* call;
  int forger;  // a member who may not send it
  int sender;  // the one who may
  // Through which view (by id, the same on every client), with which arguments, to whom.
  std::function<int32_t(World&)> view;
  std::vector<RpcArg> args;
  // Used for the legitimate call alone; the forged one goes to All whatever stands here.
  RpcTarget legitTarget = RpcTarget::All();
  std::function<void(World&)> setUp = [](World&) {};
  // Whether the legitimate call did its work, on every client.
  std::function<bool(World&)> worked;
};

// Translates the argument values into the kinds the catalogue declares, so the two lists can be
// compared. A type not named in the chain comes out as Bytes, so a new kind of argument needs its
// own branch.
std::vector<CallArg> KindsOf(const std::vector<RpcArg>& args) {
  std::vector<CallArg> kinds;
  for (const RpcArg& a : args) {
    kinds.push_back(std::visit([](const auto& v) {
      using T = std::decay_t<decltype(v)>;
      if constexpr (std::is_same_v<T, int32_t>) return CallArg::Int;
      else if constexpr (std::is_same_v<T, float>) return CallArg::Float;
      else if constexpr (std::is_same_v<T, bool>) return CallArg::Bool;
      else if constexpr (std::is_same_v<T, std::string>) return CallArg::String;
      else if constexpr (std::is_same_v<T, protocol::Vec3>) return CallArg::Vec3;
      else return CallArg::Bytes;
    }, a));
  }
  return kinds;
}

bool OnEvery(World& w, const std::function<bool(HarnessClient&)>& pred) { return w.h.All(pred); }

Bytes HitBy(int attacker, const std::string& spell) { return Serializer::Serialize({spell, attacker, 0, 0}); }

std::vector<Case> Cases() {
  // These helpers return functions instead of ids because the table is built before any match
  // exists; the test calls them once the match is up and setUp has run.
  auto scene = [](int32_t id) { return [id](World&) { return id; }; };
  auto character = [](int id) { return [id](World& w) { return w.CharacterView(id).viewId; }; };
  auto pickup = [](World& w) { return w.pickupView; };
  const protocol::Vec3 aside{3, 2, 0};
  return {
      {"HostStartGame", kStranger, kHost, scene(view_ids::kNetworkManager), {}, RpcTarget::All(), [](World&) {},
       [](World& w) {
         // The match was in Playing before the call, so a client that has no game manager, or one
         // in another state, has left that match.
         return OnEvery(w, [](HarnessClient& c) { return !c.gm() || c.gm()->gameState != GameState::Playing; });
       }},
      {"InitiatePlayers", kStranger, kHost, scene(view_ids::kPlayerManager), {}, RpcTarget::All(), [](World&) {},
       [](World& w) {
         // The characters exist by now, so a repeated call can build nothing; the error it logs is
         // the sign that it was taken.
         return OnEvery(w, [](HarnessClient& c) { return c.engine->log().Contains("already built", LogLevel::Error); });
       }},
      // Entry 1 bound to the character of entry 2 (its view id is put in when the match is up).
      {"SetPlayerObjectData", kStranger, kHost, scene(view_ids::kPlayerManager), {int32_t{1}, int32_t{-1}},
       RpcTarget::All(), [](World&) {},
       [](World& w) {
         // Entry 2 keeps its own view, so after the call entries 1 and 2 share one id.
         const int32_t view2 = w.CharacterView(2).viewId;
         return OnEvery(w, [view2](HarnessClient& c) { return c.character(1)->netView->viewId == view2; });
       }},
      {"AllPlayersSpawned", kStranger, kHost, scene(view_ids::kPlayerManager), {}, RpcTarget::All(), [](World&) {},
       [](World& w) { return OnEvery(w, [](HarnessClient& c) { return c.gm()->gameState == GameState::PreGame; }); }},
      {"StartGame", kStranger, kHost, scene(view_ids::kGameManager), {}, RpcTarget::All(), [](World&) {},
       [](World& w) {
         // The match has been running since ReachStillMatch, so a start time less than a second
         // old marks a new start.
         return OnEvery(w, [](HarnessClient& c) { return c.engine->Now() - c.gm()->startTime < 1.0f; });
       }},
      {"WinGame", kStranger, kHost, scene(view_ids::kGameManager), {int32_t{2}}, RpcTarget::All(), [](World&) {},
       [](World& w) { return OnEvery(w, [](HarnessClient& c) { return c.gm()->gameState == GameState::EndGame; }); }},
      {"Spawn", kStranger, kHost, character(1), {aside}, RpcTarget::All(),
       [](World& w) { for (auto& c : w.h.clients) c.character(1)->curHp = 2; },
       [](World& w) { return OnEvery(w, [](HarnessClient& c) { return c.character(1)->curHp == c.character(1)->maxHp; }); }},
      {"GiveSpell", kStranger, kOwner, character(1), {std::string("Thunderclap")}, RpcTarget::All(),
       [](World& w) {
         // Every copy of character 1 first holds a different spell, so Thunderclap can only come
         // from the call.
         for (auto& c : w.h.clients) {
           On(c, [&] { c.character(1)->attack->GiveSpell(std::string("Ember Dart")); });
         }
       },
       [](World& w) {
         return OnEvery(w, [](HarnessClient& c) { return c.character(1)->attack->curSpell->spell->spellName == "Thunderclap"; });
       }},
      {"CastSpell", kStranger, kOwner, character(1), {false, aside}, RpcTarget::Others(), [](World&) {},
       [](World& w) {
         // The call goes to Others, so the owner's own copy is not asked. Both copies must already
         // hold a spell, as curSpell is followed unchecked.
         return w.client(kHost).character(1)->attack->curSpell->lastCastTime > 0 &&
                w.client(kStranger).character(1)->attack->curSpell->lastCastTime > 0;
       }},
      {"Hit", kStranger, kHost, character(1), {HitBy(0, "Boulder Lob")}, RpcTarget::All(), [](World&) {},
       [](World& w) { return OnEvery(w, [](HarnessClient& c) { return c.character(1)->curHp < c.character(1)->maxHp; }); }},
      {"RemoveStun", kStranger, kOwner, character(1), {}, RpcTarget::All(),
       [](World& w) { On(w.client(kHost), [&] { w.CharacterView(1).RPC("Stun", CallTarget::All, 100.0f); }); },
       [](World& w) { return OnEvery(w, [](HarnessClient& c) { return c.character(1)->curState != PlayerState::Stunned; }); }},
      {"Teleport", kStranger, kOwner, character(1), {aside}, RpcTarget::All(), [](World&) {},
       [aside](World& w) {
         // With aside at x = 3, any x between 2.5 and 3.5 passes, which leaves room for movement
         // in the frames after the call.
         return OnEvery(w, [aside](HarnessClient& c) { return std::fabs(c.character(1)->gameObject().position().x - aside.x) < 0.5f; });
       }},
      {"Die", kStranger, kOwner, character(1), {}, RpcTarget::Others(), [](World&) {},
       [](World& w) {
         return w.client(kHost).character(1)->curState == PlayerState::Dead &&
                w.client(kStranger).character(1)->curState == PlayerState::Dead;
       }},
      // Through the attacker's (2) view, naming the victim (1): only the victim's client may.
      {"KillPlayer", kStranger, kOwner, character(2), {int32_t{1}}, RpcTarget::All(), [](World&) {},
       [](World& w) { return OnEvery(w, [](HarnessClient& c) { return c.character(2)->score == 1; }); }},
      {"CatchUp", kStranger, kOwner, character(1), {int32_t{1}, int32_t{0}, std::string("Ember Dart"), 0.0f},
       RpcTarget::Others(), [](World&) {},
       [](World& w) { return w.client(kHost).character(1)->curHp == 1 && w.client(kStranger).character(1)->curHp == 1; }},
      {"ActivatedByPlayer", kStranger, kHost, pickup, {int32_t{1}, int32_t{0}}, RpcTarget::All(),
       [](World& w) {
         // Health is lowered to 2 on every client first, so that the healing can be seen: worked
         // asks for more than 2.
         for (auto& c : w.h.clients) c.character(1)->curHp = 2;
         HarnessClient& host = w.client(kHost);
         On(host, [&] {
           GameObject* o = host.net()->Instantiate(std::string(PickupManager::kResourcePrefix) + "Health", {0, 30, 0});
           // The id exists only after the pickup is made, so it is kept in World for the view
           // function and for worked.
           w.pickupView = o->GetComponent<NetView>()->viewId;
         });
       },
       [](World& w) {
         // Both effects are needed: the pickup's view is gone and character 1 is healed.
         return OnEvery(w, [&](HarnessClient& c) { return !c.net()->FindView(w.pickupView) && c.character(1)->curHp > 2; });
       }},
  };
}

HarnessOptions Three() {
  HarnessOptions o;
  o.clients = 3;
  return o;
}

// A quiet match: nobody moves, no pickup comes out on its own.
bool ReachStillMatch(MatchHarness& h) {
  if (!h.ReachPlaying("Meadow", GameModeType::ScoreBased, 50)) return false;
  // A pickup coming out between the two snapshots would change the count and look like the work of
  // the forged call.
  On(h.clients[kHost], [] { PickupManager::inst()->nextSpawnTime = 1e9f; });
  h.Run(120);  // everyone lands
  return true;
}

// Walks the catalogue, not the table, so a call added with a restricted sender fails until it has
// a case. Each restricted call is sent twice with the same view and arguments, first by the forger
// and then by the rightful sender, so a refusal can't be put down to a malformed call.
TEST(SenderCheckTest, EveryCallIsTakenOnlyFromTheSenderTheCatalogueNames) {
  const std::vector<Case> cases = Cases();
  for (const CallEntry& entry : calls::All()) {
    SCOPED_TRACE(entry.name);
    const Case* found = nullptr;
    for (const Case& c : cases)
      if (std::string(c.call) == entry.name) found = &c;
    if (entry.sender == CallSender::Anyone) {
      EXPECT_EQ(found, nullptr) << "anyone may send it: nobody can forge it";
      continue;
    }
    // A failed ASSERT leaves the whole test, so the entries after this one are not tried.
    ASSERT_NE(found, nullptr) << "every call a member may be refused has a case here";
    const Case& c = *found;
    ASSERT_EQ(KindsOf(c.args), entry.args) << "the forged call is of the declared types";
    std::vector<RpcArg> args = c.args;

    // A new match for each entry, because a legitimate call such as WinGame leaves the match unfit
    // for the next case.
    MatchHarness h(Three());
    ASSERT_TRUE(ReachStillMatch(h)) << h.Errors();
    World w{h};
    c.setUp(w);
    // Gives what setUp sent or created time to reach the other clients before the snapshots are
    // taken.
    h.Run(10);
    const int32_t viewId = c.view(w);
    // An int32 of -1 in a row means the view id of character 2. The copy in args is changed, so
    // the table keeps its -1.
    for (RpcArg& a : args)
      if (a == RpcArg{int32_t{-1}}) a = w.CharacterView(2).viewId;
    std::vector<std::string> before;
    std::vector<uint64_t> refused;
    for (auto& client : h.clients) {
      before.push_back(Snapshot(client));
      refused.push_back(client.net()->refusedCalls());
    }

    HarnessClient& forger = w.client(c.forger);
    // Sent by name straight through the view. All includes the forger, so its own client has to
    // refuse the call as well.
    On(forger, [&] { forger.net()->FindView(viewId)->Send(c.call, RpcTarget::All(), args); });
    h.Run(10);
    for (size_t i = 0; i < h.clients.size(); ++i) {
      EXPECT_EQ(Snapshot(h.clients[i]), before[i]) << "client " << i;
      // An unchanged snapshot would also result from a call that got lost; exactly one more
      // refusal shows that it arrived and was turned down.
      EXPECT_EQ(h.clients[i].net()->refusedCalls(), refused[i] + 1) << "client " << i;
      EXPECT_TRUE(h.clients[i].engine->log().Contains(
          "Refused the call '" + std::string(c.call) + "' from actor " + std::to_string(forger.net()->LocalActor())))
          << "client " << i;
    }

    HarnessClient& sender = w.client(c.sender);
    On(sender, [&] { sender.net()->FindView(viewId)->Send(c.call, c.legitTarget, args); });
    h.Run(10);
    EXPECT_TRUE(c.worked(w)) << h.Errors();
  }
}

TEST(SenderCheckTest, AGuestsWinOverARealRoomServerEndsNothing) {
  HarnessOptions o = Three();
  o.overEnet = true;
  MatchHarness h(o);
  ASSERT_TRUE(h.serverUp());
  ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::ScoreBased, 50)) << h.Errors();
  HarnessClient& guest = h.clients[kStranger];
  On(guest, [&] { calls::WinGame.Send(*guest.net()->FindView(view_ids::kGameManager), CallTarget::All, 2); });
  // Over a real connection the arrival time is not fixed, so this waits for both other clients to
  // count the refusal, up to a limit of 600.
  ASSERT_TRUE(h.RunUntil([&] { return h.clients[kHost].net()->refusedCalls() == 1 && h.clients[kOwner].net()->refusedCalls() == 1; }, 600))
      << h.Errors();
  // Leaves time for a late effect to show before the states are read.
  h.Run(30);
  for (auto& c : h.clients) EXPECT_EQ(c.gm()->gameState, GameState::Playing);
  EXPECT_TRUE(h.clients[kHost].engine->log().Contains("Refused the call 'WinGame' from actor " +
                                                      std::to_string(guest.net()->LocalActor()) + ", who is not the host"));
}

}  // namespace
}  // namespace rumble::test
