#pragma once
// The renderer's widget pass: the UI canvas's shown widgets in logical screen
// pixels, in front of the world: texts, images (whole, or filled across, up or
// round), buttons with their pressed and disabled looks, input fields with a
// blinking caret, and sliders.
#include <string>

#include "platform/core/vec.h"
#include "platform/render/texture_cache.h"
#include "platform/ui/widgets.h"

struct SDL_Renderer;

namespace rumble {

class TextCache;

class WidgetPass {
 public:
  // Nothing here is owned; all of it must outlive the pass.
  WidgetPass(SDL_Renderer* target, TextureCache& textures, TextCache& text);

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
  void DrawButton(const Button& button, float x, float y, float w, float h);
  void DrawField(const InputField& field, float x, float y, float w, float h, float now);
  void DrawSlider(const Slider& slider, float x, float y, float w, float h);

  SDL_Renderer* target_;
  TextureCache& textures_;
  TextCache& text_;
};

}  // namespace rumble
