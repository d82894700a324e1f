// Pickups and their spawner: the bobbing motion on a bare engine, and on real
// clients over the in-memory room service the host's word, the effects, the
// cap on pickups out at once and the lifetime of pickups nobody takes.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/physics/physics.h"
#include "spells/pickup.h"
#include "spells/pickup_manager.h"
#include "player/player_attack.h"
#include "spells/spell_manager.h"
#include "tests/support/match_harness.h"
#include "tests/support/match_managers.h"
#include "tests/support/test_engine.h"

namespace rumble::test {
namespace {

TEST(PickupBobTest, RisesFirstThenSwingsOnceASecondAroundWhereItAppeared) {
  TempDir dir;
  Engine engine(ConfigIn(dir));
  Engine::Scope scope(engine);
  Pickup* made = nullptr;
  AddMatchManagers(engine, [&](MatchManagers& m) {
    GameObject& o = engine.CreateObject("Pickup");
    o.SetPosition({2, 1, 0});
    o.AddComponent<NetView>();
    made = &o.AddComponent<Pickup>();
    m.spawner.Equip(*made);
  });
  Pickup& pickup = *made;
  GameObject& o = pickup.gameObject();
  pickup.bobSpeed = 2;
  pickup.bobHeight = 1;
  const float dt = 1.0f / 100;
  engine.Step(dt);  // its first frame turns it toward the upper turning point
  EXPECT_FLOAT_EQ(o.position().y, 1.0f);
  for (int i = 0; i < 25; ++i) engine.Step(dt);
  EXPECT_NEAR(o.position().y, 1.5f, 1e-4f);  // 0.5 up in its first 0.25 s
  float low = 10, high = -10;
  std::vector<float> ys;
  for (int i = 0; i < 200; ++i) {
    engine.Step(dt);
    low = std::min(low, o.position().y);
    high = std::max(high, o.position().y);
    ys.push_back(o.position().y);
  }
  EXPECT_NEAR(low, 0.5f, 1e-3f);
  EXPECT_NEAR(high, 1.5f, 1e-3f);
  // One full swing per second: a second later it stands where it stood.
  EXPECT_NEAR(ys[150], ys[50], 2e-3f);
  EXPECT_FLOAT_EQ(o.position().x, 2.0f);
}

TEST(PickupBobTest, APickupMadeWhereNoMatchRunsRemovesItself) {
  // A member's networked creation can name a pickup while the others are in the menu.
  TempDir dir;
  Engine engine(ConfigIn(dir));
  Engine::Scope scope(engine);
  GameObject& o = engine.CreateObject("Pickups/Health");
  o.AddComponent<NetView>();
  o.AddComponent<Pickup>();
  engine.Step(1.0f / 60);
  EXPECT_EQ(engine.Find("Pickups/Health"), nullptr);
  EXPECT_TRUE(engine.log().Contains("made outside a match", LogLevel::Error));
}

class PickupMatchTest : public ::testing::Test {
 protected:
  static HarnessOptions Options() {
    HarnessOptions o;
    o.clients = 3;
    return o;
  }
  void SetUp() override {
    ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::TimeBased, 600)) << h.Errors();
    // The tests spawn by hand; the scene's spawner waits.
    for (auto& c : h.clients) {
      test::On(c, [&] { PickupManager::inst()->nextSpawnTime = 1e9f; });
    }
  }
  // The host makes a pickup far from every character; its view id on every client.
  int32_t Make(const std::string& name) {
    int32_t id = 0;
    test::On(h.clients[0], [&] {
      GameObject* o = h.clients[0].net()->Instantiate(std::string(PickupManager::kResourcePrefix) + name, {0, 30, 0});
      id = o->GetComponent<NetView>()->viewId;
    });
    h.Run(5);
    return id;
  }
  // The host's spawner, set to make one pickup a second from now on, up to max.
  PickupManager* SpawnEverySecond(int max) {
    HarnessClient& host = h.clients[0];
    PickupManager* spawner = host.engine->Instance<PickupManager>();
    test::On(host, [&] {
      spawner->maxPickups = max;
      spawner->minSpawnTime = spawner->maxSpawnTime = 1;
      spawner->nextSpawnTime = host.engine->Now();
    });
    return spawner;
  }
  static int CountAll(HarnessClient& c) { return static_cast<int>(c.engine->FindAllWithTag("Pickup").size()); }
  Pickup* PickupOf(int client, int32_t view) {
    NetView* v = h.clients[static_cast<size_t>(client)].net()->FindView(view);
    return v ? v->GetComponent<Pickup>() : nullptr;
  }
  bool GoneEverywhere(int32_t view) {
    return h.All([view](HarnessClient& c) { return c.net()->FindView(view) == nullptr; });
  }
  // A character touches the pickup on one client's physics.
  void Touch(int client, int32_t view, int character) {
    HarnessClient& c = h.clients[static_cast<size_t>(client)];
    test::On(c, [&] {
      Pickup* p = PickupOf(client, view);
      ASSERT_NE(p, nullptr);
      p->OnTriggerEnter(*c.character(character)->GetComponent<BoxCollider>());
    });
  }
  SpellRef Held(int client, int character) {
    PlayerAttack* a = h.clients[static_cast<size_t>(client)].character(character)->attack;
    return a->curSpell ? a->curSpell->spell : nullptr;
  }

