/*
 * Renders lines of text into SDL textures and keeps the recently used ones. Get looks a line up by
 * text, size and weight; on a miss it renders white glyphs and a dark rim with fonts from Font,
 * then stores both. PaintTextLine draws the pair with a tint. The pointer from Get refers to a
 * cache entry, so a later Get that adds a line may evict it.
 */
#include "platform/render/text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <SDL.h>
#include <SDL_ttf.h>

#include "platform/core/log.h"
#include "platform/render/paint.h"

namespace rumble {

namespace fs = std::filesystem;

std::string FindFontDir(const std::string& assetsDir) {
  std::error_code ec;
  // An empty variable counts as unset. The error_code form of exists reports trouble as false
  // instead of throwing.
  if (const char* env = std::getenv("RUMBLE_FONT_DIR"); env && *env) {
    if (fs::exists(fs::path(env) / "DejaVuSans.ttf", ec)) return env;
    // A mistyped folder would leave every button and title blank: the usual fonts are better.
    std::fprintf(stderr, "rumble: RUMBLE_FONT_DIR '%s' has no DejaVuSans.ttf; using the usual fonts\n", env);
  }
  if (fs::exists(fs::path(assetsDir) / "Fonts" / "DejaVuSans.ttf", ec)) return (fs::path(assetsDir) / "Fonts").string();
  return "/usr/share/fonts/truetype/dejavu";
}

TextCache::TextCache(SDL_Renderer* renderer, std::string fontDir, Log* log)
    : renderer_(renderer), fontDir_(std::move(fontDir)), log_(log) {
  // A failed start is only logged; Get tests TTF_WasInit itself and returns null.
  if (!TTF_WasInit() && TTF_Init() != 0 && log_) log_->Error("Text is not drawn: {}", TTF_GetError());
}

// The renderer must still exist here, because the textures belong to it.
TextCache::~TextCache() {
  for (auto& [key, e] : lines_) {
    if (e.line.fill) SDL_DestroyTexture(e.line.fill);
    if (e.line.outline) SDL_DestroyTexture(e.line.outline);
  }
  for (auto& [key, f] : fonts_) if (f) TTF_CloseFont(f);
}

TTF_Font* TextCache::Font(int size, bool bold, int outline) {
  // The outline is a setting on the font object, so fill and rim need separate fonts, and the
  // width is part of the key.
  auto key = std::make_tuple(size, bold, outline);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  const std::string path = fontDir_ + (bold ? "/DejaVuSans-Bold.ttf" : "/DejaVuSans.ttf");
  TTF_Font* font = TTF_OpenFont(path.c_str(), size);
  if (!font && !fontsMissing_) {
    fontsMissing_ = true;
    if (log_) log_->Error("Cannot open the font {}: {}", path, TTF_GetError());
  }
  if (font && outline > 0) TTF_SetFontOutline(font, outline);
  // A null is stored too, so a font that failed is not opened again for every line.
  fonts_[key] = font;
  return font;
}

const TextLine* TextCache::Get(const std::string& text, int size, bool bold) {
  if (text.empty() || size <= 0 || !TTF_WasInit()) return nullptr;
  // Clamped before the key is made, so sizes 400 and 500 share one entry.
  size = std::min(size, 400);
  Key key{text, size, bold};
  if (auto it = lines_.find(key); it != lines_.end()) {
    // Moves the line to the front as most recent; splice keeps the stored iterator valid.
    ages_.splice(ages_.begin(), ages_, it->second.age);
    return &it->second.line;
  }
  TTF_Font* font = Font(size, bold, 0);
  if (!font) return nullptr;
  TextLine line;
  // Tinting multiplies colours, so white glyphs can take any colour when drawn.
  const SDL_Color white{255, 255, 255, 255};
  if (SDL_Surface* s = TTF_RenderUTF8_Blended(font, text.c_str(), white)) {
    line.fill = SDL_CreateTextureFromSurface(renderer_, s);
    line.width = s->w;
    line.height = s->h;
    SDL_FreeSurface(s);
  }
  if (!line.fill) return nullptr;
  SDL_SetTextureBlendMode(line.fill, SDL_BLENDMODE_BLEND);
  // A dark rim keeps labels readable over the bright sky and the grass.
  line.outlineWidth = std::max(1, size / 14);
  // The rim is a fourteenth of the size: 44 gives 3, and 10 would give 0 but is raised to 1. If it
  // cannot be made, the line is still kept without it.
  if (TTF_Font* rim = Font(size, bold, line.outlineWidth)) {
    const SDL_Color dark{20, 16, 36, 255};
    if (SDL_Surface* s = TTF_RenderUTF8_Blended(rim, text.c_str(), dark)) {
      line.outline = SDL_CreateTextureFromSurface(renderer_, s);
      SDL_FreeSurface(s);
      if (line.outline) SDL_SetTextureBlendMode(line.outline, SDL_BLENDMODE_BLEND);
    }
  }
  // Evicting before inserting keeps at most kMaxLines entries. Both containers hold the same keys,
  // so the back of `ages_` is found in `lines_`.
  if (lines_.size() >= kMaxLines) {
    auto oldest = lines_.find(ages_.back());
    if (oldest->second.line.fill) SDL_DestroyTexture(oldest->second.line.fill);
    if (oldest->second.line.outline) SDL_DestroyTexture(oldest->second.line.outline);
    lines_.erase(oldest);
    ages_.pop_back();
  }
  // Comes before the emplace because the entry stores the iterator to this node.
  ages_.push_front(key);
  auto [it, inserted] = lines_.emplace(key, Entry{line, ages_.begin()});
  return &it->second.line;
}

void PaintTextLine(SDL_Renderer* target, const TextLine& line, float x, float y, Color color) {
  if (line.outline) {
    // White leaves the rim dark and only its alpha follows the text: 0.5 becomes 0.425.
    paint::Tint(line.outline, {1, 1, 1, color.a * 0.85f});
    int ow = 0, oh = 0;
    SDL_QueryTexture(line.outline, nullptr, nullptr, &ow, &oh);
    const float o = static_cast<float>(line.outlineWidth);
    // The rim extends past the glyphs on each side, so it starts that much further left and up to
    // line up.
    const SDL_Rect r = paint::Snap(x - o, y - o, static_cast<float>(ow), static_cast<float>(oh));
    SDL_RenderCopy(target, line.outline, nullptr, &r);
  }
  paint::Tint(line.fill, color);
  const SDL_Rect r = paint::Snap(x, y, static_cast<float>(line.width), static_cast<float>(line.height));
  SDL_RenderCopy(target, line.fill, nullptr, &r);
}

}  // namespace rumble
