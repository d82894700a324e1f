// Movement and jumping on one offline character: ground tests at the collider's
// edges, the jump buffer, the air jump, the held jump and the movement switch; then the
// game's own character on a tile under real gravity, driven by the keys and by the
// on-screen buttons at several frame rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "app/templates.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/net/net_view.h"
#include "platform/physics/physics.h"
#include "platform/render/sprite.h"
#include "player/mobile_button.h"
#include "player/player.h"
#include "player/player_input.h"
#include "player/player_move.h"
#include "player/player_attack.h"
#include "player/roster.h"
#include "tests/support/test_engine.h"

namespace rumble::test {
namespace {

class MovementTest : public ::testing::Test {
 protected:
  TempDir dir;
  Engine engine{ConfigIn(dir, "move")};
  Engine::Scope scope{engine};
  std::shared_ptr<ScriptedInput> keys = std::make_shared<ScriptedInput>();
  GameObject* obj = nullptr;
  GameObject* floor = nullptr;
  PlayerMove* move = nullptr;

  void SetUp() override {
    engine.input().SetSource(keys);
    engine.physics().SetGravity({0, 0});  // the tests place contacts by hand
    engine.BeginConstruction();  // the character's parts all exist before any of them wakes
    obj = &engine.CreateObject("Character");
    obj->AddComponent<NetView>();
    obj->AddComponent<Rigidbody>().gravityScale = 0;
    obj->AddComponent<BoxCollider>().size = {1, 1};
    obj->AddComponent<Player>();
    move = &obj->AddComponent<PlayerMove>();
    move->moveSpeed = 6;
    move->jumpForce = 9;
    obj->AddComponent<PlayerAttack>();
    obj->AddComponent<PlayerInput>();
    engine.EndConstruction();
    floor = &engine.CreateObject("Floor");
    floor->SetPosition({0, -5, 0});
    floor->AddComponent<BoxCollider>();
    StepFrames(engine, 30);  // a clock well past the jump buffer's reach from 0
    move->canMove = true;
  }

