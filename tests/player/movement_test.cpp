// Movement and jumping on one offline character: ground tests at the collider's
// edges, the jump buffer, the air jump, the held jump and the movement switch.
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/net/net_view.h"
#include "platform/physics/physics.h"
#include "player/player.h"
#include "player/player_input.h"
#include "player/player_move.h"
#include "player/player_attack.h"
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

}  // namespace
}  // namespace rumble::test
