#pragma once
// The renderer's widget pass: the UI canvas's shown widgets in logical screen
// pixels, in front of the world: texts, images (whole, or filled across, up or
// round), buttons with their pressed and disabled looks, input fields with a
// blinking caret, and sliders.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/core/vec.h"
#include "platform/render/texture_cache.h"
#include "platform/ui/widgets.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace rumble {

class TextCache;

class WidgetPass {
 public:
  // Nothing here is owned; all of it must outlive the pass.
  WidgetPass(SDL_Renderer* target, TextureCache& textures, TextCache& text);
  ~WidgetPass();
  WidgetPass(const WidgetPass&) = delete;
  WidgetPass& operator=(const WidgetPass&) = delete;

  // Draws one widget at the UI clock's `now` (seconds), which blinks the caret.
  void Draw(Widget& widget, float now);

 private:
  using Sprite = TextureCache::Sprite;
  // Stretches a sprite (nine-sliced when it has borders) over a logical rectangle.
  void DrawSpriteRect(const Sprite& s, float x, float y, float w, float h, Color tint);
  void DrawFilled(const Sprite& s, float x, float y, float w, float h, Color tint, Image::FillMethod method,
                  float amount);
  void DrawText(const std::string& text, float size, bool bold, Text::Align align, float x, float y, float w,
                float h, Color c);
  void DrawTextLine(const std::string& text, float size, bool bold, Text::Align align, float x, float y, float w,
                    float h, Color c);
  // The font size at which the widest line of `text` keeps within `width` pixels: `size` itself
  // when it fits already.
  float FittedSize(const std::string& text, float size, bool bold, float width);
  void DrawButton(const Button& button, float x, float y, float w, float h);
  void DrawField(const InputField& field, float x, float y, float w, float h, float now);
  void DrawSlider(const Slider& slider, float x, float y, float w, float h);
  void DrawPixels(const PixelImage& image, float x, float y, float w, float h);

  // Pictures made at run time (banners, video frames), by object, uploaded again when
  // their version changes and dropped a while after they were last drawn.
  struct RuntimePicture {
    SDL_Texture* texture = nullptr;
    uint64_t version = 0;
    int width = 0, height = 0;
    uint64_t drawnAt = 0;
  };
  std::unordered_map<uint64_t, RuntimePicture> runtimePictures_;
  uint64_t draws_ = 0;
  float fade_ = 1;  // the drawn widget's opacity, applied where its colours reach the target
  Color Faded(Color c) const { return {c.r, c.g, c.b, c.a * fade_}; }

  SDL_Renderer* target_;
  TextureCache& textures_;
  TextCache& text_;
};

}  // namespace rumble
