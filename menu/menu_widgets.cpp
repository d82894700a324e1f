#include "menu/menu_widgets.h"

#include "platform/core/engine.h"

namespace rumble {

Image& MenuWidgets::Box(const std::string& name, GameObject* parent, Vec2 pos, Vec2 size, const std::string& sprite,
                        int order, Vec2 anchor) {
  GameObject& o = e.CreateObject(name, parent);
  o.SetLocalPosition({pos.x, pos.y, 0});
  auto& img = o.AddComponent<Image>();
  img.sprite = sprite;
  img.size = size;
  img.anchor = anchor;
  img.drawOrder = order;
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
  GameObject& o = e.CreateObject(name, parent);
  o.SetLocalPosition({pos.x, pos.y, 0});
  auto& t = o.AddComponent<Text>();
  t.text = text;
  t.fontSize = fontSize;
  t.size = size;
  t.drawOrder = order + 1;
  return t;
}

Button& MenuWidgets::Press(const std::string& name, GameObject* parent, Vec2 pos, const std::string& label, int order,
                           Vec2 size) {
  GameObject& o = e.CreateObject(name, parent);
  o.SetLocalPosition({pos.x, pos.y, 0});
  auto& b = o.AddComponent<Button>();
  b.sprite = "button";
  b.size = size;
  b.drawOrder = order + 1;
  Label(name + "Label", &o, {0, 0}, label, 26, order + 1, size);
  return b;
}

InputField& MenuWidgets::Field(const std::string& name, GameObject* parent, Vec2 pos, const std::string& placeholder,
                               int order, int limit) {
  GameObject& o = e.CreateObject(name, parent);
  o.SetLocalPosition({pos.x, pos.y, 0});
  auto& f = o.AddComponent<InputField>();
  f.sprite = "panel";
  f.size = {300, 48};
  f.placeholder = placeholder;
  f.characterLimit = limit;
  f.drawOrder = order + 1;
  return f;
}

}  // namespace rumble
