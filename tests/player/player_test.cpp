// The character on real clients over the in-memory room service: hits and the
// checks on their sender, stuns, deaths and respawns on the owner and the
// copies, healing, the HUD panel and the on-screen buttons.
#include <gtest/gtest.h>

#include "platform/physics/physics.h"
#include "platform/ui/canvas.h"
#include "platform/render/sprite.h"
#include "match/quit_prompt.h"
#include "player/mobile_button.h"
#include "player/player_input.h"
#include "player/player_move.h"
#include "player/player_ui.h"
#include "spells/hit_record.h"
#include "player/player_attack.h"
#include "spells/spell_manager.h"
#include "tests/support/match_harness.h"

namespace rumble::test {
namespace {

// Counts the "GiveSpell" calls that reach a character.
class GiveSpellProbe : public Component {
 public:
  int count = 0;
  // The probe looks up the NetView on its own object and uses it unchecked, so it may only be
  // added to an object that already has one.
  void Awake() override { GetComponent<NetView>()->RegisterRpc("GiveSpell", this, &GiveSpellProbe::Got); }
  void Got(std::string /*name*/) { ++count; }
};

// The edit runs last, so it can override the two second cooldown and the other defaults as well as
// fill in the effects.
SpellRef TestSpell(const std::string& name, std::function<void(SpellData&)> edit) {
  auto s = std::make_shared<SpellData>();
  s->spellName = name;
  s->cooldown = 2;
  s->projectileTemplate = "";
  edit(*s);
  return s;
}

// Three clients share one running match, and each holds its own copy of every character. Client i
// owns character i, so h.clients[1].character(1) is the owner's object, while
// h.clients[0].character(1) is a copy that follows it through network calls. Tests act on one
// client, run the harness for some frames and then compare the copies.
class PlayerNetTest : public ::testing::Test {
 protected:
  HarnessOptions Options() {
    HarnessOptions o;
    o.clients = 3;
    return o;
  }
  MatchHarness h{Options()};
  std::vector<SpellRef> extra = {
      TestSpell("Three", [](SpellData& s) { s.onHitTarget.doDamage = true; s.onHitTarget.damage = 3; }),
      TestSpell("Two", [](SpellData& s) { s.onHitTarget.doDamage = true; s.onHitTarget.damage = 2; }),
      TestSpell("Both", [](SpellData& s) {
        s.onHitTarget.doDamage = true; s.onHitTarget.damage = 1;
        s.onSelfCast.doDamageNearby = true; s.onSelfCast.nearbyDamage = 4;
      }),
      TestSpell("Nearby", [](SpellData& s) { s.onSelfCast.doDamageNearby = true; s.onSelfCast.nearbyDamage = 2; }),
      TestSpell("StunKill", [](SpellData& s) {
        s.onHitTarget.doStun = true; s.onHitTarget.stunDuration = 2;
        s.onHitTarget.doDamage = true; s.onHitTarget.damage = 9;
      }),
      TestSpell("Leech", [](SpellData& s) {
        s.onHitTarget.doDamage = true; s.onHitTarget.damage = 1;
        s.onHitTarget.doHealCaster = true; s.onHitTarget.healthToCaster = 2;
      }),
  };

  // A hit names its spell by a string, so every client's SpellManager needs the extra spells to
  // look it up. The same SpellRef goes into all three lists, so a test that edited a spell would
  // change it for every client at once.
  void SetUp() override {
    ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::ScoreBased, 50)) << h.Errors();
    for (auto& c : h.clients) {
      auto& spells = c.engine->Instance<SpellManager>()->spells;
      spells.insert(spells.end(), extra.begin(), extra.end());
    }
  }
  // A hit of `spell` claimed for `attacker`, sent by client `from` on character `victim`.
  void SendHit(int from, int attacker, int victim, const std::string& spell) {
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(test::SendHit(h.clients[static_cast<size_t>(from)], attacker, victim, spell, 0.6f, -0.8f));
  }
  // Writes the health into each client's copy directly, with no network call, so all copies start
  // a case from the same number.
  void SetHp(int id, int hp) {
    for (auto& c : h.clients) c.character(id)->curHp = hp;
  }
  // The condition is already met by a character that never died, so this can be called before
  // every case. It returns false if some client still shows the character dead when the frame
  // limit of 400 runs out.
  bool RunUntilAlive(int id) {
    return h.RunUntil([&] { return h.All([id](HarnessClient& c) { return c.character(id)->curState != PlayerState::Dead; }); }, 400);
  }
};

