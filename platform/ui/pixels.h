#pragma once
// A picture made at run time (a downloaded banner, a frame of a video): 8-bit RGBA rows,
// top row first. A widget shows it through PixelImage; the renderer uploads it again
// whenever `version` changes.
#include <cstdint>
#include <vector>

namespace rumble {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
};

}  // namespace rumble
