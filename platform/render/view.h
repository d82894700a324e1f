#pragma once
// Where things land on the logical screen: the camera's world-to-screen
// transform and the letterbox that fits the 16:9 logical screen into a window.
#include "platform/core/vec.h"

namespace rumble {

class Engine;

struct CameraView {
  Vec2 center{0, 0};             // world units, the middle of the view
  float orthographicSize = 5.5f; // half the visible height, world units
  Vec2 screen{1280, 720};        // logical pixels

  float PixelsPerUnit() const { return screen.y / (2 * orthographicSize); }
  // World (y up) to logical pixels (y down).
  Vec2 WorldToScreen(Vec2 world) const;
  Vec2 ScreenToWorld(Vec2 pixel) const;
  // Half the visible width and height, world units.
  Vec2 HalfExtent() const { return {orthographicSize * screen.x / screen.y, orthographicSize}; }

  // The main camera of the engine's scene (the first active one marked isMain,
  // else the first active one), or the default view when there is none.
  static CameraView Of(Engine& engine, Color* background = nullptr);
};

// The largest 16:9 (or `logical`-shaped) rectangle centred in a window, in window pixels.
struct Letterbox {
  float x = 0, y = 0, width = 0, height = 0;
  static Letterbox Fit(Vec2 logical, int windowWidth, int windowHeight);
  // Window pixels to logical pixels (may fall outside the logical screen on the bars).
  Vec2 ToLogical(Vec2 windowPixel, Vec2 logical) const;
};

}  // namespace rumble
