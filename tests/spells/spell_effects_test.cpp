// Projectiles, self-cast spells and casting on real clients over the in-memory
// room service: where projectiles end and what they report, the nearby ranges,
// the order of stuns and hits, every teleport's choice, and facing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "maps/map_loader.h"
#include "platform/physics/physics.h"
#include "platform/render/sprite.h"
#include "player/player_move.h"
#include "spells/hit_record.h"
#include "player/player_attack.h"
#include "spells/spell_projectile.h"
#include "spells/spell_self.h"
#include "tests/support/match_harness.h"

namespace rumble::test {
namespace {

// Records, in arrival order, the calls that reach the characters of one client.
class CallRecorder : public Component {
 public:
  std::vector<std::string>* calls = nullptr;
  std::vector<SpellHitData>* hits = nullptr;
  int id = 0;
  void Start() override {
    NetView* view = GetComponent<NetView>();
    view->RegisterRpc("Stun", this, &CallRecorder::Stun);
    view->RegisterRpc("Hit", this, &CallRecorder::Hit);
    view->RegisterRpc("Teleport", this, &CallRecorder::Teleport);
  }
  void Stun(float) { calls->push_back("Stun " + std::to_string(id)); }
  void Hit(Bytes bytes) {
    calls->push_back("Hit " + std::to_string(id));
    if (auto record = Serializer::Deserialize(bytes)) hits->push_back(*record);
  }
  void Teleport(Vec3) { calls->push_back("Teleport " + std::to_string(id)); }
};

// On Meadow the floor's top is at y -4 from x -11 to 11, with nothing above it
// for two rows: characters standing there share one line of fire.
constexpr float kFloorY = -3.4f;

class SpellMatchTest : public ::testing::Test {
 protected:
  static HarnessOptions Options() {
    HarnessOptions o;
    o.clients = 4;
    return o;
  }
  void SetUp() override {
    ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::TimeBased, 600)) << h.Errors();
  }

  SpellRef Spell(int client, const std::string& name) {
    SpellRef s;
    On(h.clients[static_cast<size_t>(client)], [&] { s = SpellManager::inst()->GetSpell(name); });
    EXPECT_TRUE(s) << name;
    return s;
  }
  // Places each character on its owner's client and lets the copies catch up.
  void Place(const std::vector<Vec3>& at) {
    for (size_t i = 0; i < at.size(); ++i) {
      On(h.clients[i], [&] {
        Player* p = h.clients[i].character(static_cast<int>(i));
        p->gameObject().SetPosition(at[i]);
        p->rig->SetVelocity({0, 0});
      });
    }
    h.Run(40);
  }
  // The same positions written straight into one client's copies, for choices
  // made at once on that client.
  void PlaceOn(int client, const std::vector<Vec3>& at) {
    HarnessClient& c = h.clients[static_cast<size_t>(client)];
    for (size_t i = 0; i < at.size(); ++i) c.character(static_cast<int>(i))->gameObject().SetPosition(at[i]);
  }
  void Face(int id, float f) {
    On(h.clients[static_cast<size_t>(id)], [&] { h.clients[static_cast<size_t>(id)].character(id)->gameObject().SetLocalScale({f, 1, 1}); });
    h.Run(10);
  }
  // The owner casts `name` as its attack input would.
  // The owner is handed `name` (on every client, as the game does) and casts it
  // as its attack input would.
  void Give(int id, const std::string& name) {
    On(h.clients[static_cast<size_t>(id)], [&] {
      h.clients[static_cast<size_t>(id)].character(id)->netView->RPC("GiveSpell", CallTarget::All, name);
    });
    h.Run(3);
  }
  void Cast(int id, const std::string& name) {
    Give(id, name);
    CastNow(id);
  }
  void CastNow(int id) {
    On(h.clients[static_cast<size_t>(id)], [&] {
      PlayerAttack* attack = h.clients[static_cast<size_t>(id)].character(id)->attack;
      attack->CastSpell(true, attack->SpawnPosition());
    });
  }
  static std::vector<SpellProjectile*> Projectiles(HarnessClient& c) {
    std::vector<SpellProjectile*> out;
    for (const auto& o : c.engine->objects()) {
      if (auto* p = o->GetComponent<SpellProjectile>(); p && !o->destroyRequested()) out.push_back(p);
    }
    return out;
  }
  static int CountSprite(HarnessClient& c, const std::string& sprite) {
    int n = 0;
    for (const auto& o : c.engine->objects()) {
      if (auto* sr = o->GetComponent<SpriteRenderer>(); sr && sr->sprite == sprite && !o->destroyRequested()) ++n;
    }
    return n;
  }
  void Record(int client) {
    HarnessClient& c = h.clients[static_cast<size_t>(client)];
    for (int id = 0; id < 4; ++id) {
      auto& rec = c.character(id)->gameObject().AddComponent<CallRecorder>();
      rec.calls = &calls;
      rec.hits = &hits;
      rec.id = id;
    }
    h.Run(1);
  }
  int Hp(int client, int id) { return h.clients[static_cast<size_t>(client)].character(id)->curHp; }

