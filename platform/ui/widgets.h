#pragma once
// The widget set: text labels, images with a fill amount, buttons, text input
// fields, sliders and a screen animator. A widget is shown while its object
// is active; the renderer draws what these components describe.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/component.h"
#include "platform/core/events.h"
#include "platform/core/ref.h"
#include "platform/core/vec.h"
#include "platform/ui/pixels.h"

namespace rumble {

struct ScreenRect {
  Vec2 min, max;  // logical pixels, y downward
  bool Contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
  Vec2 center() const { return (min + max) * 0.5f; }
  Vec2 size() const { return max - min; }
};

class Widget : public Component {
 public:
  // Layout: a root widget's object position is measured from `anchor` on the
  // screen (0,0 top-left, 1,1 bottom-right), a child's from its parent widget's
  // pivot; positions are logical pixels. `size` is scaled by the object's scale.
  Vec2 anchor{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 size{100, 40};
  int drawOrder = 0;           // higher draws on top and is hit first
  bool raycastTarget = true;   // takes pointer input
  Color color = Color::White();
  // Multiplies the alpha of this widget and of the widgets under it: a whole panel fades
  // with one value, whatever its parts' own colours are.
  float opacity = 1;

  bool shown() const;
  // The opacity it is drawn with: its own times every parent widget's.
  float drawnOpacity() const;
  void SetShown(bool shown);
  Vec2 ScreenPosition() const;  // the pivot's place on the screen
  ScreenRect screenRect() const;
  uint64_t order() const { return order_; }

  void Awake() override;
  void OnDestroy() override;

 private:
  uint64_t order_ = 0;
};

class Text : public Widget {
 public:
  enum class Align { Left, Center, Right };
  Text() { raycastTarget = false; }
  std::string text;
  bool bold = false;
  float fontSize = 28;
  Align align = Align::Center;
  // A line wider than the widget is drawn at a smaller size that fits its width (a long name),
  // instead of running past its edges.
  bool shrinkToFit = false;
};

class Image : public Widget {
 public:
  enum class FillMethod { None, Horizontal, Vertical, Radial };
  std::string sprite;           // a sprite name; empty draws a plain rectangle of `color`
  float fillAmount = 1;         // 0..1, with the fill method
  FillMethod fillMethod = FillMethod::None;
  void SetFillAmount(float f) { fillAmount = f < 0 ? 0 : (f > 1 ? 1 : f); }
};

// A picture made at run time, stretched over the widget's rectangle. Whoever changes
// the pixels raises `version` so the renderer uploads them again.
class PixelImage : public Widget {
 public:
  PixelImage() { raycastTarget = false; }
  std::shared_ptr<const Pixels> pixels;
  uint64_t version = 0;
  void SetPixels(std::shared_ptr<const Pixels> p) {
    pixels = std::move(p);
    ++version;
  }
};

class Button : public Widget {
 public:
  bool clickable = true;        // a shown button that is not clickable ignores presses
  std::string sprite;           // empty draws a plain rectangle of `color`
  Event<> onClick;
  bool pressed() const { return pressed_; }

  void OnPointerDown(const PointerEvent&) override;
  void OnPointerUp(const PointerEvent&) override;
  void OnPointerExit(const PointerEvent&) override;
  void OnPointerClick(const PointerEvent&) override;

 private:
  bool pressed_ = false;
};

class InputField : public Widget {
 public:
  std::string sprite;           // its background; empty draws a plain rectangle of `color`
  std::string text;
  std::string placeholder;
  int characterLimit = 0;       // in characters (not bytes); 0: no limit
  bool secret = false;          // drawn as one dot per character (a password)
  Event<const std::string&> onValueChanged;
  Event<const std::string&> onEndEdit;

  // Replaces the text (cut to the limit, never inside a character) and raises onValueChanged
  // when it changed. The caret goes to the end and nothing stays selected.
  void SetText(const std::string& value);
  // The same, with the caret after `caretChars` characters (a text element standing in for
  // the field, such as a phone's keyboard input, tells its caret so). Past the limit, the
  // characters just before the caret go first, as when typing past it.
  void SetText(const std::string& value, size_t caretChars);
  bool focused() const;
  // A click gives the field the focus, with the caret at the end.
  void OnPointerClick(const PointerEvent&) override;
  // While focused: typed characters go in at the caret, and the editing keys of typed text
  // (Backspace, Delete, Home, End, the arrows, Ctrl+A) act where they came among them.
  // Enter ends the edit.
  void Update() override;
  // Ends editing: drops the focus and raises onEndEdit.
  void EndEdit();
  // What is drawn for the text: the text itself, or its dots.
  std::string shownText() const;
  // Where the caret stands: a byte offset into `text`, between two characters. Text written
  // straight into `text` puts it at the end.
  size_t caret() const { return editing_ == text ? caret_ : text.size(); }
  // The part of shownText() before the caret (the dots of a secret field count characters).
  std::string shownBeforeCaret() const;
  // True after Ctrl+A: the next character or erase replaces the whole text.
  bool allSelected() const { return allSelected_ && editing_ == text && !text.empty(); }

 private:
  std::string editing_;  // the text the caret and selection belong to
  size_t caret_ = 0;
  bool allSelected_ = false;
};

class Slider : public Widget {
 public:
  float value = 0;              // 0..1
  std::string knobSprite;       // empty draws a plain white knob
  Event<float> onValueChanged;
  void SetValue(float v);
  // A press sets the value under the pointer, and a drag keeps following it.
  void OnPointerDown(const PointerEvent& e) override;
  void OnPointerDrag(const PointerEvent& e) override { OnPointerDown(e); }
};

// Plays a screen's entry animation on `target`: it grows from `fromScale` to its full size,
// fast at first and gently at the end. Reset starts it again from the beginning.
class ScreenAnimator : public Component {
 public:
  float duration = 0.25f;
  float fromScale = 0.9f;
  Ref<GameObject> target;       // the screen that enters; none: the animation only keeps time
  // 0..1 through the entry animation.
  float progress() const;
  // The target's scale now.
  float scale() const;
  void Reset();
  int resetCount() const { return resets_; }
  void Start() override { Reset(); }
  void Update() override;

 private:
  float startedAt_ = 0;
  int resets_ = 0;
};

}  // namespace rumble