TEST_F(PlayerNetTest, AForgedOrBrokenHitChangesNothingAnywhere) {
  struct Case { int from; int attacker; bool validBytes; } cases[] = {
      {0, 2, true},   // the host claims client 2's hit
      {1, 0, true},   // the victim's own client claims the host's hit
      {2, 7, true},   // no such roster index
      {2, 2, false},  // the right sender, bytes that are no hit record
  };
  for (const Case& tc : cases) {
    HarnessClient& c = h.clients[static_cast<size_t>(tc.from)];
    On(c, [&] {
      Bytes bytes = Serializer::Serialize({std::string("Three"), tc.attacker, 0, 0});
      // Sender and claimed attacker agree in this case (2 and 2), so the shortened bytes are what
      // is wrong with it.
      if (!tc.validBytes) bytes.resize(bytes.size() - 3);
      c.character(1)->netView->RPC("Hit", CallTarget::All, bytes);
    });
    h.Run(10);
    for (auto& client : h.clients) {
      Player* victim = client.character(1);
      EXPECT_EQ(victim->curHp, victim->maxHp) << tc.from << " " << tc.attacker;
      EXPECT_EQ(victim->curState == PlayerState::Dead, false);
      EXPECT_FALSE(victim->curAttacker);
    }
  }
  // The same hit from the attacker's own client counts.
  SendHit(2, 2, 1, "Two");
  h.Run(10);
  for (auto& client : h.clients) {
    EXPECT_EQ(client.character(1)->curHp, 3);
    // Each client must point at its own copy of character 2, not at an object of the sender's
    // engine.
    EXPECT_EQ(client.character(1)->curAttacker.get(), client.character(2));
  }
}

TEST_F(PlayerNetTest, DamageComesFromTheHitRecordsSpell) {
  // Each case starts from 3 health. Direct damage is used when the spell has it, and nearby damage
  // only otherwise: "Both" takes 1 and leaves 2, where its nearby damage of 4 would have killed,
  // and "Nearby" takes 2 and leaves 1.
  struct Case { const char* spell; int hpAfter; bool dies; } cases[] = {
      {"Two", 1, false}, {"Three", 0, true}, {"Both", 2, false}, {"Nearby", 1, false},
  };
  for (const Case& tc : cases) {
    // "Three" kills the victim, so the case after it has to wait for the respawn before it sets
    // the health again.
    ASSERT_TRUE(RunUntilAlive(1));
    SetHp(1, 3);
    SendHit(0, 0, 1, tc.spell);
    h.Run(10);
    Player* owned = h.clients[1].character(1);
    EXPECT_EQ(owned->curState == PlayerState::Dead, tc.dies) << tc.spell;
    EXPECT_EQ(owned->curHp, tc.hpAfter) << tc.spell;
    for (auto& c : h.clients) EXPECT_EQ(c.character(1)->curHp, tc.hpAfter) << tc.spell;
  }
  // The kill went to the attacker on every client; nobody else scored.
  for (auto& c : h.clients) {
    // Only one of the four hits was deadly, so the attacker's score is exactly 1.
    EXPECT_EQ(c.character(0)->score, 1);
    EXPECT_EQ(c.character(2)->score, 0);
  }
}

TEST_F(PlayerNetTest, TwoDeadlyHitsInOneFrameGiveOneKill) {
  // With 1 health left, either hit of 2 would kill on its own, so a second kill would show up as a
  // point for character 2.
  SetHp(1, 1);
  SendHit(0, 0, 1, "Two");  // kills
  SendHit(2, 2, 1, "Two");  // lands in the same frame on the owner, after the death
  h.Run(10);
  for (auto& c : h.clients) {
    EXPECT_EQ(c.character(1)->curState, PlayerState::Dead);
    EXPECT_EQ(c.character(0)->score, 1);
    EXPECT_EQ(c.character(2)->score, 0);  // no second kill for the late hit
  }
}