  MatchHarness h{Options()};
  std::vector<std::string> calls;
  std::vector<SpellHitData> hits;
};

TEST_F(SpellMatchTest, ProjectilesFlyTheWayTheCasterFacesOnEveryClient) {
  Place({{-4, kFloorY, 0}, {4, kFloorY, 0}, {-9, kFloorY, 0}, {9, kFloorY, 0}});
  for (float f : {-1.0f, 1.0f}) {
    Face(0, f);
    Cast(0, "Ghost Lance");
    h.Run(1);
    for (auto& c : h.clients) {
      std::vector<SpellProjectile*> flying = Projectiles(c);
      ASSERT_EQ(flying.size(), 1u) << "facing " << f;
      EXPECT_EQ(flying[0]->isMine, &c == &h.clients[0]);
      EXPECT_EQ(flying[0]->casterID, 0);
      EXPECT_FLOAT_EQ(flying[0]->gameObject().localScale().x, f);
      EXPECT_FLOAT_EQ(flying[0]->rig->velocity().x, 12.0f * f);
    }
    h.Run(80);  // each ends at a character or flies on; the next starts clean
    for (auto& c : h.clients) for (SpellProjectile* p : Projectiles(c)) c.engine->Destroy(&p->gameObject());
    h.Run(1);
  }
}

TEST_F(SpellMatchTest, TheAttackKeyCastsUnderTheOwnersCooldownAndCopiesCastWhatIsRelayed) {
  Place({{-4, kFloorY + 6, 0}, {4, kFloorY, 0}, {-9, kFloorY, 0}, {9, kFloorY, 0}});
  Give(1, "Ember Dart");  // 0.6 s cooldown
  HarnessClient& owner = h.clients[1];
  auto press = [&] {
    owner.keys->SetKey(Key::Space, true);
    h.Step();
    owner.keys->SetKey(Key::Space, false);
    h.Step();
  };
  auto castsSeen = [&](HarnessClient& c) { return static_cast<int>(Projectiles(c).size()); };
  // The receiver's copy is switched off and mid-cooldown: relayed casts run all the same.
  HarnessClient& receiver = h.clients[2];
  receiver.character(1)->attack->canAttack = false;
  press();
  for (auto& c : h.clients) EXPECT_EQ(castsSeen(c), 1);
  press();  // within the cooldown: nothing, anywhere
  for (auto& c : h.clients) EXPECT_EQ(castsSeen(c), 1);
  h.Run(40);
  receiver.character(1)->attack->curSpell->lastCastTime = receiver.engine->Now();
  const int before = castsSeen(receiver);
  press();
  EXPECT_EQ(castsSeen(owner), castsSeen(h.clients[0]));
  EXPECT_EQ(castsSeen(receiver), before + 1);
  // Stunned, the owner's key casts nothing.
  h.Run(40);
  test::On(owner, [&] { owner.character(1)->Stun(5); });
  const int stunnedBefore = castsSeen(h.clients[0]);
  press();
  h.Run(2);
  EXPECT_LE(castsSeen(h.clients[0]), stunnedBefore);
}

