/*
 * Loads each sprite file once and, on a software renderer, also keeps copies stretched to the
 * sizes drawn. Get resolves a name through the catalogue to a shared picture, and Sized takes that
 * result and returns a copy for one size and facing, or null when the caller has to stretch by
 * itself. Failures are cached like successes, so neither method repeats failed work on every
 * frame. The renderer must outlive the cache, whose destructor frees the textures.
 */
#include "platform/render/texture_cache.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/render/sprite_catalog.h"
#include "platform/resources/resources.h"

namespace rumble {

namespace {

// Enough for every sprite at the few sizes a frame draws it; past it the
// stretched copies are dropped and made again as they are drawn.
constexpr size_t kMaxSized = 768;
// Limits each side of a stretched copy; at 4 bytes per pixel, 4096 x 4096 already takes 64 MiB.
constexpr int kMaxSide = 4096;

}  // namespace

TextureCache::TextureCache(SDL_Renderer* target, const SpriteCatalog& sprites, std::string spriteDir, Log* log)
    : target_(target), sprites_(sprites), spriteDir_(std::move(spriteDir)), log_(log) {
  SDL_RendererInfo info;
  // A failed query leaves this false, so the target is treated like a GPU one.
  software_ = SDL_GetRendererInfo(target_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

TextureCache::~TextureCache() {
  for (auto& [key, t] : sized_) if (t) SDL_DestroyTexture(t);
  for (auto& [file, p] : pictures_) {
    if (p.texture) SDL_DestroyTexture(p.texture);
    if (p.pixels) SDL_FreeSurface(p.pixels);
  }
}

TextureCache::Sprite TextureCache::Get(std::string_view name) {
  Sprite out;
  if (name.empty()) return out;
  out.info = sprites_.Find(name);
  if (!out.info) return out;
  // Keyed by file, so sprites that name the same file share a picture, and the first one asked for
  // decides its `smooth` flag.
  auto it = pictures_.find(out.info->file);
  if (it == pictures_.end()) {
    Picture pic;
    const std::string path = spriteDir_ + "/" + out.info->file;
    // A path that IsSafePath refuses is handled like a file that did not load.
    if (SDL_Surface* s = Resources::IsSafePath(out.info->file) ? IMG_Load(path.c_str()) : nullptr) {
      // A fixed 32-bit format lets Sized stretch into a surface of the same format and mirror
      // whole pixels as uint32_t.
      pic.pixels = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
      SDL_FreeSurface(s);
    }
    if (pic.pixels) pic.texture = SDL_CreateTextureFromSurface(target_, pic.pixels);
    if (pic.texture) {
      SDL_SetTextureBlendMode(pic.texture, SDL_BLENDMODE_BLEND);
      pic.smooth = out.info->smooth;
      SDL_SetTextureScaleMode(pic.texture, pic.smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    } else if (log_) {
      log_->Error("Cannot load the sprite {} from {}: {}", name, path, IMG_GetError());
    }
    // Only the software target reads the pixels again.
    if (!software_ && pic.pixels) {
      SDL_FreeSurface(pic.pixels);
      pic.pixels = nullptr;
    }
    // Stored even without a texture, so a bad file is tried and logged once.
    it = pictures_.emplace(out.info->file, pic).first;
  }
  // Stays valid as more pictures load: unordered_map does not move its elements, and none are
  // erased before the destructor.
  out.picture = &it->second;
  out.texture = it->second.texture;
  return out;
}

SDL_Texture* TextureCache::Sized(const Sprite& s, int w, int h, bool flipX) {
  if (!software_ || !s.picture || !s.picture->pixels || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
    return nullptr;
  SDL_Surface* src = s.picture->pixels;
  // At its own size, neither mirrored nor sliced, the loaded texture already fits.
  if (w == src->w && h == src->h && !flipX && !s.info->sliced()) return s.texture;
  std::string key = s.info->file;
  // For example "a.png|64x32f" for a mirrored 64 x 32 copy.
  key += '|' + std::to_string(w) + 'x' + std::to_string(h) + (flipX ? "f" : "");
  if (auto it = sized_.find(key); it != sized_.end()) return it->second;
  // Empties the whole cache, which destroys textures returned by earlier calls, so callers must
  // not hold on to them.
  if (sized_.size() >= kMaxSized) {
    for (auto& [k, t] : sized_) if (t) SDL_DestroyTexture(t);
    sized_.clear();
  }
  SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Texture* tex = nullptr;
  if (out) {
    auto stretch = [&](SDL_Rect from, SDL_Rect to) {
      // A zero border or a fully squeezed middle gives an empty patch, which has nothing to copy.
      if (from.w <= 0 || from.h <= 0 || to.w <= 0 || to.h <= 0) return;
      if (s.picture->smooth) SDL_SoftStretchLinear(src, &from, out, &to);
      else SDL_SoftStretch(src, &from, out, &to);
    };
    if (s.info->sliced()) {
      const int l = s.info->slice[0], t = s.info->slice[1], r = s.info->slice[2], b = s.info->slice[3];
      // Shrinks the borders when the target is too small for them: left and right of 20 in a width
      // of 30 give k = 0.75, so 15 each. Otherwise k stays 1, and max(1, ...) avoids dividing by
      // zero.
      const float k = std::min({1.0f, static_cast<float>(w) / static_cast<float>(std::max(1, l + r)),
                                static_cast<float>(h) / static_cast<float>(std::max(1, t + b))});
      const int L = static_cast<int>(std::lround(static_cast<float>(l) * k)), T = static_cast<int>(std::lround(static_cast<float>(t) * k));
      const int R = static_cast<int>(std::lround(static_cast<float>(r) * k)), B = static_cast<int>(std::lround(static_cast<float>(b) * k));
      // Cut positions in the source and the target. Corners keep the scaled border size, edges
      // stretch along one axis and the middle along both.
      const int sx[4] = {0, l, src->w - r, src->w}, sy[4] = {0, t, src->h - b, src->h};
      const int dx[4] = {0, L, w - R, w}, dy[4] = {0, T, h - B, h};
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
          stretch({sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]}, {dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]});
    } else {
      stretch({0, 0, src->w, src->h}, {0, 0, w, h});
    }
    if (flipX) {
      for (int y = 0; y < h; ++y) {
        // Rows are found through the pitch, which may be larger than the width in bytes.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(out->pixels) + static_cast<size_t>(y) * static_cast<size_t>(out->pitch));
        std::reverse(row, row + w);
      }
    }
    tex = SDL_CreateTextureFromSurface(target_, out);
    SDL_FreeSurface(out);
    if (tex) SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  }
  // A null is kept as well, so a failed copy is not retried until the cache is emptied.
  sized_[key] = tex;
  return tex;
}

}  // namespace rumble