// The owner decides a death once: asked again while dead, it sends no second "Die" or
// "KillPlayer" and keeps its respawn time.
TEST_F(PlayerNetTest, ADeadCharacterDoesNotDieAgain) {
  HarnessClient& owner = h.clients[1];
  Player* p = owner.character(1);
  On(owner, [&] {
    p->curAttacker = Ref<Player>(owner.character(0));
    p->Die();
  });
  h.Run(30);
  const float respawnAt = p->respawnTime;
  On(owner, [&] { p->Die(); });
  h.Run(10);
  EXPECT_EQ(p->respawnTime, respawnAt);
  for (auto& c : h.clients) {
    EXPECT_EQ(c.character(0)->score, 1);
    EXPECT_FALSE(c.engine->log().Contains("was counted already"));
  }
}

TEST_F(PlayerNetTest, AStunningHitThatKillsLeavesTheOwnerDeadAndWhite) {
  SendHit(0, 0, 1, "StunKill");
  // The sender's copy ran the hit inside the send: stunned, blue, health gone, until "Die".
  Player* copy = h.clients[0].character(1);
  EXPECT_EQ(copy->curState, PlayerState::Stunned);
  EXPECT_EQ(copy->curColor, Color::Blue());
  EXPECT_LE(copy->curHp, 0);
  h.Run(10);
  for (auto& c : h.clients) {
    Player* p = c.character(1);
    EXPECT_EQ(p->curState, PlayerState::Dead);
    EXPECT_EQ(p->curColor, Color::White());
    // The stun half of this hit asks for two seconds, far longer than the frames run here, so it
    // is the death that must give both switches back. A character left with them off could neither
    // move nor attack after its respawn.
    EXPECT_TRUE(p->move->canMove);
    EXPECT_TRUE(p->attack->canAttack);
  }
  EXPECT_EQ(h.clients[1].character(1)->gameObject().position(), Player::kDeadParking);
}

TEST_F(PlayerNetTest, StunEndsOnTheOwnersWordEverywhere) {
  On(h.clients[0], [&] { h.clients[0].character(1)->netView->RPC("Stun", CallTarget::All, 0.5f); });
  h.Run(3);
  for (auto& c : h.clients) {
    EXPECT_EQ(c.character(1)->curState, PlayerState::Stunned);
    EXPECT_EQ(c.character(1)->sr->color, Color::Blue());
  }
  Player* owned = h.clients[1].character(1);
  EXPECT_FALSE(owned->move->canMove);
  EXPECT_FALSE(owned->attack->canAttack);
  ASSERT_TRUE(h.RunUntil([&] { return h.All([](HarnessClient& c) { return c.character(1)->curState == PlayerState::Idle; }); }, 60));
  // The copies wait for the owner to end the stun, so by the time all are idle the owner's clock
  // must have reached its end time.
  EXPECT_GE(h.clients[1].engine->Now(), owned->stunEndTime);
  for (auto& c : h.clients) EXPECT_EQ(c.character(1)->sr->color, Color::White());
  EXPECT_TRUE(owned->move->canMove);
  EXPECT_TRUE(owned->attack->canAttack);
}

