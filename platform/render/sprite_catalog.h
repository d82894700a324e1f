#pragma once
// The sprite catalogue (Sprites/sprites.json): every picture with its file,
// pixel size, pivot, pixels per unit and how it is drawn; animations (frames at a rate) and
// looks (one animation per character state). Plain data, no SDL: the renderer
// loads the pictures, tests read the catalogue directly.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/vec.h"

namespace rumble {

class Log;

struct SpriteInfo {
  std::string file;           // relative to the catalogue's folder
  int width = 0, height = 0;  // pixels
  Vec2 pivot{0.5f, 0.5f};     // 0..1 from the top-left
  float pixelsPerUnit = 32;
  // Nine-slice borders in pixels (left, top, right, bottom); all 0 when the picture stretches whole.
  int slice[4] = {0, 0, 0, 0};
  // Painted art (backdrops, HUD) is scaled smoothly; pixel art keeps its pixels crisp.
  bool smooth = false;
  // Drawn additively as a particle, so overlapping sparks brighten each other.
  bool glow = false;
  // The sprite a pressed button shows instead; empty when the art has none.
  std::string pressed;
  bool sliced() const { return slice[0] + slice[1] + slice[2] + slice[3] > 0; }
};

struct AnimationInfo {
  std::vector<std::string> frames;  // sprite names
  float fps = 8;
  bool loop = true;
  // The frame shown `t` seconds after the animation started (the last one once a
  // non-looping animation is over). Empty when there are no frames.
  const std::string* FrameAt(float t) const;
};

class SpriteCatalog {
 public:
  // Parses the catalogue; entries that are malformed are skipped with a log line.
  // Returns false (and stays empty) when the text is not a catalogue at all.
  bool Parse(std::string_view json, Log* log = nullptr, std::string_view file = "sprites.json");

  const SpriteInfo* Find(std::string_view name) const;
  const AnimationInfo* FindAnimation(std::string_view name) const;
  // The animation a look plays for a state (0 Idle .. 4 Dead); out-of-range
  // states show the look's first animation. Null for an unknown look.
  const AnimationInfo* LookAnimation(std::string_view look, int state) const;
  size_t size() const { return sprites_.size(); }

 private:
  std::map<std::string, SpriteInfo, std::less<>> sprites_;
  std::map<std::string, AnimationInfo, std::less<>> animations_;
  std::map<std::string, std::vector<std::string>, std::less<>> looks_;
};

}  // namespace rumble
