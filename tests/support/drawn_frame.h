#pragma once
// A frame drawn by the software target, read back pixel by pixel: the renderer's
// tests and the tests of the scenes it draws share it. Needs rumble_render.
#include <cmath>
#include <functional>

#include "platform/core/engine.h"
#include "platform/render/offscreen.h"
#include "platform/render/renderer.h"
#include "platform/resources/resources.h"

namespace rumble::test {

struct Frame {
  explicit Frame(int w = 1280, int h = 720) : target(w, h) {}
  OffscreenTarget target;
  // Pixels in a rectangle for which `pred` holds.
  int Count(int x0, int y0, int x1, int y1, const std::function<bool(Color)>& pred) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += pred(target.PixelAt(x, y));
    return n;
  }
  bool SameRegion(const Frame& o, int x0, int y0, int x1, int y1) const {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (!(target.PixelAt(x, y) == o.target.PixelAt(x, y))) return false;
    return true;
  }
};

inline bool Near(Color a, Color b, float tol = 0.03f) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

// Draws the engine's current scene into `f` with a renderer of these settings (the
// engine's assets unless they name others) and returns what it counted.
inline Renderer::FrameStats DrawInto(Frame& f, Engine& engine, RendererSettings rs) {
  if (rs.assetsDir.empty()) rs.assetsDir = engine.resources().root();
  if (!rs.log) rs.log = &engine.log();
  Renderer r(f.target.renderer(), rs);
  Engine::Scope scope(engine);
  r.DrawFrame(engine);
  return r.lastFrame();
}

}  // namespace rumble::test