TEST_F(SpellMatchTest, AHitIsReportedOnceByTheCastersClientWithTheDirectionToTheProjectile) {
  Place({{-4, kFloorY, 0}, {3, kFloorY, 0}, {-9, kFloorY, 0}, {9, kFloorY, 0}});
  Face(0, 1);
  Record(2);  // a bystander sees every call
  Cast(0, "Frost Shard");
  ASSERT_TRUE(h.RunUntil([&] { return h.All([](HarnessClient& c) { return Projectiles(c).empty(); }); }, 120));
  h.Run(10);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(*hits[0].spellName, "Frost Shard");
  EXPECT_EQ(hits[0].attackerID, 0);
  // It came from the victim's left.
  EXPECT_LT(hits[0].hitDirX, -0.9f);
  EXPECT_NEAR(hits[0].hitDirY, 0, 0.4f);
  for (auto& c : h.clients) {
    EXPECT_EQ(c.character(1)->curHp, 4);
    EXPECT_EQ(c.character(1)->curAttacker.get(), c.character(0));
    // Every client leaves its own remains where its copy ended (1.5 s), and one at the victim.
    EXPECT_EQ(CountSprite(c, "remains_ice"), 2);
  }
  h.Run(100);
  for (auto& c : h.clients) EXPECT_EQ(CountSprite(c, "remains_ice"), 1) << "the one where the projectile ended goes after 1.5 s";
}

TEST_F(SpellMatchTest, WhereProjectilesEnd) {
  struct Case {
    const char* spell;
    bool wallInTheWay;
    bool decorationInTheWay;
    bool victimHit;
  };
  const Case cases[] = {
      {"Ember Dart", true, false, false},   // stopped by a tile
      {"Ghost Lance", true, false, true},   // goes through tiles to the character
      {"Ember Dart", false, true, true},    // other tags change nothing
  };
  Place({{-4, kFloorY, 0}, {4, kFloorY, 0}, {-9, kFloorY, 0}, {9, kFloorY, 0}});
  Face(0, 1);
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.spell);
    std::vector<GameObject*> placed;
    for (auto& c : h.clients) {
      On(c, [&] {
        if (tc.wallInTheWay) placed.push_back(c.engine->Instantiate("Stone", {0, kFloorY, 0}));
        if (tc.decorationInTheWay) {
          GameObject& d = c.engine->CreateObject("Bush");
          d.SetPosition({0, kFloorY, 0});
          d.AddComponent<BoxCollider>();
          placed.push_back(&d);
        }
      });
    }
    h.Run(2);
    const int before = Hp(0, 1);
    Cast(0, tc.spell);
    ASSERT_TRUE(h.RunUntil([&] { return h.All([](HarnessClient& c) { return Projectiles(c).empty(); }); }, 120));
    h.Run(10);
    for (auto& c : h.clients) EXPECT_EQ(c.character(1)->curHp, tc.victimHit ? before - 1 : before);
    for (auto& c : h.clients) On(c, [&] { for (GameObject* o : placed) if (&o->engine() == c.engine.get()) c.engine->Destroy(o); });
    h.Run(2);
  }
}

TEST_F(SpellMatchTest, AProjectileEndsAtItsOwnCasterAndATimedOutOneLeavesNothing) {
  Place({{-4, kFloorY, 0}, {4, kFloorY, 0}, {-9, kFloorY, 0}, {9, kFloorY, 0}});
  HarnessClient& caster = h.clients[0];
  SpellRef shard = Spell(0, "Frost Shard");
  On(caster, [&] {
    // Thrown back at its own caster from the right.
    GameObject* o = caster.engine->Instantiate(shard->projectileTemplate, {-2, kFloorY, 0});
    o->GetComponent<SpellProjectile>()->Initiate(SpellProjectileData(0, true, shard, {-10, 0}));
  });
  h.Run(30);
  EXPECT_TRUE(Projectiles(caster).empty());
  for (auto& c : h.clients) EXPECT_EQ(c.character(0)->curHp, c.character(0)->maxHp);
  EXPECT_EQ(CountSprite(caster, "remains_ice"), 1);  // it ended there, so its remains are left
  h.Run(100);

  // High above the map it touches nothing: after 10 s it goes, leaving no remains.
  On(caster, [&] {
    GameObject* o = caster.engine->Instantiate(shard->projectileTemplate, {-20, 40, 0});
    o->GetComponent<SpellProjectile>()->Initiate(SpellProjectileData(0, true, shard, {4, 0}));
  });
  h.Run(590);
  EXPECT_EQ(Projectiles(caster).size(), 1u);
  h.Run(15);
  EXPECT_TRUE(Projectiles(caster).empty());
  EXPECT_EQ(CountSprite(caster, "remains_ice"), 0);
}

