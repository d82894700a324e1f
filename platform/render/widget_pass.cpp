/*
 * Turns each UI widget into SDL draw calls on the logical screen. Draw stores the widget's
 * opacity, picks a helper by the widget's concrete type, and the helpers end in a few shared
 * routines for sprites, partial fills and text. Helpers pass plain colours down, and the opacity
 * is multiplied in once, where a colour reaches SDL. Sprites and text lines come from caches owned
 * elsewhere, while textures for pictures made at run time are created, refreshed and destroyed
 * here. Cached textures keep the last tint set on them, so each draw sets its own first.
 */
#include "platform/render/widget_pass.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/core/object.h"
#include "platform/render/paint.h"
#include "platform/render/sprite_catalog.h"
#include "platform/render/text.h"

namespace rumble {

using paint::FillRect;
using paint::Snap;
using paint::Times;
using paint::Tint;
using paint::ToSdl;

WidgetPass::WidgetPass(SDL_Renderer* target, TextureCache& textures, TextCache& text)
    : target_(target), textures_(textures), text_(text) {}

// The run-time textures are the only ones this pass owns. They belong to the SDL renderer, so the
// pass must be destroyed while that renderer still exists.
WidgetPass::~WidgetPass() {
  for (auto& [id, p] : runtimePictures_) if (p.texture) SDL_DestroyTexture(p.texture);
}

void WidgetPass::Draw(Widget& widget, float now) {
  // Faded() reads this value, so it has to be set before any helper runs. A fully transparent
  // widget stops here and costs no texture lookups.
  fade_ = std::clamp(widget.drawnOpacity(), 0.0f, 1.0f);
  if (fade_ <= 0) return;
  const ScreenRect rect = widget.screenRect();
  const float x = rect.min.x, y = rect.min.y, w = rect.size().x, h = rect.size().y;
  // A negative scale mirrors an object, but a font size must stay positive, hence the absolute
  // value.
  const float scaleY = std::abs(widget.gameObject().lossyScale().y);
  if (auto* t = dynamic_cast<Text*>(&widget)) {
    float size = t->fontSize * scaleY;
    if (t->shrinkToFit) size = FittedSize(t->text, size, t->bold, w);
    DrawText(t->text, size, t->bold, t->align, x, y, w, h, t->color);
  } else if (auto* img = dynamic_cast<Image*>(&widget)) {
    DrawFilled(textures_.Get(img->sprite), x, y, w, h, img->color, img->fillMethod, img->fillAmount);
  } else if (auto* px = dynamic_cast<PixelImage*>(&widget)) {
    DrawPixels(*px, x, y, w, h);
  } else if (auto* b = dynamic_cast<Button*>(&widget)) {
    DrawButton(*b, x, y, w, h);
  } else if (auto* f = dynamic_cast<InputField*>(&widget)) {
    DrawField(*f, x, y, w, h, now);
  } else if (auto* s = dynamic_cast<Slider*>(&widget)) {
    DrawSlider(*s, x, y, w, h);
  }
}

void WidgetPass::DrawPixels(const PixelImage& image, float x, float y, float w, float h) {
  ++draws_;
  // Eviction runs before a reference into the map is taken below, because erasing could leave that
  // reference dangling. Age is counted in calls of this method, not in frames: an entry last drawn
  // at call 100 is kept through call 4195 and can go at 4196. With 16 entries or fewer nothing is
  // dropped.
  if (runtimePictures_.size() > 16) {
    std::erase_if(runtimePictures_, [&](auto& kv) {
      if (kv.second.drawnAt + 4096 > draws_) return false;
      if (kv.second.texture) SDL_DestroyTexture(kv.second.texture);
      return true;
    });
  }
  // The buffer must hold exactly four bytes per pixel, since SDL_UpdateTexture below reads height
  // rows of width * 4 bytes without knowing the vector's length. A 10 x 5 picture needs 200 bytes;
  // any other length draws nothing.
  const Pixels* p = image.pixels.get();
  if (!p || p->width <= 0 || p->height <= 0 ||
      p->rgba.size() != static_cast<size_t>(p->width) * static_cast<size_t>(p->height) * 4) {
    return;
  }
  RuntimePicture& pic = runtimePictures_[image.gameObject().id()];
  pic.drawnAt = draws_;
  // A streaming texture has a fixed size, so a new picture size needs a new texture. If creation
  // fails the entry keeps a null texture, and the next draw tries again.
  if (!pic.texture || pic.width != p->width || pic.height != p->height) {
    if (pic.texture) SDL_DestroyTexture(pic.texture);
    pic.texture = SDL_CreateTexture(target_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, p->width, p->height);
    pic.width = p->width;
    pic.height = p->height;
    if (!pic.texture) return;
    SDL_SetTextureBlendMode(pic.texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(pic.texture, SDL_ScaleModeLinear);
    // Any value other than image.version makes the check below upload, so a fresh texture is
    // filled even when the picture itself has not changed.
    pic.version = image.version + 1;  // upload now
  }
  if (pic.version != image.version) {
    SDL_UpdateTexture(pic.texture, nullptr, p->rgba.data(), p->width * 4);
    pic.version = image.version;
  }
  Tint(pic.texture, Faded(image.color));
  const SDL_Rect r = Snap(x, y, w, h);
  SDL_RenderCopy(target_, pic.texture, nullptr, &r);
}

// A pressed button is drawn and returned first, so the disabled tint applies only to buttons that
// are not pressed.
void WidgetPass::DrawButton(const Button& b, float x, float y, float w, float h) {
  Sprite look = textures_.Get(b.sprite);
  Color tint = b.color;
  if (b.pressed()) {
    // The pressed look: its own picture when the art has one, else a darker tint; sunk a little.
    Sprite pressed = look.info ? textures_.Get(look.info->pressed) : Sprite{};
    if (pressed.texture) look = pressed;
    else tint = Times(tint, {0.72f, 0.72f, 0.78f, 1});
    // The rectangle shrinks evenly at the sides but only from the top, so the bottom edge stays
    // put. A 200 x 50 button becomes 192 x 48, moved 4 right and 2 down.
    DrawSpriteRect(look, x + w * 0.02f, y + h * 0.04f, w * 0.96f, h * 0.96f, tint);
    return;
  }
  if (!b.clickable) tint = Times(tint, {0.55f, 0.55f, 0.6f, 0.85f});
  DrawSpriteRect(look, x, y, w, h, tint);
}

void WidgetPass::DrawField(const InputField& f, float x, float y, float w, float h, float now) {
  DrawSpriteRect(textures_.Get(f.sprite), x, y, w, h, f.color);
  // The side padding is 6% of the width up to 16 pixels: 12 for a field 200 wide, 16 from about
  // 267 on.
  const float pad = std::min(16.0f, w * 0.06f);
  const bool empty = f.text.empty();
  const std::string typed = f.shownText();
  const std::string& shown = empty ? f.placeholder : typed;
  const float size = h * 0.48f;
  // Rounded the same way as in DrawTextLine, so the highlight and the caret are measured on the
  // glyphs that are actually drawn.
  const int px = static_cast<int>(std::lround(size));
  if (f.focused() && f.allSelected()) {  // Ctrl+A: the whole text behind a highlight
    if (const TextLine* line = text_.Get(typed, px, false)) {
      FillRect(target_, x + pad, y + h * 0.18f, std::min(static_cast<float>(line->width) + 4, w - 2 * pad), h * 0.64f,
               Faded({0.35f, 0.5f, 0.95f, 0.7f}));
    }
  }
  DrawText(shown, size, false, Text::Align::Left, x + pad, y, w - 2 * pad, h,
           empty ? Color{0.75f, 0.75f, 0.8f, 0.9f} : Color::White());
  // The caret shows for the first 0.55 of every second. Its place is the rendered width of the
  // text before it, plus a gap of 2 pixels, and it is held at the right padding when that text is
  // wider than the field.
  if (f.focused() && !f.allSelected() && std::fmod(now, 1.0f) < 0.55f) {
    const std::string before = f.shownBeforeCaret();
    const TextLine* line = before.empty() ? nullptr : text_.Get(before, px, false);
    const float caret = x + pad + (line ? static_cast<float>(line->width) + 2 : 0);
    FillRect(target_, std::min(caret, x + w - pad), y + h * 0.22f, 3, h * 0.56f, Faded(Color::White()));
  }
}

// The value is used as a fraction of the width. The knob is centred on the end of the filled part,
// so at 0 or 1 half of it hangs over the track: with a height of 40 the knob is 36 wide and
// reaches 18 pixels past the end.
void WidgetPass::DrawSlider(const Slider& s, float x, float y, float w, float h) {
  const float th = std::max(4.0f, h * 0.28f), ty = y + (h - th) * 0.5f;
  FillRect(target_, x, ty, w, th, Faded({0.08f, 0.06f, 0.16f, 0.55f}));
  FillRect(target_, x, ty, w * s.value, th, Faded(s.color));
  const float knob = h * 0.9f, kx = x + w * s.value - knob * 0.5f;
  DrawSpriteRect(textures_.Get(s.knobSprite), kx, y + (h - knob) * 0.5f, knob, knob, Color::White());
}

// Takes a colour without the widget's opacity and applies it here, so callers must not fade it
// first. A sprite without a texture becomes a plain rectangle in the tint, which keeps the widget
// visible.
void WidgetPass::DrawSpriteRect(const Sprite& s, float x, float y, float w, float h, Color tint) {
  if (w <= 0 || h <= 0) return;
  tint = Faded(tint);
  if (!s.texture || !s.info) {
    FillRect(target_, x, y, w, h, tint);
    return;
  }
  {
    // Snapping comes first so that the stretched copy is requested at exactly the pixel size it is
    // drawn at, and the copy needs no further scaling.
    const SDL_Rect r = Snap(x, y, w, h);
    if (SDL_Texture* sized = textures_.Sized(s, r.w, r.h, false)) {
      Tint(sized, tint);
      SDL_RenderCopy(target_, sized, nullptr, &r);
      return;
    }
    Tint(s.texture, tint);
    if (!s.info->sliced()) {
      SDL_RenderCopy(target_, s.texture, nullptr, &r);
      return;
    }
  }
  // Nine slices: corners keep their size (shrunk together when the rectangle is small).
  const float tw = static_cast<float>(s.info->width), th = static_cast<float>(s.info->height);
  const float l = static_cast<float>(s.info->slice[0]), t = static_cast<float>(s.info->slice[1]);
  const float r = static_cast<float>(s.info->slice[2]), b = static_cast<float>(s.info->slice[3]);
  // The scale never exceeds 1, so borders shrink but do not grow. Borders of 10 + 10 in a width of
  // 12 give 0.6, which makes both corners 6 wide and leaves no middle. The inner max avoids
  // dividing by zero when one direction has no borders.
  const float k = std::min({1.0f, w / std::max(1.0f, l + r), h / std::max(1.0f, t + b)});
  // Four cut positions per axis bound three cells. A picture 48 wide with borders of 16 is cut at
  // 0, 16, 32 and 48; drawn 100 wide, the cells meet at 16 and 84, so only the middle stretches.
  const float sx[4] = {0, l, tw - r, tw}, sy[4] = {0, t, th - b, th};
  const float dx[4] = {x, x + l * k, x + w - r * k, x + w}, dy[4] = {y, y + t * k, y + h - b * k, y + h};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      const SDL_Rect src{static_cast<int>(sx[i]), static_cast<int>(sy[j]), static_cast<int>(sx[i + 1] - sx[i]),
                         static_cast<int>(sy[j + 1] - sy[j])};
      const SDL_Rect dst = Snap(dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]);
      if (src.w > 0 && src.h > 0 && dst.w > 0 && dst.h > 0) SDL_RenderCopy(target_, s.texture, &src, &dst);
    }
  }
}