TEST_F(PlayerNetTest, RespawnRestoresEveryCopyAndHandsANewSpellOnSpawn) {
  for (auto& c : h.clients) c.character(1)->gameObject().AddComponent<GiveSpellProbe>();
  h.Run(1);
  HarnessClient& owner = h.clients[1];
  On(owner, [&] { owner.character(1)->Die(); });
  h.Run(5);
  for (auto& c : h.clients) EXPECT_EQ(c.character(1)->curState, PlayerState::Dead);
  EXPECT_TRUE(owner.character(1)->rig->isKinematic());
  ASSERT_TRUE(RunUntilAlive(1));
  h.Run(5);
  for (auto& c : h.clients) {
    Player* p = c.character(1);
    EXPECT_EQ(p->curHp, p->maxHp);
    EXPECT_FALSE(p->curAttacker);
    // Exactly one call per copy: the respawn handed out one spell, and each client received it
    // once.
    EXPECT_EQ(p->gameObject().GetComponent<GiveSpellProbe>()->count, 1);  // RandomOnSpawn
    // Death made the owner's body kinematic, and the respawn must undo that. The other clients'
    // bodies stay kinematic.
    EXPECT_EQ(p->rig->isKinematic(), &c != &owner);
  }
  // With spells drawn only at the start, a respawn hands out none.
  owner.gm()->spellDistribution = SpellDistributionType::RandomOnStart;
  On(owner, [&] { owner.character(1)->Die(); });
  // The wait for Dead comes first because RunUntilAlive would be satisfied at once by a character
  // whose death had not yet taken effect.
  ASSERT_TRUE(h.RunUntil([&] { return owner.character(1)->curState == PlayerState::Dead; }, 10));
  ASSERT_TRUE(RunUntilAlive(1));
  h.Run(5);
  // Still 1, the call left over from the first respawn.
  for (auto& c : h.clients) EXPECT_EQ(c.character(1)->gameObject().GetComponent<GiveSpellProbe>()->count, 1);
}

TEST_F(PlayerNetTest, HealingStopsAtFullHealthAndLeechHealsTheAttacker) {
  // Leech returns 2 health to its caster, so 2 becomes 4 on every client. The later Heal(3) would
  // make 7 and is cut to the full 5; it is called on client 2 alone, so only that copy is checked.
  SetHp(0, 2);
  SendHit(0, 0, 1, "Leech");
  h.Run(5);
  for (auto& c : h.clients) EXPECT_EQ(c.character(0)->curHp, 4);
  On(h.clients[2], [&] { h.clients[2].character(0)->Heal(3); });
  EXPECT_EQ(h.clients[2].character(0)->curHp, 5);
}

TEST_F(PlayerNetTest, ADeadCharacterIgnoresJumpAndAttackAndEscapeAsksBeforeItQuits) {
  HarnessClient& owner = h.clients[1];
  Player* p = owner.character(1);
  int jumps = 0, attacks = 0;
  p->input->onJumpDown.Subscribe([&] { ++jumps; });
  p->input->onAttackDown.Subscribe([&] { ++attacks; });
  On(owner, [&] { p->Die(); });
  owner.keys->SetKey(Key::Up, true);
  owner.keys->SetKey(Key::Space, true);
  h.Run(2);
  EXPECT_EQ(jumps + attacks, 0);
  owner.keys->ReleaseAll();
  h.Run(1);

  QuitPrompt& quit = *owner.engine->Find("GameUI")->GetComponent<QuitPrompt>();
  const Text& question = *quit.prompt;
  auto press = [&](Key key) {
    owner.keys->SetKey(key, true);
    h.Run(1);
    owner.keys->SetKey(key, false);
    h.Run(1);
  };
  // The first Escape asks; another key, or the time running out, withdraws the question.
  press(Key::Escape);
  EXPECT_TRUE(quit.asking());
  EXPECT_TRUE(question.shown());
  EXPECT_EQ(question.text, QuitPrompt::kAsk);
  press(Key::Left);
  EXPECT_FALSE(quit.asking());
  EXPECT_FALSE(question.shown());
  press(Key::Escape);
  ASSERT_TRUE(quit.asking());
  const float askedAt = owner.engine->Now();
  h.RunUntil([&] { return !quit.asking(); }, static_cast<int>((quit.confirmSeconds + 1) * 60));
  EXPECT_GE(owner.engine->Now() - askedAt, quit.confirmSeconds - 0.05f);
  EXPECT_FALSE(quit.asking());
  EXPECT_FALSE(owner.engine->quitRequested());
  // Escape twice quits, also while dead.
  press(Key::Escape);
  press(Key::Escape);
  EXPECT_TRUE(owner.engine->quitRequested());
  EXPECT_FALSE(h.clients[0].engine->quitRequested());
}

