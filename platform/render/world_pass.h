#pragma once
// The renderer's world pass: the backdrop the game handed over, then the scene's
// sprites (tiles, characters, projectiles, pickups), labels and particle effects through
// the main camera, in sorting order. It keeps each animated object's clock.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/render/particles.h"
#include "platform/render/texture_cache.h"
#include "platform/render/view.h"

struct SDL_Renderer;

namespace rumble {

class Engine;
class ParticleCatalog;
class SpriteCatalog;
class TextCache;
struct Backdrop;
struct BackdropLayer;

class WorldPass {
 public:
  struct Counts { int sprites = 0, particles = 0; };

  // Nothing here is owned; all of it must outlive the pass.
  WorldPass(SDL_Renderer* target, TextureCache& textures, TextCache& text, const SpriteCatalog& sprites,
            const ParticleCatalog& particles);

  // Draws the backdrop's layers back to front for the camera `view` at time `now` (seconds).
  void DrawBackdrop(const Backdrop& backdrop, const CameraView& view, float now);
  // Draws the active scene's sprites, labels and effects; `frame` counts the renderer's frames.
  Counts Draw(Engine& engine, const CameraView& view, uint64_t frame);

 private:
  struct AnimTrack { std::string look; int state = 0; float since = 0; uint64_t seen = 0; };
  struct Item;

  void DrawBand(const BackdropLayer& layer, const CameraView& view);
  void DrawPieces(const BackdropLayer& layer, const CameraView& view, float now);
  int DrawEffect(const Item& item, const CameraView& view, float now);
  bool DrawSprite(const Item& item, const CameraView& view, float now, uint64_t frame);
  // Where each label that keeps apart from the others goes this frame, by item.
  void LayOutLabels(const std::vector<Item>& items, const CameraView& view);
  bool DrawLabel(const Item& item, size_t index, const CameraView& view);

  SDL_Renderer* target_;
  TextureCache& textures_;
  TextCache& text_;
  const SpriteCatalog& sprites_;
  const ParticleCatalog& particles_;
  std::unordered_map<uint64_t, AnimTrack> anims_;  // by object id
  std::vector<Particle> scratch_;
  std::unordered_map<size_t, Vec2> labelAt_;  // this frame's laid-out labels: item index to middle
};

}  // namespace rumble
