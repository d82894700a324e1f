#pragma once
// Small drawing helpers shared by the renderer's passes: colours to SDL's bytes,
// tints, pixel-snapped rectangles and plain filled ones.
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/core/vec.h"

namespace rumble::paint {

inline Uint8 Byte(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
inline SDL_Color ToSdl(Color c) { return {Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)}; }
inline Color Times(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

inline void Tint(SDL_Texture* t, Color c) {
  SDL_SetTextureColorMod(t, Byte(c.r), Byte(c.g), Byte(c.b));
  SDL_SetTextureAlphaMod(t, Byte(c.a));
}

// Snapping both edges keeps neighbouring tiles seamless at any zoom.
inline SDL_Rect Snap(float x, float y, float w, float h) {
  const int x0 = static_cast<int>(std::lround(x)), y0 = static_cast<int>(std::lround(y));
  return {x0, y0, static_cast<int>(std::lround(x + w)) - x0, static_cast<int>(std::lround(y + h)) - y0};
}

// A plain rectangle of a colour in logical pixels; nothing for a clear colour or an empty size.
inline void FillRect(SDL_Renderer* target, float x, float y, float w, float h, Color c) {
  if (c.a <= 0 || w <= 0 || h <= 0) return;
  const SDL_Color s = ToSdl(c);
  SDL_SetRenderDrawBlendMode(target, c.a < 1 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(target, s.r, s.g, s.b, s.a);
  const SDL_Rect r = Snap(x, y, w, h);
  SDL_RenderFillRect(target, &r);
}

}  // namespace rumble::paint