void WidgetPass::DrawFilled(const Sprite& s, float x, float y, float w, float h, Color tint, Image::FillMethod fill,
                            float amount) {
  amount = std::clamp(amount, 0.0f, 1.0f);
  // The full picture is passed on before the tint is faded, because DrawSpriteRect fades it
  // itself; doing it earlier would apply the opacity twice. Only this path honours nine-slice
  // borders.
  if (fill == Image::FillMethod::None || amount >= 1) return DrawSpriteRect(s, x, y, w, h, tint);
  if (amount <= 0) return;
  tint = Faded(tint);
  const float tw = s.info ? static_cast<float>(s.info->width) : 1, th = s.info ? static_cast<float>(s.info->height) : 1;
  if (fill == Image::FillMethod::Horizontal || fill == Image::FillMethod::Vertical) {
    const bool across = fill == Image::FillMethod::Horizontal;
    // Horizontal fills grow from the left, vertical ones from the bottom.
    const float dw = across ? w * amount : w, dh = across ? h : h * amount;
    const float dy = across ? y : y + h - dh;
    if (!s.texture) return FillRect(target_, x, dy, dw, dh, tint);
    Tint(s.texture, tint);
    // The source is cropped by the same share as the target, so the picture is uncovered rather
    // than squeezed. At 0.25 a vertical fill of a picture 40 high takes rows 30 to 39 and draws
    // them over the bottom quarter.
    const SDL_Rect src = across ? SDL_Rect{0, 0, static_cast<int>(std::lround(tw * amount)), static_cast<int>(th)}
                                : SDL_Rect{0, static_cast<int>(std::lround(th * (1 - amount))), static_cast<int>(tw),
                                           static_cast<int>(std::lround(th * amount))};
    const SDL_Rect dst = Snap(x, dy, dw, dh);
    if (src.w > 0 && src.h > 0) SDL_RenderCopy(target_, s.texture, &src, &dst);
    return;
  }
  // Radial: a fan from twelve o'clock, clockwise, covering `amount` of the turn.
  const float cx = x + w * 0.5f, cy = y + h * 0.5f, hw = w * 0.5f, hh = h * 0.5f;
  const float end = amount * 2 * std::numbers::pi_v<float>;
  std::vector<float> angles;
  for (int i = 0; i <= 32; ++i) angles.push_back(end * static_cast<float>(i) / 32);
  // Angle from twelve o'clock to the top right corner, 45 degrees for a square. Corners inside the
  // sweep get their own vertex, since a straight edge between two neighbouring steps would cut
  // them off. At half a turn on a square, 45 and 135 degrees are added and the two left corners
  // are not.
  const float corner = std::atan2(hw, hh);
  for (float c : {corner, std::numbers::pi_v<float> - corner, std::numbers::pi_v<float> + corner,
                  2 * std::numbers::pi_v<float> - corner})
    if (c < end) angles.push_back(c);
  std::sort(angles.begin(), angles.end());
  const SDL_Color c = ToSdl(tint);
  auto vertex = [&](float px, float py) {
    // SDL refuses texture coordinates a rounding error outside 0..1.
    return SDL_Vertex{{px, py}, c, {std::clamp((px - x) / w, 0.0f, 1.0f), std::clamp((py - y) / h, 0.0f, 1.0f)}};
  };
  std::vector<SDL_Vertex> v{vertex(cx, cy)};
  for (float a : angles) {
    const float dx = std::sin(a), dy = -std::cos(a);
    const float t = std::min(std::abs(dx) > 1e-6f ? hw / std::abs(dx) : 1e9f, std::abs(dy) > 1e-6f ? hh / std::abs(dy) : 1e9f);
    v.push_back(vertex(cx + dx * t, cy + dy * t));
  }
  std::vector<int> idx;
  // Each triangle joins the centre with two neighbouring rim points, which is why the angles had
  // to be sorted. The 33 even steps alone make 32 triangles.
  for (size_t i = 1; i + 1 < v.size(); ++i) idx.insert(idx.end(), {0, static_cast<int>(i), static_cast<int>(i + 1)});
  // The vertices already carry the tint, so the colour left on this shared texture by an earlier
  // draw is reset to white.
  if (s.texture) SDL_SetTextureColorMod(s.texture, 255, 255, 255), SDL_SetTextureAlphaMod(s.texture, 255);
  SDL_RenderGeometry(target_, s.texture, v.data(), static_cast<int>(v.size()), idx.data(), static_cast<int>(idx.size()));
}

