/*
 * Pairs an in-memory ARGB surface with a software renderer that draws into it, so PixelAt and
 * SavePng work directly on the surface.
 */
#include "platform/render/offscreen.h"

#include <SDL.h>
#include <SDL_image.h>

namespace rumble {

OffscreenTarget::OffscreenTarget(int width, int height) : width_(width), height_(height) {
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface_) return;
  renderer_ = SDL_CreateSoftwareRenderer(surface_);
  if (renderer_) SDL_RenderSetLogicalSize(renderer_, 1280, 720);
}

OffscreenTarget::~OffscreenTarget() {
  // The renderer draws into the surface, so it has to go first.
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
}

Color OffscreenTarget::PixelAt(int x, int y) const {
  if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) return Color::Black();
  // The pitch is a row's length in bytes and may exceed width times 4, so the row is located in
  // bytes before x counts whole 32-bit pixels.
  const auto* row = static_cast<const uint8_t*>(surface_->pixels) + static_cast<size_t>(y) * static_cast<size_t>(surface_->pitch);
  const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
  Uint8 r, g, b;
  SDL_GetRGB(p, surface_->format, &r, &g, &b);
  return {r / 255.0f, g / 255.0f, b / 255.0f, 1};
}

bool OffscreenTarget::SavePng(const std::string& path, std::string* error) const {
  if (!surface_) {
    if (error) *error = "no render target";
    return false;
  }
  if (IMG_SavePNG(surface_, path.c_str()) != 0) {
    if (error) *error = IMG_GetError();
    return false;
  }
  return true;
}

}  // namespace rumble
