#pragma once
// Draws one engine's frame onto an SDL renderer whose logical screen is
// 1280x720: the backdrop the game describes, the world's sprites (tiles,
// characters, projectiles, pickups) through the main camera, particle effects,
// then the UI widgets. It only reads the scene; nothing in the simulation knows
// it exists. The work is split into a world pass, a widget pass and the texture
// cache they share.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/render/backdrop.h"
#include "platform/render/particles.h"
#include "platform/render/sprite_catalog.h"
#include "platform/render/view.h"

struct SDL_Renderer;

namespace rumble {

class Engine;
class Log;
class TextCache;
class TextureCache;
class WidgetPass;
class WorldPass;

struct RendererSettings {
  std::string assetsDir;   // holds Sprites/sprites.json and Sprites/particles.json
  Backdrop backdrop;       // drawn behind the world; empty draws only the camera's background colour
  bool drawUi = true;
  Log* log = nullptr;      // where missing files are reported (once each)
};

class Renderer {
 public:
  // `target` is not owned and must outlive the renderer; its output size (or
  // logical size) is taken as the 1280x720 logical screen.
  Renderer(SDL_Renderer* target, RendererSettings settings);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Clears and draws the whole frame of the engine's current scene at its clock.
  void DrawFrame(Engine& engine);

  struct FrameStats { int sprites = 0, particles = 0, widgets = 0; };
  const FrameStats& lastFrame() const { return stats_; }
  const SpriteCatalog& sprites() const { return sprites_; }
  const ParticleCatalog& particles() const { return particles_; }
  const CameraView& lastView() const { return view_; }

 private:
  SDL_Renderer* target_;
  RendererSettings settings_;
  SpriteCatalog sprites_;
  ParticleCatalog particles_;
  std::unique_ptr<TextureCache> textures_;
  std::unique_ptr<TextCache> text_;
  std::unique_ptr<WorldPass> world_;
  std::unique_ptr<WidgetPass> widgets_;
  CameraView view_;
  FrameStats stats_;
  uint64_t frame_ = 0;
};

}  // namespace rumble