  Collision ContactAt(Vec2 point) {
    Collision c;
    c.gameObject = floor;
    c.collider = floor->GetComponent<BoxCollider>();
    c.otherCollider = obj->GetComponent<BoxCollider>();
    c.point = point;
    c.hasPoint = true;
    return c;
  }
  float vy() const { return obj->GetComponent<Rigidbody>()->velocity().y; }
};

TEST_F(MovementTest, GroundIsStrictlyBelowTheCentreAndInsideTheEdges) {
  const Vec3 at = obj->position();
  struct Case { Vec2 offset; bool ground; } cases[] = {
      {{0, -0.5f}, true},     {{0.49f, -0.5f}, true}, {{-0.49f, -0.2f}, true},
      {{-0.5f, -0.5f}, false},  // on the left edge
      {{0.5f, -0.5f}, false},   // on the right edge
      {{0, 0}, false},          // at the centre height
      {{0, 0.4f}, false},       // above it (a ceiling)
  };
  for (const Case& tc : cases) {
    move->grounded = false;
    move->jumped = true;
    move->touchingColliders.clear();
    const Collision c = ContactAt({at.x + tc.offset.x, at.y + tc.offset.y});
    EXPECT_EQ(move->ColliderJumpTest(c), tc.ground) << tc.offset.x << "," << tc.offset.y;
    move->OnCollisionEnter(c);
    EXPECT_EQ(move->grounded, tc.ground);
    EXPECT_EQ(move->jumped, !tc.ground);
    EXPECT_EQ(move->touchingColliders.size(), tc.ground ? 1u : 0u);
    // A contact that was not ground is not removed later either.
    move->OnCollisionExit(c);
    EXPECT_FALSE(move->grounded);
  }
}

TEST_F(MovementTest, APressJustBeforeLandingJumpsOnLanding) {
  const Vec3 at = obj->position();
  struct Case { int framesBeforeLanding; bool jumps; } cases[] = {{3, true}, {12, false}};  // 0.05 s, 0.2 s
  for (const Case& tc : cases) {
    move->grounded = false;
    move->jumped = true;
    move->isJumping = false;
    move->touchingColliders.clear();
    obj->GetComponent<Rigidbody>()->SetVelocity({0, -3});
    move->OnJumpKeyDown();  // in the air after a jump: only remembered
    EXPECT_FLOAT_EQ(move->jumpPrePressTime, engine.Now());
    EXPECT_FLOAT_EQ(vy(), -3);
    StepFrames(engine, tc.framesBeforeLanding);
    obj->GetComponent<Rigidbody>()->SetVelocity({0, -3});
    move->OnCollisionEnter(ContactAt({at.x, at.y - 0.5f}));
    EXPECT_EQ(move->isJumping, tc.jumps);
    EXPECT_FLOAT_EQ(vy(), tc.jumps ? 9.0f : -3.0f);
    EXPECT_EQ(move->jumpPrePressTime == 0, tc.jumps);
  }
}

TEST_F(MovementTest, WalkingOffAnEdgeLeavesOneJumpInTheAir) {
  move->grounded = false;
  move->jumped = false;
  move->OnJumpKeyDown();
  EXPECT_TRUE(move->jumped);
  EXPECT_FLOAT_EQ(vy(), 9);
  obj->GetComponent<Rigidbody>()->SetVelocity({0, 1});
  StepFrames(engine, 1);
  move->OnJumpKeyDown();  // the second press is only remembered
  EXPECT_FLOAT_EQ(vy(), 1);
  EXPECT_FLOAT_EQ(move->jumpPrePressTime, engine.Now());
}

TEST_F(MovementTest, HeldJumpAddsForceEachPhysicsStepUntilReleasedOrSpent) {
  move->grounded = true;
  keys->SetKey(Key::Up, true);
  StepFrames(engine, 1, 0.02f);  // the press (its frame's physics step came before it)
  ASSERT_TRUE(move->isJumping);
  EXPECT_FLOAT_EQ(move->jumpTimer, 1.0f);
  StepFrames(engine, 14, 0.02f);
  EXPECT_NEAR(move->jumpTimer, 1.0f - 14 * 0.02f, 1e-4f);  // one hold per physics step
  keys->SetKey(Key::Up, false);
  StepFrames(engine, 1, 0.02f);
  EXPECT_FALSE(move->isJumping);
  const float left = move->jumpTimer;
  StepFrames(engine, 5, 0.02f);
  EXPECT_FLOAT_EQ(move->jumpTimer, left);  // a released jump cannot be resumed

  move->grounded = true;
  keys->SetKey(Key::Up, true);
  StepFrames(engine, 51, 0.02f);  // the press and fifty holds: the whole second
  EXPECT_NEAR(move->jumpTimer, 0, 1e-4f);
  StepFrames(engine, 2, 0.02f);  // a hold that finds the time spent ends the jump
  EXPECT_FALSE(move->isJumping);
}

TEST_F(MovementTest, RunningSetsSpeedAndFacingAndTheSwitchStopsIt) {
  keys->SetKey(Key::Left, true);
  StepFrames(engine, 2);
  EXPECT_FLOAT_EQ(obj->GetComponent<Rigidbody>()->velocity().x, -6);
  EXPECT_FLOAT_EQ(move->facingDirection(), -1);
  keys->SetKey(Key::Left, false);
  StepFrames(engine, 2);
  EXPECT_FLOAT_EQ(move->facingDirection(), -1);  // standing still keeps the facing

  move->canMove = false;
  move->grounded = true;
  obj->GetComponent<Rigidbody>()->SetVelocity({2.5f, 0});
  keys->SetKey(Key::Right, true);
  keys->SetKey(Key::Up, true);
  StepFrames(engine, 3);
  EXPECT_FLOAT_EQ(obj->GetComponent<Rigidbody>()->velocity().x, 2.5f);
  EXPECT_FALSE(move->jumped);
  EXPECT_FLOAT_EQ(move->facingDirection(), -1);
}

// The highest point a body reaches, read after every physics step (a frame may hold none or
// several of them, so reading per frame would miss the top at a low frame rate).
class PeakProbe : public Component {
 public:
  float peak = -1e9f;
  void FixedUpdate() override { peak = std::max(peak, gameObject().position().y); }
};

enum class Control { Keys, Touch };

// The game's character template standing on a tile, owned here, with the on-screen buttons
// bound to it as the HUD's are; the buttons exist before the character, as in the game scene.
class RealCharacter {
 public:
  RealCharacter(Control control, float fps) : control_(control), dt_(1.0f / fps) {
    engine.input().SetSource(keys);
    app::RegisterTemplates(engine, app::TemplateOptions{control == Control::Touch});
    engine.physics().SetGravity({0, -app::CharacterTuning::kGravity});
    engine.BeginConstruction();
    auto& roster = engine.CreateObject("Roster").AddComponent<Roster>();
    for (MobileControl c : {MobileControl::MoveLeft, MobileControl::MoveRight, MobileControl::Jump}) {
      buttons.push_back(&engine.CreateObject("Button").AddComponent<MobileButton>());
      buttons.back()->control = c;
      buttons.back()->roster = Ref<Roster>(&roster);
    }
    engine.EndConstruction();
    // A clock well past the jump buffer's reach from 0, so that landing is no jump.
    Run(0.5f);
    engine.Instantiate("Grass", {0, 0, 0});
    for (float x : {-1.0f, 1.0f, -2.0f, 2.0f}) engine.Instantiate("Grass", {x, 0, 0});
    GameObject* o = engine.Instantiate(app::kPlayerTemplate, {0, 1.2f, 0});
    player = o->GetComponent<Player>();
    probe = &o->AddComponent<PeakProbe>();
    entry.player = Ref<Player>(player);
    entry.roomPlayer.isLocal = true;
    player->networkPlayer = &entry;
    player->rig->SetBodyType(BodyType::Dynamic);
    for (MobileButton* b : buttons) b->localPlayer = Ref<Player>(player);
    player->move->canMove = true;
    Run(1.0f);  // settles on the tile
  }
  void Run(float seconds) {
    for (float t = 0; t < seconds; t += dt_) engine.Step(dt_);
  }
  MobileButton& Button(MobileControl c) { return *buttons[static_cast<size_t>(c)]; }
  void Press(MobileControl c, Key key, bool down) {
    if (control_ == Control::Keys) keys->SetKey(key, down);
    else if (down) Button(c).OnButtonDown();
    else Button(c).OnButtonUp();
  }
  float y() const { return player->gameObject().position().y; }

