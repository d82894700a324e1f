/*
 * Checks that engines in one process share no state, and that object transforms, events and the
 * log behave as game code expects. Each test builds its engine on a temporary folder, creates
 * objects while a Scope makes that engine current, and drives it by calling Step. Manager and
 * Flags stand for the two kinds of state kept per engine: a single-instance slot and a block of
 * globals. Destroyed objects leave during a Step, so checks on removal come after one.
 */
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/core/events.h"
#include "tests/support/test_engine.h"

namespace rumble {
namespace {

// A manager that claims its engine's single-instance slot, as game managers do.
class Manager : public Component {
 public:
  // The answer depends on which engine is current, so outside a Scope or a running Step it has no
  // fixed engine to ask.
  static Manager* inst() { return Engine::Current().Instance<Manager>(); }
  void Awake() override {
    // The first manager keeps the slot. A later one fails the claim and destroys its own object.
    if (!engine().ClaimInstance(this)) engine().Destroy(&gameObject());
  }
  int frames = 0;
  // The test steps both engines outside any Scope, so this check holds only if Step makes its own
  // engine current.
  void Update() override { ++frames; EXPECT_EQ(inst(), this); }
};

struct Flags { bool gameEnded = false; };

TEST(EngineTest, TwoEnginesSideBySideKeepTheirOwnInstancesAndFlags) {
  // The folders are declared before the engines and so are removed after them.
  test::TempDir d1, d2;
  Engine a(test::ConfigIn(d1, "a")), b(test::ConfigIn(d2, "b"));
  Manager* ma;
  Manager* mb;
  { Engine::Scope s(a); ma = &a.CreateObject("m").AddComponent<Manager>(); a.Globals<Flags>().gameEnded = true; }
  { Engine::Scope s(b); mb = &b.CreateObject("m").AddComponent<Manager>(); }
  for (int i = 0; i < 3; ++i) { a.Step(0.016f); b.Step(0.016f); }
  EXPECT_EQ(ma->frames, 3);
  EXPECT_EQ(mb->frames, 3);
  EXPECT_EQ(a.Instance<Manager>(), ma);
  EXPECT_EQ(b.Instance<Manager>(), mb);
  EXPECT_TRUE(a.Globals<Flags>().gameEnded);
  EXPECT_FALSE(b.Globals<Flags>().gameEnded);

  // A second manager in the same engine removes itself; a destroyed one empties the slot.
  { Engine::Scope s(a); a.CreateObject("m2").AddComponent<Manager>(); }
  a.Step(0.016f);
  EXPECT_EQ(a.Instance<Manager>(), ma);
  EXPECT_EQ(a.Find("m2"), nullptr);
  a.Destroy(&ma->gameObject());
  a.Step(0.016f);
  EXPECT_EQ(a.Instance<Manager>(), nullptr);
}

TEST(EngineTest, TransformFollowsParentsAndFindSeesOnlyActiveObjects) {
  test::TempDir d;
  Engine e(test::ConfigIn(d));
  Engine::Scope s(e);
  GameObject& map = e.CreateObject("_Map");
  GameObject& tile = e.CreateObject("tile", &map);
  tile.SetLocalPosition({2, 1, 0});
  map.SetPosition({-0.5f, -0.5f, 0});
  // The parent's offset is added to the local position: 2 - 0.5 = 1.5 and 1 - 0.5 = 0.5. Mirroring
  // the parent then turns the local 2 into -2, which gives -2.5.
  EXPECT_EQ(tile.position(), Vec3(1.5f, 0.5f, 0));
  map.SetLocalScale({-1, 1, 1});
  EXPECT_EQ(tile.position(), Vec3(-2.5f, 0.5f, 0));
  // Leaving the parent keeps the world position, so the local one must be recalculated.
  tile.SetParent(nullptr);
  EXPECT_EQ(tile.position(), Vec3(-2.5f, 0.5f, 0));
  EXPECT_EQ(e.Find("tile"), &tile);
  tile.SetActive(false);
  EXPECT_EQ(e.Find("tile"), nullptr);
}

TEST(EngineTest, EventsSubscribeAndUnsubscribeWhileRaising) {
  Event<int> ev;
  int sum = 0;
  // The first listener captures this by reference because its value is known only after the second
  // has subscribed. Had the second still been called, the sum would be 202.
  EventToken second = 0;
  ev.Subscribe([&](int v) { sum += v; ev.Unsubscribe(second); });
  second = ev.Subscribe([&](int v) { sum += 100 * v; });
  ev.Raise(2);
  EXPECT_EQ(sum, 2);  // the second listener left before its turn
  EXPECT_EQ(ev.ListenerCount(), 1u);
}

TEST(EngineTest, LogKeepsInfoAndErrorLines) {
  test::TempDir d;
  Engine e(test::ConfigIn(d));
  e.log().Info("Room created with the code of '{}'", "K7ZQ2");
  e.log().Error("The tile 'Lava' cannot be found.");
  // The placeholder is filled in before the line is stored, so the search finds the value. The
  // level must match too.
  EXPECT_TRUE(e.log().Contains("K7ZQ2", LogLevel::Info));
  EXPECT_TRUE(e.log().Contains("Lava", LogLevel::Error));
  EXPECT_FALSE(e.log().Contains("K7ZQ2", LogLevel::Error));
}

}  // namespace
}  // namespace rumble
