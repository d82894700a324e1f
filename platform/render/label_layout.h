#pragma once
// Keeps lines of text that follow objects (characters' names) readable when their objects
// stand together: a line that would cover another rises just above it, so names stack over
// a group instead of running into each other. Plain geometry in logical pixels, no SDL.
#include <vector>

#include "platform/core/vec.h"

namespace rumble {

struct LabelSlot {
  Vec2 wanted;  // the middle of the line where its object puts it
  Vec2 size;    // the line's width and height
};

struct LabelSpacing {
  Vec2 gap{8, 2};     // kept free between two lines, across and up
  float level = 6;    // lines whose wanted heights differ by less than this count as level
};

// The middle of each line, in the order of `slots`. Lines are placed lowest on the screen
// first and a line only ever rises, so a name never drops onto a lower character; it keeps
// its wanted across position, so it stays over its own object. Level lines are placed in the
// order given, so names of characters side by side do not swap from frame to frame.
std::vector<Vec2> LayOutLabels(const std::vector<LabelSlot>& slots, const LabelSpacing& spacing = {});

}  // namespace rumble