void WidgetPass::DrawText(const std::string& text, float size, bool bold, Text::Align align, float x, float y, float w,
                          float h, Color color) {
  // Several lines stack around the box's middle, one font line apart.
  if (text.find('\n') != std::string::npos) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    // Three lines at size 20 take 25 each, 75 together, and start 12.5 below the top of a box 100
    // high. An empty line draws nothing but keeps its place.
    const float step = size * 1.25f;
    const float top = y + (h - step * static_cast<float>(lines.size())) * 0.5f;
    for (size_t i = 0; i < lines.size(); ++i) DrawTextLine(lines[i], size, bold, align, x, top + step * static_cast<float>(i), w, step, color);
    return;
  }
  DrawTextLine(text, size, bold, align, x, y, w, h, color);
}

// Measures by rendering each line at the wanted size through the text cache. Size 40 with a widest
// line of 500 in a width of 300 gives 24. The result never drops below 1, and a box without width
// leaves the size alone.
float WidgetPass::FittedSize(const std::string& text, float size, bool bold, float width) {
  float widest = 0;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    if (const TextLine* line = text_.Get(text.substr(start, end - start), static_cast<int>(std::lround(size)), bold)) {
      widest = std::max(widest, static_cast<float>(line->width));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (widest <= width || width <= 0) return size;
  // Glyphs grow with the size nearly in proportion; round down so the line keeps inside.
  return std::max(1.0f, std::floor(size * width / widest));
}

void WidgetPass::DrawTextLine(const std::string& text, float size, bool bold, Text::Align align, float x, float y,
                              float w, float h, Color color) {
  // Empty text or a missing font gives null and draws nothing. Placement uses the glyph width
  // without the outline, and a centred line wider than its box spills equally on both sides.
  const TextLine* line = text_.Get(text, static_cast<int>(std::lround(size)), bold);
  if (!line) return;
  const float lw = static_cast<float>(line->width), lh = static_cast<float>(line->height);
  float tx = x + (w - lw) * 0.5f;
  if (align == Text::Align::Left) tx = x;
  else if (align == Text::Align::Right) tx = x + w - lw;
  const float ty = y + (h - lh) * 0.5f;
  PaintTextLine(target_, *line, tx, ty, Faded(color));
}

}  // namespace rumble
