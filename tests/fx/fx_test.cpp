// Presentation components offline: camera tracking, shakes, sound pitch,
// button feedback, background movers and particle effect lifetimes.
#include <gtest/gtest.h>

#include <memory>

#include "fx/audio_manager.h"
#include "fx/background_object_mover.h"
#include "match/camera_controller.h"
#include "fx/particle_manager.h"
#include "fx/shake.h"
#include "fx/ui_button.h"
#include "match/game_manager.h"
#include "match/player_manager.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/net/net_view.h"
#include "platform/render/sprite.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"
#include "player/player.h"
#include "tests/support/test_engine.h"

namespace rumble::test {
namespace {

// Gives each test an engine of its own. The order of the members matters: the engine's
// configuration is made from the directory, and the scope needs the engine. They are destroyed in
// reverse, so the scope ends first and the directory outlives the engine.
class FxTest : public ::testing::Test {
 protected:
  TempDir dir;
  Engine engine{ConfigIn(dir, "fx")};
  Engine::Scope scope{engine};
};

// Adds a small match scene for the camera. The pointers stay null until a test calls Build, so
// that call has to come first.
class CameraTest : public FxTest {
 protected:
  GameManager* gm = nullptr;
  PlayerManager* pm = nullptr;
  CameraController* cam = nullptr;
  std::vector<Player*> characters;

