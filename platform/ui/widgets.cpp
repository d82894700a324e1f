/*
 * Gives widgets their place on the screen and their reactions to input. Awake registers a widget
 * with the canvas, which from then on finds it through shown and screenRect and calls its pointer
 * handlers, until OnDestroy takes it out. Position and opacity are worked out on demand by walking
 * up the parent widgets. An input field gets the focus by a click, then its Update edits the text
 * from the frame's typed characters, while sliders and buttons act straight from pointer calls.
 */
#include "platform/ui/widgets.h"

#include <algorithm>

#include "base/text.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/ui/canvas.h"

namespace rumble {

namespace {
// Raised before use, so the first widget gets 1 and later ones sort above it at equal drawOrder.
uint64_t gWidgetOrder = 0;
// Looks one level up only: a parent object without a widget ends the chain, and its child is laid
// out as a root.
Widget* ParentWidget(const GameObject& obj) {
  return obj.parent() ? obj.parent()->GetComponent<Widget>() : nullptr;
}
}  // namespace

bool Widget::shown() const { return gameObject().activeInHierarchy() && enabled(); }
void Widget::SetShown(bool s) { gameObject().SetActive(s); }

float Widget::drawnOpacity() const {
  float a = opacity;
  for (const Widget* w = ParentWidget(gameObject()); w; w = ParentWidget(w->gameObject())) a *= w->opacity;
  return a;
}

void Widget::Awake() {
  order_ = ++gWidgetOrder;
  engine().ui().Register(this);
}

void Widget::OnDestroy() { engine().ui().Unregister(this); }

// The parent's scale stretches the child's offset. A root anchored at 0.5, 0.5 with local position
// (0, 100) stands at (640, 460); a child at (10, 0) under it, with the parent at scale 2, stands
// at (660, 460).
Vec2 Widget::ScreenPosition() const {
  const Vec3 local = gameObject().localPosition();
  if (Widget* parent = ParentWidget(gameObject())) {
    const Vec3 ps = parent->gameObject().lossyScale();
    return parent->ScreenPosition() + Vec2{local.x * ps.x, local.y * ps.y};
  }
  return Vec2{anchor.x * Canvas::kWidth, anchor.y * Canvas::kHeight} + Vec2{local.x, local.y};
}

ScreenRect Widget::screenRect() const {
  const Vec3 s = gameObject().lossyScale();
  // A mirrored object has a negative scale; the absolute value keeps min below max, as Contains
  // needs.
  const Vec2 sz{size.x * std::abs(s.x), size.y * std::abs(s.y)};
  const Vec2 p = ScreenPosition();
  const Vec2 min{p.x - pivot.x * sz.x, p.y - pivot.y * sz.y};
  return {min, min + sz};
}

void Button::OnPointerDown(const PointerEvent&) { pressed_ = clickable; }
void Button::OnPointerUp(const PointerEvent&) { pressed_ = false; }
// Sliding off ends the pressed look, and coming back while still held does not restore it.
void Button::OnPointerExit(const PointerEvent&) { pressed_ = false; }
void Button::OnPointerClick(const PointerEvent&) {
  if (clickable && shown()) onClick.Raise();
}

// The npos caret means the end of the text, and makes the cut to the limit fall there too.
void InputField::SetText(const std::string& value) { SetText(value, std::string::npos); }

void InputField::SetText(const std::string& value, size_t caretChars) {
  std::string v = value;
  const size_t limit = characterLimit > 0 ? static_cast<size_t>(characterLimit) : std::string::npos;
  if (const size_t chars = text::Utf8Length(v); chars > limit && caretChars != std::string::npos) {
    // Over the limit, what came just before the caret goes, as typing past the limit is dropped.
    const size_t at = std::min(caretChars, chars);
    // With limit 5, "abcdefg" and the caret after 4 characters, "cd" goes, leaving "abefg" with
    // the caret after 2. If too few characters precede the caret, the resize below cuts the rest
    // from the end.
    const size_t drop = std::min(chars - limit, at);
    const size_t from = text::Utf8PrefixBytes(v, at - drop);
    v.erase(from, text::Utf8PrefixBytes(v, at) - from);
    caretChars = at - drop;
  }
  v.resize(text::Utf8PrefixBytes(v, limit));
  const size_t caret = text::Utf8PrefixBytes(v, caretChars);
  allSelected_ = false;
  if (v != text) {
    text = v;
    onValueChanged.Raise(text);
  }
  // A change handler may rewrite the text (a code in capitals keeps its length, so its caret).
  editing_ = text;
  // The offset was taken before the handler ran, so it is clamped to the text as it is now and
  // moved back to the start of a character.
  caret_ = caretChars == std::string::npos ? text.size() : text::Utf8CharStart(text, std::min(caret, text.size()));
}

std::string InputField::shownText() const {
  if (!secret) return text;
  std::string dots;
  for (size_t n = text::Utf8Length(text); n > 0; --n) dots += "\u2022";
  return dots;
}

std::string InputField::shownBeforeCaret() const {
  // Uses caret() rather than caret_, which is stale when the text was written from outside.
  const std::string before = text.substr(0, caret());
  if (!secret) return before;
  std::string dots;
  for (size_t n = text::Utf8Length(before); n > 0; --n) dots += "\u2022";
  return dots;
}

bool InputField::focused() const { return engine().ui().focused() == this; }

void InputField::OnPointerClick(const PointerEvent&) {
  engine().ui().SetFocus(this);
  editing_ = text;
  caret_ = text.size();
  allSelected_ = false;
}

void InputField::EndEdit() {
  // The focus goes first, so a handler of onEndEdit can give it to another field and keep it
  // there.
  if (focused()) engine().ui().SetFocus(nullptr);
  onEndEdit.Raise(text);
}

namespace {

// One character on from byte `at` of UTF-8 `s` (the end stays the end).
size_t NextCharEnd(const std::string& s, size_t at) {
  if (at >= s.size()) return s.size();
  // Steps over the first byte, then over continuation bytes (10xxxxxx): a two-byte character at 0
  // ends at 2.
  size_t end = at + 1;
  while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
  return end;
}

bool IsEditingKey(char c) {
  return c == kTypedBackspace || c == kTypedDelete || c == kTypedSelectAll || c == kTypedHome || c == kTypedEnd ||
         c == kTypedCaretLeft || c == kTypedCaretRight;
}

}  // namespace

// Edits local copies of the text, caret and selection and stores them at the end, so several keys
// in one frame raise onValueChanged at most once.
void InputField::Update() {
  if (!focused()) return;
  Input& in = engine().input();
  if (editing_ != text) {  // written from outside since: edit on from its end
    editing_ = text;
    caret_ = text.size();
    allSelected_ = false;
  }
  std::string next = text;
  size_t caret = std::min(caret_, next.size());
  bool all = allSelected_ && !next.empty();
  // With everything selected, an erase or a character first takes the whole text away.
  auto takeSelection = [&] {
    // Returns true when the selection was the thing erased, so the caller removes nothing more.
    if (!all) return false;
    next.clear();
    caret = 0;
    all = false;
    return true;
  };
  auto eraseBefore = [&] {
    if (takeSelection() || caret == 0) return;
    const size_t from = text::Utf8CharStart(next, caret - 1);  // one whole character
    next.erase(from, caret - from);
    caret = from;
  };
  // Typed text in order, each editing key where it came: a frame may hold several, and what
  // is typed past the limit is dropped before the next key acts.
  const std::string& typed = in.typedText();
  for (size_t at = 0; at < typed.size();) {
    const char c = typed[at];
    if (!IsEditingKey(c)) {
      size_t end = at;
      while (end < typed.size() && !IsEditingKey(typed[end])) ++end;
      std::string run = typed.substr(at, end - at);
      at = end;
      // Comes before the room is counted, so typing over a full, selected field has the whole
      // limit to fill.
      takeSelection();
      if (characterLimit > 0) {
        const size_t have = text::Utf8Length(next);
        // With limit 5 and "abc" in the field, a run "xyz" has room for 2 and goes in as "xy".
        const size_t room = have < static_cast<size_t>(characterLimit) ? characterLimit - have : 0;
        run.resize(text::Utf8PrefixBytes(run, room));
      }
      next.insert(caret, run);
      caret += run.size();
      continue;
    }
    ++at;
    switch (c) {
      case kTypedBackspace: eraseBefore(); break;
      case kTypedDelete:
        if (!takeSelection() && caret < next.size()) next.erase(caret, NextCharEnd(next, caret) - caret);
        break;
      case kTypedSelectAll: all = !next.empty(); break;
      case kTypedHome: caret = 0, all = false; break;
      case kTypedEnd: caret = next.size(), all = false; break;
      case kTypedCaretLeft:
        // With all of "abc" selected, left goes to 0 and right to 3 instead of moving by one
        // character.
        caret = all ? 0 : (caret == 0 ? 0 : text::Utf8CharStart(next, caret - 1));
        all = false;
        break;
      case kTypedCaretRight:
        caret = all ? next.size() : NextCharEnd(next, caret);
        all = false;
        break;
      default: break;
    }
  }
  if (in.GetKeyDown(Key::Backspace)) eraseBefore();
  if (next != text) {
    text = next;
    onValueChanged.Raise(text);
  }
  // A change handler may rewrite the text (a code in capitals keeps its length, so its caret).
  editing_ = text;
  caret_ = text::Utf8CharStart(text, std::min(caret, text.size()));
  allSelected_ = all;
  // Handled last, so onEndEdit gets the text typed in the same frame.
  if (in.GetKeyDown(Key::Enter)) EndEdit();
}

void Slider::SetValue(float v) {
  // Clamped before the comparison, so pushing past an end already reached raises nothing.
  v = std::clamp(v, 0.0f, 1.0f);
  if (v == value) return;
  value = v;
  onValueChanged.Raise(value);
}

void Slider::OnPointerDown(const PointerEvent& e) {
  const ScreenRect r = screenRect();
  const float w = r.size().x;
  // On a slider 200 wide starting at x 100, a press at 150 gives 0.25. The width check avoids
  // dividing by zero.
  if (w > 0) SetValue((e.position.x - r.min.x) / w);
}

float ScreenAnimator::progress() const {
  // A duration of zero or less counts as finished, which also avoids dividing by zero.
  if (duration <= 0) return 1;
  return std::clamp((engine().Now() - startedAt_) / duration, 0.0f, 1.0f);
}

float ScreenAnimator::scale() const {
  const float t = 1 - progress();
  // From 0.9, halfway through gives 1 - 0.1 * 0.125 = 0.9875, and the end gives exactly 1.
  return 1 - (1 - fromScale) * t * t * t;  // ease out
}

void ScreenAnimator::Reset() {
  startedAt_ = engine().Now();
  ++resets_;
  // Applied at once, so the target does not keep its old scale until the next update.
  Update();
}

void ScreenAnimator::Update() {
  GameObject* obj = target.get();
  if (!obj) return;
  const float s = scale();
  if (obj->localScale().x != s) obj->SetLocalScale({s, s, 1});
}

}  // namespace rumble
