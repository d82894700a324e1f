#pragma once
// What an object looks like, as data the renderer reads: a sprite with a tint
// and draw order, a label that follows an object, an animator that picks frames
// from an animation set by an integer parameter, the camera, and particle
// effects. No SDL type here: simulation code includes these, and only
// platform/render's drawing code draws them.
#include <map>
#include <string>

#include "platform/core/component.h"
#include "platform/core/vec.h"

namespace rumble {

class SpriteRenderer : public Component {
 public:
  std::string sprite;           // name in the sprite catalogue; empty draws a rectangle of `color`
  Color color = Color::White(); // the tint, multiplied with the sprite's pixels
  Vec2 size{1, 1};              // world units at scale 1 (a negative x scale mirrors it)
  int sortingOrder = 0;         // higher draws on top
  bool visible = true;
  float opacity = 1;            // multiplies the tint's alpha: a faded look that outlasts tint changes
};

// An animation set is a named entry of the sprite catalogue ("char0", ...)
// that maps the "State" parameter to an animation.
class Animator : public Component {
 public:
  std::string animationSet;
  void SetInteger(const std::string& name, int value) { ints_[name] = value; }
  int GetInteger(const std::string& name) const {
    auto it = ints_.find(name);
    return it == ints_.end() ? 0 : it->second;
  }
  const std::map<std::string, int>& integers() const { return ints_; }

 private:
  std::map<std::string, int> ints_;
};

// A line of text that follows an object through the world (a character's name): drawn at
// the object's position plus `offset` (world units, not mirrored by the object's scale), at a
// fixed size on the logical screen however far the camera is zoomed, with a dark outline.
class WorldLabel : public Component {
 public:
  std::string text;             // empty draws nothing
  Color color = Color::White();
  Vec2 offset{0, 0};            // the middle of the line, from the object's position
  float pixelSize = 22;         // logical pixels, at the 1280x720 screen
  bool bold = true;
  int sortingOrder = 0;         // among the world's sprites; higher draws on top
  bool visible = true;
  // Rises out of the way of other such labels it would cover (names of characters standing
  // together stack up instead of running into each other).
  bool keepApart = false;
};

class Camera : public Component {
 public:
  float orthographicSize = 5.5f;  // half the visible height, world units
  Color background{0.45f, 0.72f, 0.95f, 1};
  bool isMain = true;
};

// A particle effect; the renderer simulates its look from the effect name.
// The object is removed `duration` seconds after it was made (by whoever made it).
class ParticleEffect : public Component {
 public:
  std::string effect;
  float duration = 1;
  float startedAt() const { return startedAt_; }
  void Awake() override;

 private:
  float startedAt_ = 0;
};

}  // namespace rumble
