// The catalogue component, the held spell's cooldown clock and casting's gates, offline.
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/engine.h"
#include "platform/net/net_view.h"
#include "platform/physics/physics.h"
#include "player/player.h"
#include "player/player_input.h"
#include "player/player_move.h"
#include "player/player_attack.h"
#include "spells/spell_manager.h"
#include "tests/support/test_engine.h"

namespace rumble::test {
namespace {

SpellRef Def(const std::string& name, float cooldown = 1.0f) {
  auto s = std::make_shared<SpellData>();
  s->spellName = name;
  s->cooldown = cooldown;
  return s;
}

class SpellCatalogueTest : public ::testing::Test {
 protected:
  TempDir dir;
  Engine engine{ConfigIn(dir, "spells")};
  Engine::Scope scope{engine};
  SpellManager* catalogue = nullptr;
  void SetUp() override { catalogue = &engine.CreateObject("SpellManager").AddComponent<SpellManager>(); }
};

TEST_F(SpellCatalogueTest, CooldownClockFromTheCastOnward) {
  SpellContainer held(Def("Bolt", 1.0f));
  EXPECT_FALSE(held.CanCast());  // clock 0: a second to go
  engine.Step(0.5f);
  EXPECT_FLOAT_EQ(held.GetCooldownProgress(), 0.5f);
  engine.Step(0.5f);
  EXPECT_TRUE(held.CanCast());  // exactly the cooldown after clock 0
  held.OnCast();
  EXPECT_FALSE(held.CanCast());
  EXPECT_FLOAT_EQ(held.GetCooldownProgress(), 0.0f);
  engine.Step(0.5f);
  EXPECT_FALSE(held.CanCast());
  EXPECT_FLOAT_EQ(held.GetCooldownProgress(), 0.5f);
  engine.Step(0.5f);
  EXPECT_TRUE(held.CanCast());
  engine.Step(1.0f);
  EXPECT_FLOAT_EQ(held.GetCooldownProgress(), 2.0f);  // not clamped
  SpellContainer instant(Def("Free", 0.0f));
  instant.OnCast();
  EXPECT_TRUE(instant.CanCast());
  EXPECT_FLOAT_EQ(instant.GetCooldownProgress(), 1.0f);
}

TEST_F(SpellCatalogueTest, LookupIsExactAndFirstMatchWins) {
  SpellRef lower = Def("frost"), upper = Def("Frost"), again = Def("Frost");
  catalogue->spells = {lower, upper, again};
  EXPECT_EQ(catalogue->GetSpell("Frost"), upper);
  EXPECT_EQ(catalogue->GetSpell("frost"), lower);
  EXPECT_EQ(catalogue->GetSpell("FROST"), nullptr);
  EXPECT_EQ(catalogue->GetSpell(""), nullptr);
}

TEST_F(SpellCatalogueTest, RandomDrawsWithExclusion) {
  SpellRef a = Def("A"), b = Def("B"), c = Def("C");
  catalogue->spells = {a, b, c};
  for (int i = 0; i < 200; ++i) {
    EXPECT_NE(catalogue->GetRandomSpell(b), b);
    EXPECT_NE(catalogue->GetRandomSpell(nullptr), nullptr);
  }
  // A definition that stands twice is named by its first position.
  catalogue->spells = {a, b, a};
  for (int i = 0; i < 50; ++i) EXPECT_EQ(catalogue->GetRandomSpellIndex(b), 0);
  // Nothing else to choose: the excluded one comes back instead of an endless draw.
  catalogue->spells = {a};
  EXPECT_EQ(catalogue->GetRandomSpell(a), a);
  catalogue->spells.clear();
  EXPECT_EQ(catalogue->GetRandomSpell(), nullptr);
  EXPECT_EQ(catalogue->GetRandomSpellIndex(), -1);
}

class CastingGateTest : public SpellCatalogueTest {
 protected:
  PlayerAttack* attack = nullptr;
  Player* player = nullptr;
  int casts = 0;
  void SetUp() override {
    SpellCatalogueTest::SetUp();
    catalogue->spells = {Def("Bolt", 2.0f), Def("Orb", 1.0f)};
    engine.BeginConstruction();
    GameObject& o = engine.CreateObject("Character");
    o.AddComponent<NetView>();
    o.AddComponent<Rigidbody>();
    o.AddComponent<BoxCollider>();
    player = &o.AddComponent<Player>();
    o.AddComponent<PlayerMove>();
    attack = &o.AddComponent<PlayerAttack>();
    o.AddComponent<PlayerInput>();
    engine.EndConstruction();
    player->onCastSpell.Subscribe([this] { ++casts; });
    StepFrames(engine, 300);  // five seconds in: every cooldown has run since clock 0
  }
};

TEST_F(CastingGateTest, AttackInputCastsOnlyWhenReadyAndSwitchedOn) {
  attack->OnAttackInput();  // no spell held yet
  EXPECT_EQ(casts, 0);
  attack->GiveSpell(std::string("Bolt"));
  ASSERT_TRUE(attack->curSpell);
  attack->canAttack = false;  // before the start, or stunned
  attack->OnAttackInput();
  EXPECT_EQ(casts, 0);
  attack->canAttack = true;
  attack->OnAttackInput();
  EXPECT_EQ(casts, 1);
  EXPECT_FLOAT_EQ(attack->curSpell->lastCastTime, engine.Now());
  StepFrames(engine, 60);
  attack->OnAttackInput();  // one second into a two-second cooldown
  EXPECT_EQ(casts, 1);
  // Giving the held spell again restarts its clock at 0: castable at once.
  attack->GiveSpell(std::string("Bolt"));
  EXPECT_FLOAT_EQ(attack->curSpell->lastCastTime, 0);
  attack->OnAttackInput();
  EXPECT_EQ(casts, 2);
  // A relayed cast runs whatever the gates say.
  attack->canAttack = false;
  attack->CastSpell(false, {});
  EXPECT_FLOAT_EQ(attack->curSpell->lastCastTime, engine.Now());
}

TEST_F(CastingGateTest, AnUnknownSpellNameKeepsAUsableSpell) {
  attack->GiveSpell(std::string("Nope"));
  ASSERT_TRUE(attack->curSpell);
  EXPECT_EQ(attack->curSpell->spell->spellName, "Bolt");  // none held: the catalogue's first
  attack->GiveSpell(std::string("Orb"));
  attack->GiveSpell(std::string("orb"));
  EXPECT_EQ(attack->curSpell->spell->spellName, "Orb");
  EXPECT_TRUE(engine.log().Contains("The spell 'orb' is not in the catalogue", LogLevel::Error));
}

}  // namespace
}  // namespace rumble::test
