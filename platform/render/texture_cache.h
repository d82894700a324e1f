#pragma once
// The renderer's pictures: the texture of each file of the sprite catalogue,
// loaded on first use and kept, scaled smoothly or crisply as its catalogue
// entry says. On the software target, stretching while blending is the slowest
// thing it does, so sprites are also stretched (and nine-sliced, and mirrored)
// once per drawn size and kept.
#include <string>
#include <string_view>
#include <unordered_map>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

namespace rumble {

class Log;
class SpriteCatalog;
struct SpriteInfo;

class TextureCache {
 public:
  struct Picture {
    SDL_Texture* texture = nullptr;
    SDL_Surface* pixels = nullptr;  // kept only on the software target
    bool smooth = false;
  };
  // A sprite ready to draw. `info` is null for a name the catalogue lacks;
  // `texture` is null as well when its file did not load.
  struct Sprite {
    SDL_Texture* texture = nullptr;
    const SpriteInfo* info = nullptr;
    const Picture* picture = nullptr;
  };

  // `target` and `sprites` are not owned and must outlive the cache; files are
  // read from `spriteDir`, failures reported once each to `log` (may be null).
  TextureCache(SDL_Renderer* target, const SpriteCatalog& sprites, std::string spriteDir, Log* log);
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // The sprite called `name`, loading its file the first time.
  Sprite Get(std::string_view name);
  // The sprite stretched to `width` x `height` pixels (nine-sliced when it has
  // borders, mirrored when `flipX`), made once and kept. Null on a GPU target,
  // which stretches for free, and for sizes out of reason.
  SDL_Texture* Sized(const Sprite& sprite, int width, int height, bool flipX);

  bool software() const { return software_; }

 private:
  SDL_Renderer* target_;
  const SpriteCatalog& sprites_;
  std::string spriteDir_;
  Log* log_;
  bool software_ = false;
  std::unordered_map<std::string, Picture> pictures_;    // by file; no texture when it failed to load
  std::unordered_map<std::string, SDL_Texture*> sized_;  // by file, size and mirroring
};

}  // namespace rumble
