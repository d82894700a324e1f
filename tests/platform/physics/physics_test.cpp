/*
 * Steps a real engine in frames of 0.02 s and checks what physics reports to components and where
 * bodies end up. The fixture builds boxes without a rigid body as ground, walls and zones, and
 * smaller boxes with one that fall or are pushed. A logging component counts contacts and triggers
 * and keeps the latest, and most waits run until that log shows the event or a frame limit is
 * reached, so a missing contact ends in a failed check and not a hang.
 */
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "tests/support/test_engine.h"

namespace rumble {
namespace {

class ContactLog : public Component {
 public:
  int begins = 0, ends = 0, triggers = 0;
  Collision last;
  // Taken inside the callback, because the body may have moved by the time the test looks at it.
  float centreYAtBegin = 0;
  std::string lastTrigger;
  void OnCollisionEnter(const Collision& c) override { ++begins; last = c; centreYAtBegin = gameObject().position().y; }
  void OnCollisionExit(const Collision&) override { ++ends; }
  void OnTriggerEnter(BoxCollider& other) override { ++triggers; lastTrigger = other.gameObject().name(); }
};

class PhysicsTest : public ::testing::Test {
 protected:
  // The order matters: the engine's configuration uses dir and scope refers to engine, and
  // destruction runs the other way round.
  test::TempDir dir;
  Engine engine{test::ConfigIn(dir)};
  Engine::Scope scope{engine};

