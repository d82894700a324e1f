/*
 * Creates the menu's widgets in code: each builder method makes an object under the given parent,
 * sets its look and returns the component for the caller to link. Group is a Box without a sprite
 * and SecretField a Field with one flag more, so changes to those two carry over. Panels draw at
 * the given order and the other widgets above it.
 */
#include "menu/menu_widgets.h"

#include "fx/ui_button.h"
#include "platform/core/engine.h"

namespace rumble {
namespace {

// A new object at `pos` under `parent` carrying one new component of type W.
template <class W>
W& Place(Engine& e, const std::string& name, GameObject* parent, Vec2 pos) {
  GameObject& o = e.CreateObject(name, parent);
  o.SetLocalPosition({pos.x, pos.y, 0});
  return o.AddComponent<W>();
}

}  // namespace

Image& MenuWidgets::Box(const std::string& name, GameObject* parent, Vec2 pos, Vec2 size, const std::string& sprite,
                        int order, Vec2 anchor) {
  auto& img = Place<Image>(e, name, parent, pos);
  img.sprite = sprite;
  img.size = size;
  img.anchor = anchor;
  img.drawOrder = order;
  // Besides being transparent, it must not be a press target: a group as wide as the start
  // screen's would otherwise catch presses meant for what lies beneath.
  if (sprite.empty()) {
    img.color = Color{0, 0, 0, 0};
    img.raycastTarget = false;
  }
  return img;
}

Image& MenuWidgets::Group(const std::string& name, GameObject* parent, Vec2 pos, Vec2 size, int order) {
  return Box(name, parent, pos, size, "", order);
}

Text& MenuWidgets::Label(const std::string& name, GameObject* parent, Vec2 pos, const std::string& text,
                         float fontSize, int order, Vec2 size) {
  auto& t = Place<Text>(e, name, parent, pos);
  t.text = text;
  t.fontSize = fontSize;
  t.size = size;
  t.drawOrder = order + 1;
  return t;
}

Button& MenuWidgets::Press(const std::string& name, GameObject* parent, Vec2 pos, const std::string& label, int order,
                           Vec2 size) {
  auto& b = Place<Button>(e, name, parent, pos);
  b.sprite = "button";
  b.size = size;
  b.drawOrder = order + 1;
  // Label adds one to the order it gets, so the caption lands above its button: for order 0 the
  // button draws at 1 and the caption at 2.
  Label(name + "Label", &b.gameObject(), {0, 0}, label, 26, order + 1, size);
  b.gameObject().AddComponent<UIButton>();
  return b;
}

InputField& MenuWidgets::Field(const std::string& name, GameObject* parent, Vec2 pos, const std::string& placeholder,
                               int order, int limit) {
  auto& f = Place<InputField>(e, name, parent, pos);
  f.sprite = "panel";
  f.size = {300, 48};
  f.placeholder = placeholder;
  f.characterLimit = limit;
  f.drawOrder = order + 1;
  return f;
}

InputField& MenuWidgets::SecretField(const std::string& name, GameObject* parent, Vec2 pos,
                                     const std::string& placeholder, int order, int limit) {
  // The limit is passed on explicitly, since Field's own default of 24 is shorter than the 64
  // declared for secret fields.
  InputField& f = Field(name, parent, pos, placeholder, order, limit);
  f.secret = true;
  return f;
}

Slider& MenuWidgets::Bar(const std::string& name, GameObject* parent, Vec2 pos, Vec2 size, int order) {
  auto& s = Place<Slider>(e, name, parent, pos);
  s.size = size;
  s.color = kMenuTitle;
  s.knobSprite = "button";
  s.drawOrder = order + 1;
  return s;
}

}  // namespace rumble
