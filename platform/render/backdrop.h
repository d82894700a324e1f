#pragma once
// A backdrop: pictures of the sprite catalogue drawn behind the world, back to
// front, placed in pixels of the logical screen. Layers follow the camera less
// than the world does (parallax), which reads as depth. Plain data, no SDL: the
// game loads it with its content and hands it to the renderer.
//
// The file is one JSON object {"layers": [...]}; each layer has a "kind":
// - "cover": {"sprite"} stretched over the whole screen, opaque.
// - "band": {"sprite", "parallax": [x, y], "bottom"} stretched to the screen's
//   width and repeated side by side, its lower edge "bottom" pixels above the
//   screen's bottom.
// - "pieces": {"pieces": [{"sprite", "at": [x, y], "drift"}], "from": "top" or
//   "bottom", "pivot": [x, y], "parallax": [x, y], "wrap", "tint": [r, g, b, a]}:
//   single pictures whose pivot sits at "at" (y down from the top or up from the
//   bottom); "drift" moves one on its own in pixels per second, and a piece that
//   leaves the screen by more than "wrap" pixels comes back on the other side.
// A layer that is malformed is skipped with a log line; the others still draw.
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/vec.h"

namespace rumble {

class Log;

struct BackdropPiece {
  std::string sprite;
  Vec2 at;         // pixels; see BackdropLayer::from
  float drift = 0; // pixels per second to the right, besides the parallax
};

struct BackdropLayer {
  enum class Kind { Cover, Band, Pieces };
  enum class Edge { Top, Bottom };

  Kind kind = Kind::Pieces;
  std::string sprite;             // Cover and Band
  Vec2 parallax;                  // screen pixels moved per pixel the camera moves, across and up
  float bottom = 0;               // Band: its lower edge, pixels above the screen's bottom
  Color tint = Color::White();
  Edge from = Edge::Top;          // Pieces: the edge `at.y` is measured from (down from the top, up from the bottom)
  Vec2 pivot;                     // Pieces: the point of each picture at `at`, 0..1 from its top-left
  float wrap = 0;                 // Pieces: how far past either side of the screen a piece goes before it comes back
  std::vector<BackdropPiece> pieces;
};

struct Backdrop {
  std::vector<BackdropLayer> layers;  // back to front; empty draws nothing
  bool empty() const { return layers.empty(); }
};

struct BackdropParseResult {
  Backdrop backdrop;
  bool ok = false;  // false when the text is not a backdrop at all (and the backdrop is empty)
};

// Parses a backdrop file; malformed layers are skipped with a line in `log` naming `file`, the
// layer and the key.
BackdropParseResult ParseBackdrop(std::string_view json, Log* log = nullptr, std::string_view file = "the backdrop");

}  // namespace rumble
