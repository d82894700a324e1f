/*
 * Chooses the camera's zoom by trying orthographic sizes from small to large until every needed
 * box is on the screen and clear of the HUD. ArenaFraming listens for the map-loaded event, and
 * Frame then gathers tiles, spawn points and surface positions as boxes, the HUD widgets as
 * covered rectangles, and the camera's possible movement as drift. FitOrthographicSize searches
 * that problem without touching the scene.
 */
#include "match/arena_framing.h"

#include <cassert>
#include <cmath>

#include "maps/map_loader.h"
#include "match/camera_controller.h"
#include "match/game_manager.h"
#include "platform/core/engine.h"
#include "platform/render/sprite.h"

namespace rumble {
namespace {

// Strict comparisons: rectangles that only share an edge do not overlap, so a box may sit flush
// against a widget.
bool Overlaps(const ScreenRect& a, const ScreenRect& b) {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

// Where the box lands on the screen for a camera at the origin, grown by how far the camera
// may drift: whatever it covers from any camera position within the drift.
ScreenRect OnScreen(const WorldBox& box, float drift, float size, Vec2 screen) {
  // Pixels per world unit; the size is half the view's height. A 720-pixel-high screen at size 10
  // gives 720 / 20 = 36.
  const float ppu = screen.y / (2 * size);
  // Screen y grows downward while world y grows upward, so the box's max.y yields the rectangle's
  // min.y.
  return {{screen.x * 0.5f + (box.min.x - drift) * ppu, screen.y * 0.5f - (box.max.y + drift) * ppu},
          {screen.x * 0.5f + (box.max.x + drift) * ppu, screen.y * 0.5f - (box.min.y - drift) * ppu}};
}

bool Fits(const FramingProblem& p, float size) {
  for (const WorldBox& box : p.needed) {
    const ScreenRect r = OnScreen(box, p.drift, size, p.screen);
    if (r.min.x < 0 || r.min.y < 0 || r.max.x > p.screen.x || r.max.y > p.screen.y) return false;
    for (const ScreenRect& hidden : p.covered) {
      if (Overlaps(r, hidden)) return false;
    }
  }
  return true;
}

WorldBox Around(Vec3 at, float half) { return {{at.x - half, at.y - half}, {at.x + half, at.y + half}}; }

}  // namespace

std::optional<float> FitOrthographicSize(const FramingProblem& problem) {
  if (problem.sizeStep <= 0) return std::nullopt;
  // The small addition keeps a quotient that rounding left just under a whole number from losing
  // its last step. From 3 to 20 at 0.05 there are 340 steps, hence 341 sizes with both ends tried.
  const int steps = static_cast<int>(std::floor((problem.maxSize - problem.minSize) / problem.sizeStep + 1e-3f));
  for (int i = 0; i <= steps; ++i) {
    const float size = problem.minSize + problem.sizeStep * static_cast<float>(i);
    if (Fits(problem, size)) return size;
  }
  return std::nullopt;
}

void ArenaFraming::Awake() { assert(gameManager && "the arena framing is handed the match controller"); }

void ArenaFraming::OnEnable() {
  token_ = gameManager->onMapLoaded.Subscribe([this] { Frame(); });
  subscribed_ = true;
}

void ArenaFraming::OnDisable() {
  if (!subscribed_) return;
  if (GameManager* gm = gameManager.get()) gm->onMapLoaded.Unsubscribe(token_);
  subscribed_ = false;
}

void ArenaFraming::Frame() {
  Camera* camera = GetComponent<Camera>();
  const GameManager* gm = gameManager.get();
  MapLoader* map = gm->mapLoader.get();
  if (!camera) return;
  FramingProblem problem;
  for (const Ref<GameObject>& tile : map->map) {
    if (const GameObject* t = tile.get()) problem.needed.push_back(Around(t->position(), tileHalf));
  }
  for (const Vec3& spawn : gm->spawnPoints) problem.needed.push_back(Around(spawn, characterHalf));
  // Asking here also fills the map builder's surface cache, which is sound because the map-loaded
  // event follows the centring.
  for (const Vec3& place : map->GetSurfacePositions()) problem.needed.push_back(Around(place, pickupHalf));
  for (const Ref<Widget>& w : hud) {
    if (const Widget* widget = w.get()) problem.covered.push_back(widget->screenRect());
  }
  // The tracker's target lies within maxDistFromCenter of the origin before it is scaled by
  // its influence, and the camera only ever blends toward such targets from the origin.
  if (const CameraController* tracker = GetComponent<CameraController>(); tracker && tracker->doTrack) {
    // Influence may be negative, and drift is a distance: -0.5 with a limit of 4 gives 2.
    problem.drift = std::fabs(tracker->influence) * tracker->maxDistFromCenter;
  }
  problem.drift += shakeReach;
  if (const std::optional<float> size = FitOrthographicSize(problem)) {
    camera->orthographicSize = *size;
  } else {
    engine().log().Error("The map does not fit beside the HUD at any zoom; the camera shows {} units", fallbackSize);
    camera->orthographicSize = fallbackSize;
  }
}

}  // namespace rumble
