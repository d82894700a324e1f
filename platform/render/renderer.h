#pragma once
// Draws one engine's frame onto an SDL renderer whose logical screen is
// 1280x720: the sky and parallax hills, the world's sprites (tiles, characters,
// projectiles, pickups) through the main camera, particle effects, then the UI
// widgets. It only reads the scene; nothing in the simulation knows it exists.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/vec.h"
#include "platform/render/particles.h"
#include "platform/render/sprite_catalog.h"
#include "platform/render/view.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

namespace rumble {

class Engine;
class Log;
class TextCache;
class Widget;
struct SpriteInfo;

struct RendererSettings {
  std::string assetsDir;   // holds Sprites/sprites.json and Sprites/particles.json
  bool backdrop = true;    // sky, hills and clouds behind the world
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
  struct Picture { SDL_Texture* texture = nullptr; SDL_Surface* pixels = nullptr; bool smooth = false; };
  struct Loaded {
    SDL_Texture* texture = nullptr;
    const SpriteInfo* info = nullptr;
    const Picture* picture = nullptr;
  };
  struct AnimTrack { std::string look; int state = 0; float since = 0; uint64_t seen = 0; };
  struct WorldItem;

  Loaded Sprite(const std::string& name);
  // On the software target, stretching while blending is the slowest thing it
  // does, so sprites are stretched (and nine-sliced, and mirrored) once per
  // drawn size and kept. Null on a GPU target, which stretches for free.
  SDL_Texture* Sized(const Loaded& s, int width, int height, bool flipX);
  void DrawBackdrop(float now);
  void DrawWorld(Engine& engine);
  void DrawWidget(Engine& engine, Widget& w);
  // Stretches a sprite (nine-sliced when it has borders) over a logical rectangle.
  void DrawSpriteRect(const Loaded& s, float x, float y, float w, float h, Color tint);
  void DrawFilled(const Loaded& s, float x, float y, float w, float h, Color tint, int method, float amount);
  void FillRect(float x, float y, float w, float h, Color c);
  void DrawText(const std::string& text, float size, bool bold, int align, float x, float y, float w, float h, Color c);
  void DrawTextLine(const std::string& text, float size, bool bold, int align, float x, float y, float w, float h, Color c);

  SDL_Renderer* target_;
  RendererSettings settings_;
  SpriteCatalog sprites_;
  ParticleCatalog particles_;
  std::string spriteDir_;
  std::unordered_map<std::string, Picture> pictures_;  // by file; no texture when it failed to load
  std::unordered_map<std::string, SDL_Texture*> sized_;  // by file, size and mirroring
  bool software_ = false;
  std::unordered_map<uint64_t, AnimTrack> anims_;           // by object id
  std::unique_ptr<TextCache> text_;
  std::vector<Particle> scratch_;
  CameraView view_;
  FrameStats stats_;
  uint64_t frame_ = 0;
};

}  // namespace rumble