TEST_F(SpellMatchTest, TheSineWavePathReplacesTheVerticalSpeed) {
  auto wave = std::make_shared<SpellData>(*Spell(0, "Wisp Wave"));
  wave->projectileVelocityAffectorIntensity = 0;
  wave->projectileDrop = 0.5f;
  HarnessClient& c = h.clients[0];
  SpellProjectile* p = nullptr;
  On(c, [&] {
    GameObject* o = c.engine->Instantiate(wave->projectileTemplate, {0, 40, 0});
    p = o->GetComponent<SpellProjectile>();
    p->Initiate(SpellProjectileData(0, true, wave, {5, 0}));
  });
  for (int i = 0; i < 5; ++i) {
    c.engine->Step(1.0f / 60);
    EXPECT_FLOAT_EQ(p->rig->velocity().y, -0.5f);
    EXPECT_FLOAT_EQ(p->rig->velocity().x, 5.0f);
  }
}

TEST_F(SpellMatchTest, NearbyRangesAreInclusiveAndNeverHoldTheCaster) {
  HarnessClient& c = h.clients[0];
  On(c, [&] {
    PlaceOn(0, {{0, 0, 0}, {3, 0, 0}, {0, 3.001f, 0}, {0, 0, 0}});
    GameObject& o = c.engine->CreateObject("SelfSpell");
    auto& self = o.AddComponent<SpellSelf>();
    self.casterID = 0;
    std::vector<Player*> in = self.GetNearbyPlayers(3.0f);
    ASSERT_EQ(in.size(), 2u);  // exactly at the range, and on the caster's own spot
    EXPECT_EQ(in[0], c.character(1));
    EXPECT_EQ(in[1], c.character(3));
    for (Player* p : self.GetNearbyPlayers(1000.0f)) EXPECT_NE(p, c.character(0));
    c.engine->Destroy(&o);
  });
}

TEST_F(SpellMatchTest, StunsGoOutBeforeHitsAndEachRangeCoversItsOwn) {
  Record(0);
  // Thunderclap: damage within 3, stun within 4.5.
  Give(0, "Thunderclap");
  On(h.clients[0], [&] { PlaceOn(0, {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}, {6, 0, 0}}); });
  CastNow(0);
  const std::vector<std::string> expected = {"Stun 1", "Stun 2", "Hit 1"};
  EXPECT_EQ(calls, expected);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].hitDirX, 0);
  EXPECT_EQ(hits[0].hitDirY, 0);
}

