#pragma once
// Frames the arena clear of the HUD: once the map is built, the camera is zoomed so that
// everything a player needs (the tiles, the spawn points and the places where pickups
// appear) lies on the screen and under none of the HUD's widgets, wherever the camera
// drifts while it follows the characters. The smallest such view wins, so a small map is
// drawn large. It sits on the camera, beside the camera controller whose reach it allows for,
// and is handed the match controller, whose map-loaded event it frames on.
#include <optional>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/events.h"
#include "platform/core/ref.h"
#include "platform/core/vec.h"
#include "platform/ui/widgets.h"

namespace rumble {

class GameManager;

// A box in the world, in world units.
struct WorldBox {
  Vec2 min, max;
};

struct FramingProblem {
  std::vector<WorldBox> needed;     // must be seen in full
  std::vector<ScreenRect> covered;  // logical pixels hidden by the HUD
  float drift = 0;                  // the camera's centre stays this close to the origin, in x and y
  Vec2 screen{1280, 720};           // logical pixels
  float minSize = 3, maxSize = 20;  // the orthographic sizes (half heights) tried ...
  float sizeStep = 0.05f;           // ... at this spacing
};

// The smallest orthographic size in the problem's range at which every needed box, moved
// anywhere within the drift, is on screen and overlaps no covered rectangle; none if no
// size in the range does.
std::optional<float> FitOrthographicSize(const FramingProblem& problem);

class ArenaFraming : public Component {
 public:
  std::vector<Ref<Widget>> hud;  // the widgets that hide what lies under them
  float tileHalf = 0.5f;         // a tile's half size
  float characterHalf = 0.65f;   // half the size of a character standing at a spawn point
  float pickupHalf = 0.5f;       // half the size of a pickup at a surface position
  float shakeReach = 0.1f;       // how far the camera's death shake moves it
  float fallbackSize = 10;       // used when nothing fits (logged)
  Ref<GameManager> gameManager;  // its spawn points and map builder

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

  // Frames the built map now; what the map-loaded event calls.
  void Frame();

 private:
  EventToken token_ = 0;
  bool subscribed_ = false;
};

}  // namespace rumble