TEST_F(PlayerNetTest, PanelShowsHeartsScoreAndCooldown) {
  HarnessClient& c = h.clients[2];
  // Client 2 looks at the panel of character 1, which it does not own, so this covers panels of
  // copies as well.
  Player* p = c.character(1);
  PlayerUI* ui = p->ui;
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->id, 1);
  EXPECT_EQ(ui->scoreText->text, "0");
  ASSERT_EQ(ui->hearts.size(), 5u);
  GameObject* row = ui->hearts[0]->gameObject().parent();
  // Taken before anything shakes, as the reference for the exact comparisons below.
  const Vec3 rest = row->localPosition();

  On(c, [&] { p->curHp = 5; ui->UpdateHealth(); });
  c.engine->Step(1.0f / 60);
  EXPECT_EQ(row->localPosition(), rest);  // full health: nothing shakes
  On(c, [&] { p->curHp = 3; ui->UpdateHealth(); });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ui->hearts[static_cast<size_t>(i)]->shown(), i < 3);
  c.engine->Step(1.0f / 60);
  EXPECT_NE(row->localPosition(), rest);  // shaking
  StepFrames(*c.engine, 30);
  EXPECT_EQ(row->localPosition(), rest);  // and put back exactly
  // Health can go below zero after a strong hit, and the panel must then show no hearts.
  On(c, [&] { p->curHp = -2; ui->UpdateHealth(); });
  for (auto& heart : ui->hearts) EXPECT_FALSE(heart->shown());

  On(c, [&] { p->maxHp = 6; p->curHp = 4; ui->UpdateHealth(); });
  EXPECT_TRUE(c.engine->log().Contains("Player's max hp exceeds the amount of UI hearts they have! Add more.", LogLevel::Error));
  // Four health would normally show four hearts, but a maximum of 6 is more than the five there
  // are, so the update stops at the error and the hearts stay hidden from the step before.
  for (auto& heart : ui->hearts) EXPECT_FALSE(heart->shown());  // left as they were
  p->maxHp = 5;

  // A two-second cooldown: half full after one second, empty and stopped after two.
  On(c, [&] { p->attack->GiveSpell(extra[1]); p->attack->CastSpell(false, {}); });
  EXPECT_EQ(ui->spellIcon->sprite, extra[1]->icon);
  EXPECT_TRUE(ui->spellCooldownActive);
  StepFrames(*c.engine, 60);
  // The bar shows the share of the cooldown still to run: one second of two leaves 0.5, and the
  // tolerance allows for a frame or two of difference.
  EXPECT_NEAR(ui->spellCooldown->fillAmount, 0.5f, 0.02f);
  // Together with the first 60 this makes 122 frames, two more than the two seconds need, so
  // rounding of the clock cannot leave a last sliver.
  StepFrames(*c.engine, 62);
  EXPECT_FLOAT_EQ(ui->spellCooldown->fillAmount, 0);
  EXPECT_FALSE(ui->spellCooldownActive);
}

TEST_F(PlayerNetTest, TheOwnerCastsAndRelaysEveryCopyCastsRegardless) {
  HarnessClient& owner = h.clients[1];
  // Counts onCastSpell per client. The event belongs to the owner's own cast, so the copies must
  // stay at 0 even though they cast too.
  std::vector<int> raised(h.clients.size(), 0);
  for (size_t i = 0; i < h.clients.size(); ++i) h.clients[i].character(1)->onCastSpell.Subscribe([&raised, i] { ++raised[i]; });
  On(owner, [&] { owner.character(1)->netView->RPC("GiveSpell", CallTarget::All, std::string("Two")); });
  h.Run(5);
  for (auto& c : h.clients) {
    ASSERT_TRUE(c.character(1)->attack->curSpell);
    EXPECT_EQ(c.character(1)->attack->curSpell->spell->spellName, "Two");
    c.character(1)->attack->canAttack = &c == &owner;  // the copies' switches are not consulted
  }
  owner.keys->SetKey(Key::Space, true);
  h.Run(1);
  owner.keys->SetKey(Key::Space, false);
  const float castAt = owner.character(1)->attack->curSpell->lastCastTime;
  EXPECT_GT(castAt, 0);
  h.Run(5);
  EXPECT_EQ(raised, (std::vector<int>{0, 1, 0}));
  for (auto& c : h.clients) {
    // The copies had canAttack off and raised no event, yet their cast time is set and their
    // cooldown runs: the relayed cast reached them.
    EXPECT_GT(c.character(1)->attack->curSpell->lastCastTime, 0) << c.engine->config().name;
    EXPECT_TRUE(c.character(1)->ui->spellCooldownActive);
  }
  // Pressing again during the cooldown casts and sends nothing.
  owner.keys->SetKey(Key::Space, true);
  h.Run(1);
  owner.keys->SetKey(Key::Space, false);
  h.Run(5);
  EXPECT_EQ(raised, (std::vector<int>{0, 1, 0}));
  // The unchanged time shows that the second press did not restart the cooldown either.
  EXPECT_FLOAT_EQ(owner.character(1)->attack->curSpell->lastCastTime, castAt);
}

