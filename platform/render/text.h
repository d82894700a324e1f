#pragma once
// Text for the renderer: TrueType fonts by size and weight, and a cache of
// rendered lines (white glyphs with a dark outline, tinted when drawn).
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

#include "platform/core/vec.h"

struct SDL_Renderer;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

namespace rumble {

class Log;

// The folder of the regular and bold fonts: $RUMBLE_FONT_DIR when it holds them, else Fonts/ in
// the assets, else the system's DejaVu folder (Debian's fonts-dejavu-core).
std::string FindFontDir(const std::string& assetsDir);

struct TextLine {
  SDL_Texture* fill = nullptr;     // white glyphs
  SDL_Texture* outline = nullptr;  // the glyphs grown by the outline, black; may be null
  int width = 0, height = 0;       // of the fill, pixels
  int outlineWidth = 0;            // pixels the outline adds on each side
};

// Draws a rendered line with its top-left corner at (x, y), logical pixels: the outline
// first, then the glyphs tinted with `color`.
void PaintTextLine(SDL_Renderer* target, const TextLine& line, float x, float y, Color color);

class TextCache {
 public:
  TextCache(SDL_Renderer* renderer, std::string fontDir, Log* log);
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // The rendered line (cached); null for empty text or when no font could be opened.
  const TextLine* Get(const std::string& text, int pixelSize, bool bold);

 private:
  TTF_Font* Font(int pixelSize, bool bold, int outline);
  using Key = std::tuple<std::string, int, bool>;
  struct Entry { TextLine line; std::list<Key>::iterator age; };

  SDL_Renderer* renderer_;
  std::string fontDir_;
  Log* log_;
  bool fontsMissing_ = false;
  std::map<std::tuple<int, bool, int>, TTF_Font*> fonts_;
  std::map<Key, Entry> lines_;
  std::list<Key> ages_;  // most recent first
  static constexpr size_t kMaxLines = 256;
};

}  // namespace rumble