  // Places one character at each position and lists it with the player manager, its index serving
  // as its network ID. The camera's settings and the player list are filled in before
  // EndConstruction, and the game state is set to Playing after it. The camera starts at (0, 0,
  // -10), which the tests compare against.
  void Build(const std::vector<Vec3>& positions, float influence, float maxDist) {
    engine.BeginConstruction();
    gm = &engine.CreateObject("GameManager").AddComponent<GameManager>();
    pm = &engine.CreateObject("PlayerManager").AddComponent<PlayerManager>();
    GameObject& camObj = engine.CreateObject("Main Camera");
    camObj.SetPosition({0, 0, -10});
    cam = &camObj.AddComponent<CameraController>();
    cam->doTrack = true;
    cam->trackSmooth = 1000;  // the whole way in one frame
    cam->influence = influence;
    cam->maxDistFromCenter = maxDist;
    for (size_t i = 0; i < positions.size(); ++i) {
      GameObject& o = engine.CreateObject("Character");
      o.SetPosition(positions[i]);
      o.AddComponent<NetView>();
      characters.push_back(&o.AddComponent<Player>());
      NetworkPlayer entry;
      entry.networkID = static_cast<int32_t>(i);
      entry.player = Ref<Player>(characters.back());
      pm->players.push_back(entry);
    }
    engine.EndConstruction();
    gm->gameState = GameState::Playing;
  }
  Vec3 CameraAt() const { return cam->gameObject().position(); }
};

TEST_F(CameraTest, TargetIsTheMeanOfTheLivingScaledTowardTheOrigin) {
  // The mean of the two is ((4 - 2) / 2, (2 + 0) / 2) = (1, 1). An influence of 1 leaves it
  // unscaled and a limit of 100 is too wide to matter; the camera keeps its own z of -10.
  Build({{4, 2, 0}, {-2, 0, 0}}, 1, 100);
  engine.Step(1.0f / 60);
  EXPECT_EQ(CameraAt(), Vec3(1, 1, -10));
  characters[0]->curState = PlayerState::Dead;  // the mean still divides by every entry
  engine.Step(1.0f / 60);
  // Only (-2, 0) still adds to the sum, but it is divided by both entries: -2 / 2 = -1. Dividing
  // by the living alone would give -2.
  EXPECT_EQ(CameraAt(), Vec3(-1, 0, -10));
}

// Each step leaves one reason for the camera to stay: first the game state, then the switch, then
// the limit. Without it the camera would go toward (4, 2), so an unchanged position shows that
// this one reason is enough.
TEST_F(CameraTest, StaysPutWhenOffInInitiationOrLimitedToZero) {
  Build({{4, 2, 0}}, 1, 100);
  gm->gameState = GameState::Initiation;
  engine.Step(1.0f / 60);
  EXPECT_EQ(CameraAt(), Vec3(0, 0, -10));
  // Leaves Initiation, so that from here on the state no longer holds the camera.
  gm->gameState = GameState::EndGame;
  cam->doTrack = false;
  engine.Step(1.0f / 60);
  EXPECT_EQ(CameraAt(), Vec3(0, 0, -10));
  cam->doTrack = true;
  cam->maxDistFromCenter = 0;
  engine.Step(1.0f / 60);
  EXPECT_EQ(CameraAt(), Vec3(0, 0, -10));
}

TEST_F(CameraTest, TheDepthCountsInTheLengthLimit) {
  // Measured in x and y alone the offset is 10 long, and a limit of 5 would give (3, 4). With the
  // depth of -10 it is about 14.14 long, so the factor is about 0.354 and the camera ends near
  // (2.12, 2.83).
  Build({{6, 8, 0}}, 1, 5);
  cam->trackSmooth = 0;  // watch the factor at its lower end first
  engine.Step(1.0f / 60);
  EXPECT_EQ(CameraAt(), Vec3(0, 0, -10));
  cam->trackSmooth = 1000;
  engine.Step(1.0f / 60);
  // v = (6, 8, -10), length sqrt(200), scaled to length 5.
  const float k = 5.0f / std::sqrt(200.0f);
  EXPECT_NEAR(CameraAt().x, 6 * k, 1e-5f);
  EXPECT_NEAR(CameraAt().y, 8 * k, 1e-5f);
  // The depth counts in the length but is not scaled with the rest: z stays at -10.
  EXPECT_FLOAT_EQ(CameraAt().z, -10);
}

TEST_F(FxTest, ShakesEndExactlyWhereTheyStarted) {
  Shake& shake = engine.CreateObject("Shake").AddComponent<Shake>();
  GameObject& target = engine.CreateObject("Target");
  target.SetLocalPosition({3, 4, 0});
  shake.ShakeObject(&target, 0, 1, 10);  // a shake of no length shows nothing
  EXPECT_EQ(target.localPosition(), Vec3(3, 4, 0));
  shake.ShakeObject(&target, 0.3f, 5, 150);
  bool moved = false;
  // Thirty frames are 0.5 s, longer than the shake's 0.3 s, so the loop also covers its end. At no
  // frame may the target be further from its start than the strength of 5, with a little room for
  // rounding.
  for (int i = 0; i < 30; ++i) {
    engine.Step(1.0f / 60);
    // Remembers a move in any frame, because by the end the target is back in place and a late
    // look would show nothing.
    moved = moved || target.localPosition() != Vec3(3, 4, 0);
    EXPECT_LE(Distance(target.localPosition(), {3, 4, 0}), 5.0f + 1e-4f);
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(target.localPosition(), Vec3(3, 4, 0));
  // A second shake service destroys its own object.
  GameObject& second = engine.CreateObject("Shake2");
  second.AddComponent<Shake>();
  // The first service must remain the shared instance after a second one has been added.
  engine.Step(1.0f / 60);
  EXPECT_EQ(Shake::inst(), &shake);
}

TEST_F(FxTest, PitchIsRandomInRangeOrExactlyOne) {
  GameObject& o = engine.CreateObject("Audio");
  AudioSource& def = o.AddComponent<AudioSource>();
  AudioManager& am = o.AddComponent<AudioManager>();
  am.defaultAudioSource = Ref<AudioSource>(&def);
  AudioSource& voice = engine.CreateObject("Voice").AddComponent<AudioSource>();
  // The pitch is drawn at random, so a single call could land in the range by luck; a hundred
  // draws test the bounds better.
  for (int i = 0; i < 100; ++i) {
    am.Play(voice, std::string("cast_fire"), true);
    EXPECT_GE(voice.pitch, 0.9f);
    EXPECT_LE(voice.pitch, 1.2f);
  }
  // The voice still has a random pitch from the loop, so reading exactly 1 shows that a call
  // without variation resets it.
  am.Play(voice, std::vector<AudioClip>{"hit_0", "hit_1"}, false);
  EXPECT_EQ(voice.pitch, 1.0f);
  // A value other than 1, so that a reset to the normal pitch would be noticed.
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
  // The target changes as soon as the pointer is over the button, 0.1 above its own scale of 2;
  // the scale that is drawn moves there over the next frames.
  EXPECT_FLOAT_EQ(button.targetScale(), 2.1f);
  // The 0.173 is the length of a change of 0.1 on each of three axes, sqrt(3) * 0.1. At 2 per
  // second that takes about 0.087 s.
  StepFrames(engine, 5);  // 0.087 s at 2 per second covers the 0.173 of change
  EXPECT_NEAR(o.localScale().x, 2.1f, 1e-6f);
  engine.ui().PointerDown({640, 360});
  engine.Step(1.0f / 60);
  // Pressing takes the target back to the button's own scale of 2, not below it.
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
  // From -5 at 2 per second for 3 s gives 1. One frame covers 0.05 * 2 = 0.1, so the tolerance of
  // 0.15 allows for being a frame off.
  EXPECT_NEAR(cloud.position().x, 1, 0.15f);
  StepFrames(engine, 150, 0.05f);  // 10.5 s: back at the start at 10 s, then on again
  // Half a second after the reset the cloud is 1 past its start, at -4. Without the reset it would
  // be at 16.
  EXPECT_NEAR(cloud.position().x, -5 + 2 * 0.5f, 0.15f);
}

TEST_F(FxTest, EffectsFollowTheirParentAndLeaveAfterTheirDuration) {
  engine.RegisterTemplate("Effects/test", [](GameObject& o) { o.AddComponent<ParticleEffect>().duration = 0.5f; });
  ParticleManager& particles = engine.CreateObject("Particles").AddComponent<ParticleManager>();
  GameObject& runner = engine.CreateObject("Runner");
  GameObject* fx = particles.Create("Effects/test", {0, 0, 0}, &runner);
  ASSERT_NE(fx, nullptr);
  // A Ref turns false once its object is destroyed. The checks on the effect's lifetime go through
  // it, because the raw pointer would dangle by then.
  Ref<GameObject> ref = fx->ref();
  runner.SetPosition({3, 0, 0});
  // No frame has run since the runner moved, so the effect's position follows its parent at once.
  EXPECT_EQ(fx->position(), Vec3(3, 0, 0));
  StepFrames(engine, 20);
  EXPECT_TRUE(ref);
  StepFrames(engine, 15);
  EXPECT_FALSE(ref);
  // A name with no registered template gives null, so a caller has to check what Create returns.
  EXPECT_EQ(particles.Create("Effects/none", {0, 0, 0}), nullptr);
}

}  // namespace
}  // namespace rumble::test