  NetworkPlayer entry;  // the character's roster entry; it outlives the engine that points at it
  TempDir dir;
  Engine engine{ConfigIn(dir, "jump")};
  Engine::Scope scope{engine};
  std::shared_ptr<ScriptedInput> keys = std::make_shared<ScriptedInput>();
  std::vector<MobileButton*> buttons;
  Player* player = nullptr;
  PeakProbe* probe = nullptr;

 private:
  Control control_;
  float dt_;
};

// A jump held to its top rises the same from the keys and from the button, at any frame rate.
TEST(HeldJumpTest, ThePeakIsTheSameAtEveryFrameRateFromKeysAndTouch) {
  std::optional<float> first;
  for (Control control : {Control::Keys, Control::Touch}) {
    for (float fps : {30.0f, 60.0f, 120.0f, 240.0f}) {
      SCOPED_TRACE(std::string(control == Control::Keys ? "keys" : "touch") + " at " + std::to_string(fps) + " fps");
      RealCharacter c(control, fps);
      ASSERT_TRUE(c.player->move->grounded);
      const float ground = c.y();
      c.probe->peak = ground;
      c.Press(MobileControl::Jump, Key::Up, true);
      c.Run(1.5f);
      c.Press(MobileControl::Jump, Key::Up, false);
      const float rise = c.probe->peak - ground;
      // Above the bare jump (the press's speed alone) and well within the screen.
      const float v = app::CharacterTuning::kJumpForce;
      EXPECT_GT(rise, v * v / (2 * app::CharacterTuning::kGravity) * 1.2f);
      EXPECT_LT(rise, 8.0f);
      if (!first) first = rise;
      EXPECT_NEAR(rise, *first, *first * 0.01f);
    }
  }
}

// Running from the buttons is running: the state and its animation say Moving, as from the keys.
TEST(HeldJumpTest, RunningFromKeysOrButtonsShowsTheRun) {
  for (Control control : {Control::Keys, Control::Touch}) {
    SCOPED_TRACE(control == Control::Keys ? "keys" : "touch");
    RealCharacter c(control, 60);
    c.Press(MobileControl::MoveRight, Key::Right, true);
    c.Run(0.3f);
    EXPECT_FLOAT_EQ(c.player->rig->velocity().x, app::CharacterTuning::kMoveSpeed);
    EXPECT_EQ(c.player->curState, PlayerState::Moving);
    EXPECT_EQ(c.player->anim->GetInteger("State"), static_cast<int>(PlayerState::Moving));
  }
}

}  // namespace
}  // namespace rumble::test
