/*
 * Converts between world, screen and window coordinates. CameraView::Of picks the camera, and its
 * two conversions are inverses with y flipped, since world y grows upward and screen y downward.
 * Letterbox fits the logical screen into a window and maps window points back.
 */
#include "platform/render/view.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/render/sprite.h"

namespace rumble {

Vec2 CameraView::WorldToScreen(Vec2 w) const {
  const float ppu = PixelsPerUnit();
  return {screen.x * 0.5f + (w.x - center.x) * ppu, screen.y * 0.5f - (w.y - center.y) * ppu};
}

Vec2 CameraView::ScreenToWorld(Vec2 p) const {
  const float ppu = PixelsPerUnit();
  return {center.x + (p.x - screen.x * 0.5f) / ppu, center.y - (p.y - screen.y * 0.5f) / ppu};
}

CameraView CameraView::Of(Engine& engine, Color* background) {
  const Camera* chosen = nullptr;
  for (auto& obj : engine.objects()) {
    if (!obj->activeInHierarchy() || obj->destroyRequested()) continue;
    auto* cam = obj->GetComponent<Camera>();
    if (!cam || !cam->enabled()) continue;
    // The first usable main camera ends the search; otherwise the first usable camera of any kind
    // is taken.
    if (cam->isMain) { chosen = cam; break; }
    if (!chosen) chosen = cam;
  }
  CameraView view;
  if (chosen) {
    view.center = chosen->gameObject().position().xy();
    // Kept above zero so that a zero or negative size cannot upset the scale.
    view.orthographicSize = std::max(0.01f, chosen->orthographicSize);
    if (background) *background = chosen->background;
  } else if (background) {
    *background = Camera().background;
  }
  return view;
}

Letterbox Letterbox::Fit(Vec2 logical, int w, int h) {
  Letterbox box;
  if (w <= 0 || h <= 0 || logical.x <= 0 || logical.y <= 0) return box;
  // The smaller ratio fits both sides: 1280 x 720 in a 1000 x 1000 window scales by 0.78125 to
  // 1000 x 562.5, with y = 218.75.
  const float scale = std::min(static_cast<float>(w) / logical.x, static_cast<float>(h) / logical.y);
  box.width = logical.x * scale;
  box.height = logical.y * scale;
  box.x = (static_cast<float>(w) - box.width) * 0.5f;
  box.y = (static_cast<float>(h) - box.height) * 0.5f;
  return box;
}

Vec2 Letterbox::ToLogical(Vec2 p, Vec2 logical) const {
  // An empty box would divide by zero.
  if (width <= 0 || height <= 0) return {0, 0};
  return {(p.x - x) * logical.x / width, (p.y - y) * logical.y / height};
}

}  // namespace rumble