TEST_F(SpellMatchTest, EachTeleportChoosesItsTarget) {
  HarnessClient& c = h.clients[0];
  On(c, [&] {
    MapLoader* map = MapLoader::inst();
    GameObject& o = c.engine->CreateObject("SelfSpell");
    auto& self = o.AddComponent<SpellSelf>();
    self.casterID = 0;
    // Others at distances 3, 1 and 1: the first of the two nearest, the furthest.
    PlaceOn(0, {{0, 0, 0}, {3, 0, 0}, {0, 1, 0}, {-1, 0, 0}});
    EXPECT_TRUE(SamePosition(self.ChooseTeleportTarget(SpellTeleportType::NearestPlayer), {0, 1, 0}));
    EXPECT_TRUE(SamePosition(self.ChooseTeleportTarget(SpellTeleportType::FurthestPlayer), {3, 0, 0}));
    for (int i = 0; i < 20; ++i) {
      const Vec3 t = self.ChooseTeleportTarget(SpellTeleportType::RandomPlayer);
      EXPECT_TRUE(SamePosition(t, {3, 0, 0}) || SamePosition(t, {0, 1, 0}) || SamePosition(t, {-1, 0, 0}));
    }
    // Everyone on the caster's spot: no furthest player.
    PlaceOn(0, {{2, 2, 0}, {2, 2, 0}, {2, 2, 0}, {2, 2, 0}});
    EXPECT_TRUE(SamePosition(self.ChooseTeleportTarget(SpellTeleportType::FurthestPlayer), {0, 0, 0}));
    // The highest surface position, the first of equal ones; only heights above 0 count.
    const std::vector<Vec3>& surface = map->GetSurfacePositions();
    ASSERT_FALSE(surface.empty());
    for (int i = 0; i < 10; ++i) {
      const Vec3 t = self.ChooseTeleportTarget(SpellTeleportType::RandomPosition);
      EXPECT_NE(std::find_if(surface.begin(), surface.end(), [&](Vec3 s) { return SamePosition(s, t); }), surface.end());
    }
    map->surfacePositions = {{1, 2, 0}, {-3, 5, 0}, {4, 5, 0}, {0, 1, 0}};
    EXPECT_TRUE(SamePosition(self.ChooseTeleportTarget(SpellTeleportType::TopOfMap), {-3, 5, 0}));
    map->surfacePositions = {{1, 0, 0}, {-3, -5, 0}};
    EXPECT_TRUE(SamePosition(self.ChooseTeleportTarget(SpellTeleportType::TopOfMap), {0, 0, 0}));
    c.engine->Destroy(&o);
  });
}

TEST_F(SpellMatchTest, ATeleportMovesTheCasterOnEveryClientAndNoTargetSendsNothing) {
  Place({{-4, kFloorY, 0}, {4, kFloorY, 0}, {-9, kFloorY, 0}, {9, kFloorY, 0}});
  Record(1);
  // Pounce: onto the nearest player, character 0 of the four.
  Cast(0, "Pounce");
  h.Run(40);
  ASSERT_EQ(calls, std::vector<std::string>{"Teleport 0"});
  for (auto& c : h.clients) EXPECT_NEAR((c.character(0)->gameObject().position() - Vec3{-9, kFloorY, 0}).Length(), 0, 0.6f);
  // With everyone on the caster's spot a furthest-player teleport finds nobody.
  calls.clear();
  Give(0, "Long Stride");
  On(h.clients[0], [&] { PlaceOn(0, {{2, 2, 0}, {2, 2, 0}, {2, 2, 0}, {2, 2, 0}}); });
  CastNow(0);
  h.Run(20);
  EXPECT_TRUE(calls.empty());
}

TEST_F(SpellMatchTest, ARelayedSelfCastHealsAndLeavesItsObjectButSendsNothing) {
  Record(2);
  for (auto& c : h.clients) c.character(0)->curHp = 2;
  Cast(0, "Mending Bloom");
  h.Run(10);
  EXPECT_TRUE(calls.empty());  // neither stuns, hits nor teleports
  for (auto& c : h.clients) {
    EXPECT_EQ(c.character(0)->curHp, 3);
    EXPECT_EQ(CountSprite(c, "remains_bloom"), 1);
  }
  h.Run(60);
  for (auto& c : h.clients) EXPECT_EQ(CountSprite(c, "remains_bloom"), 0);
}

TEST_F(SpellMatchTest, AStunThatReachesADeadCharacterIsDropped) {
  HarnessClient& owner = h.clients[1];
  On(owner, [&] { owner.character(1)->Die(); });
  h.Run(5);
  On(h.clients[0], [&] { h.clients[0].character(1)->netView->RPC("Stun", CallTarget::All, 5.0f); });
  h.Run(5);
  for (auto& c : h.clients) EXPECT_EQ(c.character(1)->curState, PlayerState::Dead);
  // It still respawns after its dead time.
  ASSERT_TRUE(h.RunUntil([&] { return owner.character(1)->curState != PlayerState::Dead; }, 200));
}

