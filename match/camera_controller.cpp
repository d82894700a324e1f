/*
 * Moves the camera part of the way toward a target derived from the characters' positions each
 * frame. Start records the camera's initial position, whose z goes into that target, and
 * LateUpdate does the rest once the match has left Initiation.
 */
#include "match/camera_controller.h"

#include <algorithm>
#include <cassert>

#include "match/game_manager.h"
#include "match/player_manager.h"
#include "platform/core/engine.h"
#include "player/player.h"

namespace rumble {

void CameraController::Awake() {
  assert(gameManager && playerManager && "the camera is handed the match controller and the roster");
}

void CameraController::Start() { originPos_ = gameObject().position(); }

void CameraController::LateUpdate() {
  const std::vector<NetworkPlayer>& players = playerManager->players;
  // The empty test also protects the division by players.size() below.
  if (!doTrack || gameManager->gameState == GameState::Initiation || players.empty()) return;

  Vec3 sum{};
  for (const NetworkPlayer& entry : players) {
    Player* p = entry.player.get();
    if (p && p->curState != PlayerState::Dead) sum += p->gameObject().position();
  }
  const Vec3 mean = sum / static_cast<float>(players.size());
  Vec3 v(mean.x, mean.y, originPos_.z);
  if (v.Length() > maxDistFromCenter) {
    const float len = v.Length();
    v = len > 0 ? v * (maxDistFromCenter / len) : Vec3{};
  }
  if (v.Length() == 0) return;
  const Vec3 target = Vec3(v.x, v.y, originPos_.z) * influence;
  // The clamp stops a long frame from overshooting: at trackSmooth 5, 0.02 s covers a tenth of the
  // way, while 0.5 s would give 2.5 and is held to 1.
  const float t = std::clamp(trackSmooth * engine().DeltaTime(), 0.0f, 1.0f);
  gameObject().SetPosition(Lerp(gameObject().position(), target, t));
}

}  // namespace rumble
