/*
 * Pins down the order in which components receive their hooks, from creation through frames to
 * destruction and scene changes. Recorder components append "name.hook" to one journal, which the
 * tests compare whole, so an extra or missing call fails as surely as a wrong order. Tests clear
 * the journal between phases to look at one step alone. Frames of 0.005 s are used where a physics
 * step would only add noise.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "tests/support/test_engine.h"

namespace rumble {
namespace {

using Journal = std::vector<std::string>;

// Writes every hook it receives into a shared journal.
class Recorder : public Component {
 public:
  // The journal is borrowed and must outlive the component, as OnDestroy still writes to it.
  Recorder(Journal* j, std::string n) : journal(j), name(std::move(n)) {}
  Journal* journal;
  std::string name;
  std::function<void(Recorder&)> onUpdate;
  void Note(const char* hook) { journal->push_back(name + "." + hook); }
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  // The hook is noted before the callback runs, so whatever the callback causes appears after
  // "Update".
  void Update() override { Note("Update"); if (onUpdate) onUpdate(*this); }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
};

class LifecycleTest : public ::testing::Test {
 protected:
  Journal journal;  // outlives the engine, whose teardown still reports hooks
  test::TempDir dir;
  Engine engine{test::ConfigIn(dir)};
};

TEST_F(LifecycleTest, HooksRunInOrderAcrossFrames) {
  Engine::Scope scope(engine);
  engine.CreateObject("a").AddComponent<Recorder>(&journal, "a");
  // Awake and OnEnable run inside AddComponent, while Start waits for the next frame.
  EXPECT_EQ(journal, (Journal{"a.Awake", "a.OnEnable"}));
  journal.clear();
  engine.Step(0.02f);  // exactly one physics step
  EXPECT_EQ(journal, (Journal{"a.Start", "a.FixedUpdate", "a.Update", "a.LateUpdate"}));
}

TEST_F(LifecycleTest, TemplateComponentsAllExistBeforeAnyAwake) {
  Engine::Scope scope(engine);
  // The builder is only stored here and runs inside Instantiate. Components can therefore look
  // each other up in Awake, whatever order they were added in.
  engine.RegisterTemplate("Thing", [&](GameObject& o) {
    o.AddComponent<Recorder>(&journal, "first");
    o.AddComponent<Recorder>(&journal, "second");
    EXPECT_TRUE(journal.empty());  // nothing awakes while the template is being built
  });
  engine.Instantiate("Thing", {1, 2, 0});
  EXPECT_EQ(journal, (Journal{"first.Awake", "second.Awake", "first.OnEnable", "second.OnEnable"}));
  // An unknown template gives a null pointer and a logged error, so callers have to check the
  // result.
  EXPECT_EQ(engine.Instantiate("Missing", {}), nullptr);
  EXPECT_TRUE(engine.log().Contains("Missing", LogLevel::Error));
}

TEST_F(LifecycleTest, ObjectCreatedDuringUpdateStartsNextFrame) {
  Engine::Scope scope(engine);
  auto& spawner = engine.CreateObject("spawner").AddComponent<Recorder>(&journal, "spawner");
  bool spawned = false;
  spawner.onUpdate = [&](Recorder&) {
    // Without this flag each frame would add another child.
    if (spawned) return;
    spawned = true;
    engine.CreateObject("child").AddComponent<Recorder>(&journal, "child");
  };
  engine.Step(0.005f);  // no physics step in this frame
  // The child awakes in the middle of the spawner's Update, but gets neither Update nor LateUpdate
  // in this frame because it has not started.
  EXPECT_EQ(journal, (Journal{"spawner.Awake", "spawner.OnEnable", "spawner.Start", "spawner.Update", "child.Awake",
                              "child.OnEnable", "spawner.LateUpdate"}));
  journal.clear();
  engine.Step(0.005f);
  // Start comes before all updates of the frame, and each kind of update finishes for both objects
  // before the next kind begins.
  EXPECT_EQ(journal, (Journal{"child.Start", "spawner.Update", "child.Update", "spawner.LateUpdate", "child.LateUpdate"}));
}

TEST_F(LifecycleTest, DeactivationDisablesChildrenAndActivationAwakesLateObjects) {
  Engine::Scope scope(engine);
  GameObject& parent = engine.CreateObject("parent");
  GameObject& child = engine.CreateObject("child", &parent);
  // The parent goes inactive before the component is added. In the other order the child would
  // awake at once.
  parent.SetActive(false);
  child.AddComponent<Recorder>(&journal, "child");
  EXPECT_TRUE(journal.empty());  // inactive objects awake when first activated
  parent.SetActive(true);
  EXPECT_EQ(journal, (Journal{"child.Awake", "child.OnEnable"}));
  journal.clear();
  parent.SetActive(false);
  // Deactivation sends OnDisable alone; the object still exists and can be activated again.
  EXPECT_EQ(journal, (Journal{"child.OnDisable"}));
  EXPECT_FALSE(child.activeInHierarchy());
  EXPECT_EQ(engine.Find("child"), nullptr);
}

TEST_F(LifecycleTest, DestroyTakesEffectAtEndOfFrameAndEmptiesReferences) {
  Engine::Scope scope(engine);
  GameObject& obj = engine.CreateObject("doomed");
  auto& rec = obj.AddComponent<Recorder>(&journal, "doomed");
  engine.CreateObject("kid", &obj);
  // A Ref turns empty when its target is destroyed. The plain references obj and rec do not, so
  // they must not be used after the step that removes the object.
  Ref<GameObject> objRef(&obj);
  Ref<Recorder> recRef(&rec);
  Ref<GameObject> kidRef(engine.Find("kid"));
  // Gets Start out of the way, so that the journal below holds only the frame of the destruction.
  engine.Step(0.005f);
  // A component may destroy its own object from inside Update because the removal waits until the
  // end of the frame; the callback returns to a live object.
  rec.onUpdate = [&](Recorder& self) { self.engine().Destroy(&self.gameObject()); };
  journal.clear();
  engine.Step(0.005f);
  EXPECT_EQ(journal, (Journal{"doomed.Update", "doomed.OnDisable", "doomed.OnDestroy"}));  // no LateUpdate after Destroy
  EXPECT_FALSE(objRef);
  EXPECT_FALSE(recRef);
  EXPECT_FALSE(kidRef);  // children go with their parent
  EXPECT_EQ(engine.objectCount(), 0u);
}

TEST_F(LifecycleTest, DelayedDestroyWaitsForItsTime) {
  Engine::Scope scope(engine);
  Ref<GameObject> ref(&engine.CreateObject("later"));
  // The frame that reaches the delay is enough: the object goes in the 30th frame, not the one
  // after.
  engine.Destroy(ref.get(), 0.5f);
  test::StepFrames(engine, 29, 1.0f / 60);  // 0.483 s
  EXPECT_TRUE(ref);
  test::StepFrames(engine, 1, 1.0f / 60);   // 0.5 s
  EXPECT_FALSE(ref);
}

TEST_F(LifecycleTest, SceneLoadKeepsMarkedObjectsAndHoldsDeliveryUntilBuilt) {
  Engine::Scope scope(engine);
  int builds = 0;
  engine.RegisterScene("Menu", [&](Engine& e) {
    ++builds;
    EXPECT_TRUE(e.deliveryHeld());
    e.CreateObject("menu-thing");
  });
  GameObject& keeper = engine.CreateObject("keeper");
  engine.KeepAcrossLoads(keeper);
  Ref<GameObject> other(&engine.CreateObject("other"));
  engine.LoadScene("Menu");
  // Delivery is held from the request itself, not from the start of the build, so nothing is
  // delivered to the old scene in between.
  EXPECT_TRUE(engine.deliveryHeld());
  EXPECT_EQ(builds, 0);  // loading happens at the start of the next frame
  engine.Step(0.005f);
  EXPECT_EQ(builds, 1);
  EXPECT_FALSE(engine.deliveryHeld());
  EXPECT_EQ(engine.sceneName(), "Menu");
  // The marked object survives beside the new scene's own, while the unmarked one is gone.
  EXPECT_NE(engine.Find("keeper"), nullptr);
  EXPECT_NE(engine.Find("menu-thing"), nullptr);
  EXPECT_FALSE(other);
}

}  // namespace
}  // namespace rumble