// Every teleport that aims at a player, on every shipped map, in a room of four: one opponent
// dead (parked far above the map), one whose link is down (faded, waiting where it stood) and
// one alive. Each teleport goes to the living one; with it dead too there is nobody to aim at,
// no "Teleport" goes out and the caster stays where it is. Never off the map.
TEST(SpellAimTest, TeleportsAimOnlyAtTheLivingAndKeepTheCasterOnEveryMap) {
  const char* maps[] = {"Meadow", "Sinkholes", "Spire"};
  const char* spells[] = {"Long Stride", "Pounce", "Phantom Swap"};
  for (const char* map : maps) {
    SCOPED_TRACE(map);
    HarnessOptions o;
    o.clients = 4;
    o.serverOptions.resumeSeconds = 60;
    MatchHarness h(o);
    ASSERT_TRUE(h.ReachPlaying(map, GameModeType::TimeBased, 600)) << h.Errors();
    HarnessClient& caster = h.clients[0];
    std::vector<Vec3> spawns, surface;
    float killHeight = 0;
    On(caster, [&] {
      spawns = caster.gm()->spawnPoints;
      surface = MapLoader::inst()->GetSurfacePositions();
      killHeight = caster.gm()->minYKillPos;
    });
    ASSERT_GE(spawns.size(), 4u);
    float top = killHeight, left = 1e9f, right = -1e9f;
    for (const Vec3& s : surface) top = std::max(top, s.y), left = std::min(left, s.x), right = std::max(right, s.x);
    auto onTheMap = [&](Vec3 p) { return p.y > killHeight && p.y <= top + 1 && p.x >= left - 1 && p.x <= right + 1; };
    // Dead for the rest of the test: its owner does not bring it back.
    auto killForGood = [&](int id) {
      On(h.clients[static_cast<size_t>(id)], [&] {
        Player* p = h.clients[static_cast<size_t>(id)].character(id);
        p->Die();
        p->respawnTime = 1e9f;
      });
    };
    killForGood(1);
    h.hub()->Cut(2, 30.0);
    ASSERT_TRUE(h.RunUntil([&] { return caster.character(2)->quiet; }, 120)) << h.Errors();

    // The caster's position just before and just after its cast (a teleport moves it at once).
    auto castFromSpawn = [&](const char* spell) {
      On(caster, [&] {
        Player* p = caster.character(0);
        p->gameObject().SetPosition(spawns[0]);
        p->rig->SetVelocity({0, 0});
        p->netView->RPC("GiveSpell", CallTarget::All, std::string(spell));
      });
      h.Run(3);
      std::pair<Vec3, Vec3> moved;
      On(caster, [&] {
        Player* p = caster.character(0);
        moved.first = p->gameObject().position();
        p->attack->CastSpell(true, p->attack->SpawnPosition());
        moved.second = p->gameObject().position();
      });
      return moved;
    };
    for (const char* spell : spells) {
      SCOPED_TRACE(spell);
      On(h.clients[3], [&] {
        h.clients[3].character(3)->gameObject().SetPosition(spawns[3]);
        h.clients[3].character(3)->rig->SetVelocity({0, 0});
      });
      h.Run(30);
      Vec3 living;
      On(caster, [&] { living = caster.character(3)->gameObject().position(); });
      const Vec3 landed = castFromSpawn(spell).second;
      EXPECT_TRUE(SamePosition(landed, living)) << landed.x << "," << landed.y;
      h.Run(20);
      for (int i : {0, 1, 3}) {
        const Vec3 at = h.clients[static_cast<size_t>(i)].character(0)->gameObject().position();
        EXPECT_TRUE(onTheMap(at)) << "client " << i << ": " << at.x << "," << at.y;
      }
    }

    killForGood(3);
    h.Run(10);
    for (const char* spell : spells) {
      SCOPED_TRACE(spell);
      const auto [before, after] = castFromSpawn(spell);
      EXPECT_TRUE(SamePosition(before, after)) << after.x << "," << after.y;  // nobody to go to
      h.Run(5);
    }
  }
}

}  // namespace
}  // namespace rumble::test