  MatchHarness h{Options()};
};

TEST_F(PickupMatchTest, OnlyTheHostsWordHandsAPickupOutAndThenOnEveryClient) {
  for (auto& c : h.clients) c.character(1)->curHp = 2;
  const int32_t view = Make("Health");
  ASSERT_TRUE(h.All([&](HarnessClient& c) { return c.net()->FindView(view) != nullptr; }));
  // The toucher's own client is not the host: nothing is sent.
  Touch(1, view, 1);
  h.Run(10);
  EXPECT_FALSE(GoneEverywhere(view));
  for (auto& c : h.clients) EXPECT_EQ(c.character(1)->curHp, 2);
  // A client that is not the host cannot hand it out either.
  test::On(h.clients[1], [&] { PickupOf(1, view)->netView->RPC("ActivatedByPlayer", CallTarget::Others, 1, 0); });
  h.Run(10);
  for (auto& c : h.clients) EXPECT_EQ(c.character(1)->curHp, 2);
  EXPECT_TRUE(h.clients[0].engine->log().Contains("not the host", LogLevel::Error));
  // The host's copy of the touch decides.
  Touch(0, view, 1);
  h.Run(10);
  EXPECT_TRUE(GoneEverywhere(view));
  for (auto& c : h.clients) EXPECT_EQ(c.character(1)->curHp, 4);
}

TEST_F(PickupMatchTest, AHealthPickupAtFullHealthIsTakenAll) {
  const int32_t view = Make("Health");
  Touch(0, view, 2);
  h.Run(10);
  EXPECT_TRUE(GoneEverywhere(view));
  for (auto& c : h.clients) EXPECT_EQ(c.character(2)->curHp, c.character(2)->maxHp);
}

