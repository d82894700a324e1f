// Opens the game window on the showcase scene, presses and holds the Right key
// through SDL's event queue, and reports where the walking character was seen
// on screen before and after: "before X after Y" (centre of its pixels).
#include <SDL.h>

#include <cstdio>
#include <vector>

#include "app/content.h"
#include "app/showcase_scene.h"
#include "platform/core/engine.h"
#include "platform/render/renderer.h"
#include "platform/render/sprite.h"
#include "platform/render/window.h"
#include "tests/support/temp_dir.h"

using namespace rumble;

namespace {

// The walker is tinted magenta so no other pixel of the scene looks like it.
float WalkerColumn(GameWindow& w, Engine& engine) {
  w.drawer().DrawFrame(engine);
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(w.renderer(), &width, &height);
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  if (SDL_RenderReadPixels(w.renderer(), nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4) != 0) return -1;
  double sum = 0;
  long n = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      if (r > 60 && b > 60 && g < 12) sum += x, ++n;
    }
  return n > 20 ? static_cast<float>(sum / static_cast<double>(n)) : -1;
}

void PushKey(SDL_Keycode key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  SDL_PushEvent(&e);
}

}  // namespace

int main() {
  EngineConfig config;
  config.name = "window";
  config.logToConsole = true;
  const test::TempDir dir("rumble-window-probe");
  config.profileDir = dir.str();
  Engine engine(config);
  app::ShowcaseOptions o;
  o.walker = true;
  app::RegisterShowcaseScene(engine, o);
  engine.LoadScene("Showcase");
  WindowSettings ws;
  ws.vsync = false;
  ws.width = 960;  // not the logical size: the frame is letterboxed and scaled
  ws.height = 600;
  ws.backdrop = app::LoadBackdrop(engine);
  GameWindow* window = GameWindow::Open(engine, ws);
  if (!window) return 2;
  engine.Step(1.0f / 60);
  engine.Find("Player0")->GetComponent<SpriteRenderer>()->color = {1, 0, 1, 1};
  for (int i = 0; i < 5; ++i) engine.Step(1.0f / 60);
  const float before = WalkerColumn(*window, engine);
  PushKey(SDLK_RIGHT, true);
  for (int i = 0; i < 30; ++i) engine.Step(1.0f / 60);
  PushKey(SDLK_RIGHT, false);
  engine.Step(1.0f / 60);
  const float after = WalkerColumn(*window, engine);
  PushKey(SDLK_ESCAPE, true);
  engine.Step(1.0f / 60);
  std::printf("before %.1f after %.1f\n", before, after);
  return 0;
}
