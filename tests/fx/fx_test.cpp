// Presentation components offline: shakes, sound pitch, button feedback, background movers
// and particle effect lifetimes.
#include <gtest/gtest.h>

#include <memory>

#include "fx/audio_manager.h"
#include "fx/background_object_mover.h"
#include "fx/particle_manager.h"
#include "fx/shake.h"
#include "fx/ui_button.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/render/sprite.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"
#include "tests/support/engine_test.h"
#include "tests/support/test_engine.h"

namespace rumble::test {
namespace {

// The tests build objects in the fixture's one engine, call a component directly or send pointer
// events through engine.ui(), and then step frames by hand. Results are read back from positions,
// scales and pitch, or from a Ref once the object may be gone. Many checks depend on how much time
// the stepped frames add up to, so changing a frame count or step length means redoing the
// arithmetic beside it.
class FxTest : public OneEngineTest {
 protected:
  FxTest() : OneEngineTest("fx") {}
};

TEST_F(FxTest, ShakesEndExactlyWhereTheyStarted) {
  Shake& shake = engine.CreateObject("Shake").AddComponent<Shake>();
  GameObject& target = engine.CreateObject("Target");
  target.SetLocalPosition({3, 4, 0});
  shake.ShakeObject(&target, 0, 1, 10);  // a shake of no length shows nothing
  EXPECT_EQ(target.localPosition(), Vec3(3, 4, 0));
  // The shake lasts 0.3 s and the loop runs 30 frames of 1/60 s, 0.5 s in all, so it also covers
  // the frames after the shake has ended.
  shake.ShakeObject(&target, 0.3f, 5, 150);
  bool moved = false;
  for (int i = 0; i < 30; ++i) {
    engine.Step(1.0f / 60);
    // Latches any displacement, because a shake that did nothing would also end at the start
    // position.
    moved = moved || target.localPosition() != Vec3(3, 4, 0);
    EXPECT_LE(Distance(target.localPosition(), {3, 4, 0}), 5.0f + 1e-4f);
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(target.localPosition(), Vec3(3, 4, 0));
  // A second shake service destroys its own object.
  GameObject& second = engine.CreateObject("Shake2");
  second.AddComponent<Shake>();
  engine.Step(1.0f / 60);
  EXPECT_EQ(Shake::inst(), &shake);
}

TEST_F(FxTest, PitchIsRandomInRangeOrExactlyOne) {
  GameObject& o = engine.CreateObject("Audio");
  AudioSource& def = o.AddComponent<AudioSource>();
  AudioManager& am = o.AddComponent<AudioManager>();
  am.defaultAudioSource = Ref<AudioSource>(&def);
  AudioSource& voice = engine.CreateObject("Voice").AddComponent<AudioSource>();
  // The pitch is drawn at random, so one call could land in range by luck; a hundred make a wrong
  // range show.
  for (int i = 0; i < 100; ++i) {
    am.Play(voice, std::string("cast_fire"), true);
    EXPECT_GE(voice.pitch, 0.9f);
    EXPECT_LE(voice.pitch, 1.2f);
  }
  am.Play(voice, std::vector<AudioClip>{"hit_0", "hit_1"}, false);
  EXPECT_EQ(voice.pitch, 1.0f);
  // 0.5 lies outside the random range and differs from the fixed 1, so a write of either kind
  // would show.
  def.pitch = 0.5f;
  am.Play(std::string("button_click"));
  EXPECT_EQ(def.pitch, 0.5f);  // button sounds leave the source's pitch alone
  am.Play(voice, std::vector<AudioClip>{}, true);  // nothing to choose from: nothing plays
}

TEST_F(FxTest, ButtonsGrowUnderThePointerAndShrinkWhilePressed) {
  GameObject& o = engine.CreateObject("Button");
  o.SetLocalPosition({0, 0, 0});  // at the screen's centre
  o.SetLocalScale({2, 2, 2});
  o.AddComponent<Image>().size = {100, 50};
  UIButton& button = o.AddComponent<UIButton>();
  engine.Step(1.0f / 60);
  engine.ui().PointerMove({640, 360});
  engine.Step(1.0f / 60);
  EXPECT_FLOAT_EQ(button.targetScale(), 2.1f);
  // The 0.173 is the length of the change (0.1, 0.1, 0.1), that is 0.1 times the square root of 3:
  // the speed applies to the whole scale vector, not to each axis.
  StepFrames(engine, 5);  // 0.087 s at 2 per second covers the 0.173 of change
  EXPECT_NEAR(o.localScale().x, 2.1f, 1e-6f);
  engine.ui().PointerDown({640, 360});
  engine.Step(1.0f / 60);
  EXPECT_FLOAT_EQ(button.targetScale(), 2.0f);
  engine.ui().PointerUp({640, 360});
  StepFrames(engine, 10);
  EXPECT_NEAR(o.localScale().x, 2.1f, 1e-6f);  // released under the pointer: the hover size
}

TEST_F(FxTest, BackgroundObjectsDriftAndComeBack) {
  GameObject& cloud = engine.CreateObject("Cloud");
  cloud.SetPosition({-5, 3, 0});
  auto& mover = cloud.AddComponent<BackgroundObjectMover>();
  mover.dir = {1, 0, 0};
  mover.speed = 2;
  mover.resetTime = 10;
  StepFrames(engine, 60, 0.05f);  // 3 s
  // 3 s at 2 units a second is 6 units, from -5 to 1. The tolerance is a little more than the 0.1
  // covered in one frame.
  EXPECT_NEAR(cloud.position().x, 1, 0.15f);
  StepFrames(engine, 150, 0.05f);  // 10.5 s: back at the start at 10 s, then on again
  EXPECT_NEAR(cloud.position().x, -5 + 2 * 0.5f, 0.15f);
}

TEST_F(FxTest, EffectsFollowTheirParentAndLeaveAfterTheirDuration) {
  engine.RegisterTemplate("Effects/test", [](GameObject& o) { o.AddComponent<ParticleEffect>().duration = 0.5f; });
  ParticleManager& particles = engine.CreateObject("Particles").AddComponent<ParticleManager>();
  GameObject& runner = engine.CreateObject("Runner");
  GameObject* fx = particles.Create("Effects/test", {0, 0, 0}, &runner);
  ASSERT_NE(fx, nullptr);
  // The raw pointer may dangle once the effect has gone, so its lifetime is watched through a Ref.
  Ref<GameObject> ref = fx->ref();
  runner.SetPosition({3, 0, 0});
  // No frame has run since the runner moved, so the effect must follow at once.
  EXPECT_EQ(fx->position(), Vec3(3, 0, 0));
  // Counted at 60 frames a second, 20 frames are 0.33 s, inside the 0.5 s duration, and the 15
  // after them bring it to 0.58 s, past it.
  StepFrames(engine, 20);
  EXPECT_TRUE(ref);
  StepFrames(engine, 15);
  EXPECT_FALSE(ref);
  EXPECT_EQ(particles.Create("Effects/none", {0, 0, 0}), nullptr);
}

}  // namespace
}  // namespace rumble::test
