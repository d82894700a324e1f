#pragma once
// A software render target: an SDL surface in memory with SDL's software
// renderer on it. Needs no display and no video driver, so headless runs,
// screenshots and tests draw real frames anywhere.
#include <string>

#include "platform/core/vec.h"

struct SDL_Renderer;
struct SDL_Surface;

namespace rumble {

class OffscreenTarget {
 public:
  // A target of `width` x `height` pixels; the logical screen is always 1280x720
  // and is scaled (letterboxed) into it.
  explicit OffscreenTarget(int width = 1280, int height = 720);
  ~OffscreenTarget();
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;

  bool ok() const { return renderer_ != nullptr; }
  SDL_Renderer* renderer() const { return renderer_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The pixel at target coordinates (opaque frames: alpha is 1). Black outside.
  Color PixelAt(int x, int y) const;
  // Writes the frame as a PNG; false (with the reason in `error`) when it cannot.
  bool SavePng(const std::string& path, std::string* error = nullptr) const;

 private:
  int width_, height_;
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
};

}  // namespace rumble
