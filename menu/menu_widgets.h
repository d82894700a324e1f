#pragma once
// The widget kit the menu's screens are built from: panels, labels, buttons, text fields and
// sliders in the menu's look; every button grows under the pointer and sounds (UIButton). A root widget is placed from its anchor, a child from its parent
// widget's pivot; overlays draw above the screens through `order`.
#include <string>

#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/core/vec.h"
#include "platform/ui/widgets.h"

namespace rumble {

class Engine;

inline constexpr Color kMenuBackground{0.09f, 0.11f, 0.2f, 1};
inline constexpr Color kMenuPanel{0.18f, 0.16f, 0.31f, 1};  // the middle of a "panel" picture
inline constexpr Color kMenuTitle{1.0f, 0.85f, 0.35f, 1};
inline constexpr Color kMenuMessage{1.0f, 0.55f, 0.45f, 1};  // errors and refusals
inline constexpr Color kMenuHint{0.75f, 0.78f, 0.88f, 1};     // quiet lines that explain
inline constexpr Color kMenuChosen{1.0f, 0.82f, 0.4f, 1};     // the tint of a button whose choice holds now

// Draw orders of what lies over the screens.
inline constexpr int kMenuOverlayOrder = 20;  // the registration form over the start screen
inline constexpr int kMenuListOrder = 30;     // the leaderboard and the room list over everything

struct MenuWidgets {
  Engine& e;

  // A panel showing `sprite`; with no sprite it is invisible and lets presses through.
  Image& Box(const std::string& name, GameObject* parent, Vec2 pos, Vec2 size, const std::string& sprite,
             int order = 0, Vec2 anchor = {0.5f, 0.5f});
  // An invisible widget that only groups and places its children.
  Image& Group(const std::string& name, GameObject* parent, Vec2 pos, Vec2 size = {0, 0}, int order = 0);
  Text& Label(const std::string& name, GameObject* parent, Vec2 pos, const std::string& text, float fontSize = 28,
              int order = 0, Vec2 size = {360, 40});
  // A button with its label on a child named `name` + "Label", and a UIButton beside it.
  Button& Press(const std::string& name, GameObject* parent, Vec2 pos, const std::string& label, int order = 0,
                Vec2 size = {300, 56});
  // `limit` counts characters.
  InputField& Field(const std::string& name, GameObject* parent, Vec2 pos, const std::string& placeholder,
                    int order = 0, int limit = 24);
  // A field that shows a dot for each typed character.
  InputField& SecretField(const std::string& name, GameObject* parent, Vec2 pos, const std::string& placeholder,
                          int order = 0, int limit = 64);
  Slider& Bar(const std::string& name, GameObject* parent, Vec2 pos, Vec2 size, int order = 0);
};

// Calls `fn` on `target` at each click of `button`, for as long as `target` lives.
template <class C, class F>
void OnClick(Button& button, C* target, F fn) {
  Ref<C> ref(target);
  button.onClick.Subscribe([ref, fn] {
    if (C* c = ref.get()) (c->*fn)();
  });
}

}  // namespace rumble
