#pragma once
// Eases the camera toward the middle of the living characters, scaled toward
// the world origin, once per frame after all other per-frame work. The scene builder hands it
// the match controller and the roster before it awakes.
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/vec.h"

namespace rumble {

class GameManager;
class PlayerManager;

class CameraController : public Component {
 public:
  bool doTrack = false;
  float trackSmooth = 0;        // fraction of the remaining way covered per second
  float influence = 0;          // 1: the target point itself; smaller stays nearer the origin
  float maxDistFromCenter = 0;  // limit on the target vector before `influence`
  Ref<GameManager> gameManager;      // whether the match has begun
  Ref<PlayerManager> playerManager;  // the characters to follow

  void Awake() override;
  void Start() override;
  void LateUpdate() override;

  Vec3 originPos() const { return originPos_; }

 private:
  Vec3 originPos_{};
};

}  // namespace rumble