TEST_F(PickupMatchTest, SpellPickupsRandomNeverTheHeldOneFixedEvenIfHeld) {
  for (int round = 0; round < 6; ++round) {
    const SpellRef before = Held(0, 1);
    const int32_t view = Make("RandomSpell");
    Touch(0, view, 1);
    h.Run(5);
    for (auto& c : h.clients) {
      ASSERT_TRUE(Held(static_cast<int>(&c - &h.clients[0]), 1));
      EXPECT_EQ(Held(static_cast<int>(&c - &h.clients[0]), 1)->spellName, Held(0, 1)->spellName);
    }
    EXPECT_NE(Held(0, 1), before);
  }
  // The fixed pickup's spell, handed to a character that holds it mid-cooldown: ready at once.
  int32_t view = Make("Spell");
  const int fixed = PickupOf(0, view)->spellToGive;
  Touch(0, view, 1);
  h.Run(5);
  test::On(h.clients[1], [&] { h.clients[1].character(1)->attack->CastSpell(true, {}); });
  h.Run(5);
  test::On(h.clients[1], [&] { EXPECT_FALSE(h.clients[1].character(1)->attack->curSpell->CanCast()); });
  view = Make("Spell");
  Touch(0, view, 1);
  h.Run(5);
  for (auto& c : h.clients) {
    test::On(c, [&] {
      EXPECT_EQ(Held(static_cast<int>(&c - &h.clients[0]), 1), SpellManager::inst()->spells[static_cast<size_t>(fixed)]);
      EXPECT_TRUE(c.character(1)->attack->curSpell->CanCast());
    });
  }
}

TEST_F(PickupMatchTest, TheSpawnerKeepsAtMostMaxPickupsOut) {
  HarnessClient& host = h.clients[0];
  PickupManager* spawner = SpawnEverySecond(3);
  h.Run(60 * 5 + 30);  // five due spawns: three made, two skipped
  EXPECT_EQ(spawner->PickupCount(), 3);
  for (auto& c : h.clients) EXPECT_EQ(CountAll(c), 3);
  // The next one is scheduled all the same, a second after the last due time.
  EXPECT_NEAR(spawner->nextSpawnTime - host.engine->Now(), 0.5f, 0.51f);
  // Once one is collected, the next due spawn makes one.
  const int32_t view = host.engine->FindAllWithTag("Pickup").front()->GetComponent<NetView>()->viewId;
  Touch(0, view, 2);
  h.Run(5);
  EXPECT_EQ(spawner->PickupCount(), 2);
  h.Run(65);
  EXPECT_EQ(spawner->PickupCount(), 3);
  for (auto& c : h.clients) EXPECT_EQ(CountAll(c), 3);
  // Only the host spawns; the others' spawners hold none of their own.
  for (size_t i = 1; i < h.clients.size(); ++i) EXPECT_EQ(h.clients[i].engine->Instance<PickupManager>()->PickupCount(), 0);
}

TEST_F(PickupMatchTest, UntakenPickupsGoAfterTheirLifetimeAndTheSpawnerFillsTheirPlaces) {
  HarnessClient& host = h.clients[0];
  PickupManager* spawner = SpawnEverySecond(3);
  h.Run(60 * 3 + 30);  // the cap is full within these 3.5 s
  // Every client's copies of them (view ids are used again once free).
  std::vector<Ref<GameObject>> first;
  for (auto& c : h.clients) {
    for (GameObject* o : c.engine->FindAllWithTag("Pickup")) first.push_back(o->ref());
  }
  ASSERT_EQ(first.size(), 3 * h.clients.size());
  // A match of people keeps pickups until someone takes them; bot matches give them a
  // lifetime, which only the host's copies act on.
  const float lifetime = 10.0f;
  for (GameObject* o : host.engine->FindAllWithTag("Pickup")) {
    EXPECT_EQ(o->GetComponent<Pickup>()->lifetime, 0.0f);
    o->GetComponent<Pickup>()->lifetime = lifetime;
  }
  // Nobody takes them: they stay out until their time is up...
  h.Run(static_cast<int>((lifetime - 4) * 60));
  for (const Ref<GameObject>& p : first) EXPECT_TRUE(p.get());
  // ...then leave every client, and new ones take their places.
  h.Run(static_cast<int>(4.5f * 60));
  for (const Ref<GameObject>& p : first) EXPECT_FALSE(p.get());
  EXPECT_EQ(spawner->PickupCount(), 3);
  for (auto& c : h.clients) EXPECT_EQ(CountAll(c), 3);
}

}  // namespace
}  // namespace rumble::test