// In touch play the HUD's buttons drive the local character: running (with its state and
// animation), jumping and casting; the buttons of one client never reach another's character.
TEST(OnScreenButtonsTest, TheButtonsDriveOnlyTheLocalCharacterRunningIncluded) {
  HarnessOptions o;
  o.clients = 2;
  o.touchControls = true;
  MatchHarness h(o);
  ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::ScoreBased, 50)) << h.Errors();
  HarnessClient& c = h.clients[1];
  Player* p = c.character(1);
  MobileButton* right = c.engine->Find("RightButton")->GetComponent<MobileButton>();
  EXPECT_EQ(right->localPlayer.get(), p);
  EXPECT_TRUE(p->input->enableMobileControls);
  ASSERT_TRUE(h.RunUntil([&] { return p->move->grounded; }, 120));
  const float otherX = h.clients[0].character(0)->gameObject().position().x;
  const Vec2 at = c.engine->Find("RightButton")->GetComponent<Widget>()->ScreenPosition();
  c.engine->ui().PointerDown(at, 1);
  for (int i = 0; i < 5; ++i) {
    c.engine->Step(1.0f / 60);
    EXPECT_FLOAT_EQ(p->rig->velocity().x, p->move->moveSpeed);  // written again every frame it is held
  }
  EXPECT_EQ(p->curState, PlayerState::Moving);
  EXPECT_EQ(p->anim->GetInteger("State"), static_cast<int>(PlayerState::Moving));
  c.engine->ui().PointerUp(at, 1);
  StepFrames(*c.engine, 2);
  EXPECT_FALSE(right->buttonDown);
  EXPECT_FLOAT_EQ(p->input->mobileMovementAxis, 0);
  EXPECT_FLOAT_EQ(p->rig->velocity().x, 0);
  EXPECT_FLOAT_EQ(h.clients[0].character(0)->gameObject().position().x, otherX);
  // Two fingers: one runs, the other jumps; lifting the jumping one leaves the run going.
  const Vec2 jumpAt = c.engine->Find("JumpButton")->GetComponent<Widget>()->ScreenPosition();
  ASSERT_TRUE(h.RunUntil([&] { return p->move->grounded; }, 120));
  c.engine->ui().PointerDown(at, 1);
  c.engine->ui().PointerDown(jumpAt, 2);
  StepFrames(*c.engine, 3);
  EXPECT_TRUE(p->move->isJumping);
  EXPECT_GT(p->rig->velocity().y, 0);
  EXPECT_FLOAT_EQ(p->rig->velocity().x, p->move->moveSpeed);
  c.engine->ui().PointerUp(jumpAt, 2);
  StepFrames(*c.engine, 2);
  EXPECT_FALSE(p->move->isJumping);
  EXPECT_FLOAT_EQ(p->rig->velocity().x, p->move->moveSpeed);
  c.engine->ui().PointerUp(at, 1);
  StepFrames(*c.engine, 2);
  // The jump button holds the jump until it is let go, whatever the movement source.
  p->input->enableMobileControls = false;
  p->move->grounded = true;
  c.engine->ui().PointerDown(jumpAt, 1);
  c.engine->Step(1.0f / 60);
  EXPECT_TRUE(p->move->jumped);
  EXPECT_TRUE(p->input->mobileJumpHeld);
  c.engine->ui().PointerUp(jumpAt, 1);
  c.engine->Step(1.0f / 60);
  EXPECT_FALSE(p->move->isJumping);
  EXPECT_FALSE(p->input->mobileJumpHeld);
}

}  // namespace
}  // namespace rumble::test
