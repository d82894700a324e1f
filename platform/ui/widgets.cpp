#include "platform/ui/widgets.h"

#include <algorithm>

#include "base/text.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/ui/canvas.h"

namespace rumble {

namespace {
uint64_t gWidgetOrder = 0;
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
  const Vec2 sz{size.x * std::abs(s.x), size.y * std::abs(s.y)};
  const Vec2 p = ScreenPosition();
  const Vec2 min{p.x - pivot.x * sz.x, p.y - pivot.y * sz.y};
  return {min, min + sz};
}

void Button::OnPointerDown(const PointerEvent&) { pressed_ = clickable; }
void Button::OnPointerUp(const PointerEvent&) { pressed_ = false; }
void Button::OnPointerExit(const PointerEvent&) { pressed_ = false; }
void Button::OnPointerClick(const PointerEvent&) {
  if (clickable && shown()) onClick.Raise();
}

void InputField::SetText(const std::string& value) {
  std::string v = value;
  if (characterLimit > 0) v.resize(text::Utf8PrefixBytes(v, static_cast<size_t>(characterLimit)));
  if (v == text) return;
  text = v;
  onValueChanged.Raise(text);
}

std::string InputField::shownText() const {
  if (!secret) return text;
  std::string dots;
  for (size_t n = text::Utf8Length(text); n > 0; --n) dots += "\u2022";
  return dots;
}

bool InputField::focused() const { return engine().ui().focused() == this; }

void InputField::OnPointerClick(const PointerEvent&) { engine().ui().SetFocus(this); }

void InputField::EndEdit() {
  if (focused()) engine().ui().SetFocus(nullptr);
  onEndEdit.Raise(text);
}

void InputField::Update() {
  if (!focused()) return;
  Input& in = engine().input();
  std::string next = text;
  auto eraseOne = [&next] {
    if (!next.empty()) next.resize(text::Utf8CharStart(next, next.size() - 1));  // one whole character
  };
  // Typed text in order, each Backspace press where it came: a frame may hold several, and
  // what is typed past the limit is dropped before the next press erases.
  const std::string& typed = in.typedText();
  for (size_t at = 0; at < typed.size();) {
    if (typed[at] == kTypedBackspace) {
      eraseOne();
      ++at;
      continue;
    }
    const size_t end = std::min(typed.find(kTypedBackspace, at), typed.size());
    next.append(typed, at, end - at);
    if (characterLimit > 0) next.resize(text::Utf8PrefixBytes(next, static_cast<size_t>(characterLimit)));
    at = end;
  }
  if (in.GetKeyDown(Key::Backspace)) eraseOne();
  if (next != text) SetText(next);
  if (in.GetKeyDown(Key::Enter)) EndEdit();
}

void Slider::SetValue(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  if (v == value) return;
  value = v;
  onValueChanged.Raise(value);
}

void Slider::OnPointerDown(const PointerEvent& e) {
  const ScreenRect r = screenRect();
  const float w = r.size().x;
  if (w > 0) SetValue((e.position.x - r.min.x) / w);
}

float ScreenAnimator::progress() const {
  if (duration <= 0) return 1;
  return std::clamp((engine().Now() - startedAt_) / duration, 0.0f, 1.0f);
}

float ScreenAnimator::scale() const {
  const float t = 1 - progress();
  return 1 - (1 - fromScale) * t * t * t;  // ease out
}

void ScreenAnimator::Reset() {
  startedAt_ = engine().Now();
  ++resets_;
  Update();
}

void ScreenAnimator::Update() {
  GameObject* obj = target.get();
  if (!obj) return;
  const float s = scale();
  if (obj->localScale().x != s) obj->SetLocalScale({s, s, 1});
}

}  // namespace rumble