  GameObject& Box(const char* name, Vec3 pos, bool trigger = false) {
    GameObject& o = engine.CreateObject(name);
    o.SetPosition(pos);
    o.AddComponent<BoxCollider>().isTrigger = trigger;
    return o;
  }
  GameObject& Body(Vec3 pos) {
    GameObject& o = engine.CreateObject("body");
    o.SetPosition(pos);
    o.AddComponent<Rigidbody>();
    o.AddComponent<BoxCollider>().size = {0.8f, 0.8f};
    return o;
  }
  // The condition is checked before each step, so nothing is stepped if it already holds. Some
  // callers also set a velocity in it, which drives the body once per frame.
  void StepUntil(const std::function<bool()>& done, int maxFrames = 600) {
    for (int i = 0; i < maxFrames && !done(); ++i) engine.Step(0.02f);
  }
};

TEST_F(PhysicsTest, BodyLandsOnABoxThenWalksOffIt) {
  Box("ground", {0, 0, 0});
  GameObject& body = Body({0, 3, 0});
  auto& log = body.AddComponent<ContactLog>();
  StepUntil([&] { return log.begins > 0; });
  ASSERT_EQ(log.begins, 1);
  EXPECT_EQ(log.last.gameObject->name(), "ground");
  ASSERT_TRUE(log.last.hasPoint);
  EXPECT_LT(log.last.point.y, log.centreYAtBegin);  // the contact is below the body's centre
  EXPECT_NEAR(log.last.point.y, 0.5f, 0.03f);
  EXPECT_NEAR(log.last.point.x, 0.0f, 0.03f);
  const Bounds b = body.GetComponent<BoxCollider>()->bounds();
  EXPECT_GT(log.last.point.x, b.min().x);  // inside the edges, so a ground test accepts it
  EXPECT_LT(log.last.point.x, b.max().x);

  StepUntil([&] { return body.GetComponent<Rigidbody>()->velocity().SqrLength() == 0; }, 100);
  // The ground's top is at 0.5 and half the body's height is 0.4, which gives 0.9.
  EXPECT_NEAR(body.position().y, 0.9f, 0.03f);  // resting on top
  auto* rb = body.GetComponent<Rigidbody>();
  // Setting x again each frame keeps the body moving in spite of contact with the ground, and
  // passing y through leaves the fall to gravity.
  StepUntil([&] { rb->SetVelocity({4, rb->velocity().y}); return log.ends > 0; });
  EXPECT_EQ(log.ends, 1);
}

TEST_F(PhysicsTest, WallContactPointLiesOnTheSideFace) {
  // The wall covers x from 1.5 to 2.5 and y from 0 to 1. The ground's top is at -0.5, so the
  // resting body reaches up to about 0.3 and meets the wall's side, not its top.
  Box("wall", {2, 0.5f, 0});
  Box("ground", {0, -1, 0});
  engine.Find("ground")->GetComponent<BoxCollider>()->size = {10, 1};
  GameObject& body = Body({0, 0, 0});
  auto& log = body.AddComponent<ContactLog>();
  auto* rb = body.GetComponent<Rigidbody>();
  // The first contact is the ground and the second the wall, so the wait is for two.
  StepUntil([&] { rb->SetVelocity({3, rb->velocity().y}); return log.begins >= 2; });
  ASSERT_EQ(log.begins, 2);
  EXPECT_EQ(log.last.gameObject->name(), "wall");
  EXPECT_GE(log.last.point.x, body.GetComponent<BoxCollider>()->bounds().max().x);  // not inside: no floor
}

TEST_F(PhysicsTest, TriggerEnterReachesBothSidesAndDoesNotBlock) {
  Box("zone", {0, 1, 0}, /*trigger=*/true);
  auto& zoneLog = engine.Find("zone")->AddComponent<ContactLog>();
  Box("ground", {0, -3, 0});
  GameObject& body = Body({0, 4, 0});
  auto& log = body.AddComponent<ContactLog>();
  StepUntil([&] { return log.begins > 0; });
  EXPECT_EQ(log.triggers, 1);
  EXPECT_EQ(log.lastTrigger, "zone");
  EXPECT_EQ(zoneLog.triggers, 1);
  EXPECT_EQ(log.last.gameObject->name(), "ground");  // fell through the trigger
}

TEST_F(PhysicsTest, DisabledColliderAndIgnoredLayersTouchNothing) {
  GameObject& ground = Box("ground", {0, 0, 0});
  ground.GetComponent<BoxCollider>()->SetColliderEnabled(false);
  GameObject& body = Body({0, 2, 0});
  auto& log = body.AddComponent<ContactLog>();
  test::StepFrames(engine, 60, 0.02f);
  EXPECT_EQ(log.begins, 0);
  // The body started at 2 and the box spans -0.5 to 0.5, so it must have passed right through.
  EXPECT_LT(body.position().y, -1.0f);

  engine.physics().SetLayerCollision(3, 3, false);
  // Placed at x = 10, well away from the first box and body.
  GameObject& a = Box("a", {10, 0, 0});
  a.GetComponent<BoxCollider>()->layer = 3;
  a.GetComponent<BoxCollider>()->SetColliderEnabled(true);
  GameObject& other = Body({10, 2, 0});
  other.GetComponent<BoxCollider>()->layer = 3;
  other.GetComponent<BoxCollider>()->SetColliderEnabled(true);
  auto& otherLog = other.AddComponent<ContactLog>();
  test::StepFrames(engine, 60, 0.02f);
  EXPECT_EQ(otherLog.begins, 0);
}

TEST_F(PhysicsTest, CodeMovesWinOverTheBodyAndKinematicBodiesIgnoreGravity) {
  GameObject& body = Body({0, 0, 0});
  auto* rb = body.GetComponent<Rigidbody>();
  rb->SetBodyType(BodyType::Kinematic);
  test::StepFrames(engine, 10, 0.02f);
  EXPECT_EQ(body.position(), Vec3(0, 0, 0));
  // Moved while still kinematic, then made dynamic: the next step must start from the new place,
  // so x stays at 5 while y begins to drop from 100.
  body.SetPosition({5, 100, 0});
  rb->SetBodyType(BodyType::Dynamic);
  engine.Step(0.02f);
  EXPECT_NEAR(body.position().x, 5, 1e-4);
  EXPECT_LT(body.position().y, 100);
}

}  // namespace
}  // namespace rumble
