#pragma once
// The "Game" scene: match controller, roster, spell catalogue, map builder,
// backend client, presentation services, camera, backdrop and the HUD (four
// player panels, header and centre lines, the on-screen controls in touch play, a leave button).
// The camera frames each map clear of the HUD.
#include "platform/core/vec.h"

namespace rumble {
class Engine;
}

namespace rumble::app {

// The scene's settings of the match.
struct GameSceneSettings {
  static constexpr float kEndGameHangTime = 4.0f;
  static constexpr float kDeadDuration = 2.0f;
  // Until the map is built; then the camera frames the arena clear of the HUD.
  static constexpr float kCameraSize = 10.0f;
  // The camera drifts with the action by at most half a tile (influence times the limit).
  static constexpr float kTrackSmooth = 2.0f;
  static constexpr float kInfluence = 0.5f;
  static constexpr float kMaxDistFromCenter = 1.0f;
  static constexpr int kPanels = 4;
  static constexpr int kHearts = 5;
  // The HUD, in logical pixels: panels two by two in the top corners, buttons in the bottom ones.
  static constexpr float kPanelWidth = 236, kPanelHeight = 58, kPanelMargin = 6, kPanelGap = 4;
  static constexpr float kButtonSize = 108, kButtonMargin = 12, kButtonGap = 10;
};

// The colour of each roster index: its panel, and the winner's line at the end.
Color PlayerColor(int networkID);

struct GameSceneOptions {
  // The player plays by touch: the four on-screen buttons are drawn and drive the local
  // character. Without it they are not built at all, and the arena has their corners too.
  bool touchControls = false;
};

void RegisterGameScene(Engine& engine, const GameSceneOptions& options = {});

}  // namespace rumble::app
