// The camera that follows the characters: offline, one engine, characters placed by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "match/camera_controller.h"
#include "match/game_manager.h"
#include "match/player_manager.h"
#include "platform/core/engine.h"
#include "platform/net/net_view.h"
#include "player/player.h"
#include "tests/support/match_managers.h"
#include "tests/support/engine_test.h"

namespace rumble::test {
namespace {

// Checks where the camera comes to rest after one engine step, given character positions, an
// influence factor and a distance limit. Each test calls Build first, since it creates the camera,
// managers and characters that the fixture's pointers refer to. A test then changes the match
// state or camera settings, steps the engine and reads the position back through CameraAt. The
// camera starts at z = -10, and every case expects that depth to stay.
class CameraTest : public OneEngineTest {
 protected:
  CameraTest() : OneEngineTest("camera") {}
  GameManager* gm = nullptr;
  PlayerManager* pm = nullptr;
  CameraController* cam = nullptr;
  std::vector<Player*> characters;

  void Build(const std::vector<Vec3>& positions, float influence, float maxDist) {
    MatchManagers managers = AddMatchManagers(engine, [&](MatchManagers& m) {
      GameObject& camObj = engine.CreateObject("Main Camera");
      camObj.SetPosition({0, 0, -10});
      cam = &camObj.AddComponent<CameraController>();
      cam->doTrack = true;
      cam->trackSmooth = 1000;  // the whole way in one frame
      cam->influence = influence;
      cam->maxDistFromCenter = maxDist;
      // Both managers are wired inside the callback, because a camera lacking either one stops the
      // game at its awake.
      cam->gameManager = Ref<GameManager>(&m.gm);
      cam->playerManager = Ref<PlayerManager>(&m.pm);
      for (size_t i = 0; i < positions.size(); ++i) {
        GameObject& o = engine.CreateObject("Character");
        o.SetPosition(positions[i]);
        o.AddComponent<NetView>();
        characters.push_back(&o.AddComponent<Player>());
        NetworkPlayer entry;
        entry.networkID = static_cast<int32_t>(i);
        entry.player = Ref<Player>(characters.back());
        m.pm.players.push_back(entry);
      }
    });
    gm = &managers.gm;
    pm = &managers.pm;
    // Tracking needs a state other than Initiation, in which the camera holds still.
    gm->gameState = GameState::Playing;
  }
  Vec3 CameraAt() const { return cam->gameObject().position(); }
};

TEST_F(CameraTest, TargetIsTheMeanOfTheLivingScaledTowardTheOrigin) {
  Build({{4, 2, 0}, {-2, 0, 0}}, 1, 100);
  engine.Step(1.0f / 60);
  // (4 - 2) / 2 = 1 and (2 + 0) / 2 = 1; influence 1 leaves that mean unscaled.
  EXPECT_EQ(CameraAt(), Vec3(1, 1, -10));
  characters[0]->curState = PlayerState::Dead;  // the mean still divides by every entry
  engine.Step(1.0f / 60);
  // Only (-2, 0) is summed but over two entries, giving (-1, 0) rather than (-2, 0).
  EXPECT_EQ(CameraAt(), Vec3(-1, 0, -10));
}

TEST_F(CameraTest, StaysPutWhenOffInInitiationOrLimitedToZero) {
  Build({{4, 2, 0}}, 1, 100);
  gm->gameState = GameState::Initiation;
  engine.Step(1.0f / 60);
  EXPECT_EQ(CameraAt(), Vec3(0, 0, -10));
  // Leaving Initiation makes doTrack the one thing holding the camera back here.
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
  Build({{6, 8, 0}}, 1, 5);
  cam->trackSmooth = 0;  // watch the factor at its lower end first
  engine.Step(1.0f / 60);
  EXPECT_EQ(CameraAt(), Vec3(0, 0, -10));
  cam->trackSmooth = 1000;
  engine.Step(1.0f / 60);
  // v = (6, 8, -10), length sqrt(200), scaled to length 5.
  const float k = 5.0f / std::sqrt(200.0f);
  // k is about 0.354, so x is about 2.12; a limit on x and y alone would give 3.
  EXPECT_NEAR(CameraAt().x, 6 * k, 1e-5f);
  EXPECT_NEAR(CameraAt().y, 8 * k, 1e-5f);
  // The scaled depth, about -3.54, is not applied to the camera.
  EXPECT_FLOAT_EQ(CameraAt().z, -10);
}

}  // namespace
}  // namespace rumble::test
