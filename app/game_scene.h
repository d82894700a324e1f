#pragma once
// The "Game" scene: match controller, roster, spell catalogue, map builder,
// backend client, presentation services, camera, backdrop and the HUD (four
// player panels, header and centre lines, the on-screen controls, a leave button).
#include "platform/core/vec.h"

namespace rumble {
class Engine;
}

namespace rumble::app {

// The scene's settings of the match.
struct GameSceneSettings {
  static constexpr float kEndGameHangTime = 4.0f;
  static constexpr float kDeadDuration = 2.0f;
  static constexpr float kCameraSize = 7.5f;  // a whole map (27 tiles wide) fits the 16:9 view
  static constexpr float kTrackSmooth = 2.0f;
  static constexpr float kInfluence = 0.5f;
  static constexpr float kMaxDistFromCenter = 6.0f;
  static constexpr int kPanels = 4;
  static constexpr int kHearts = 5;
};

// The colour of each roster index: its panel, and the winner's line at the end.
Color PlayerColor(int networkID);

void RegisterGameScene(Engine& engine);

}  // namespace rumble::app
