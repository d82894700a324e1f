#pragma once
// The dark sheet under a panel opened over the menu (the New Account form, the leaderboard,
// the room list): it dims the whole screen around the panel, as a dialog does, and takes every
// press that lands there, so no button under it can be pressed while the panel is open. A tap on
// the dimmed part closes the panel, as its Close or Back button does and as Escape does.
#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace rumble {

class GameObject;
class Image;
struct MenuWidgets;

class ModalSheet : public Component {
 public:
  // The panels it lies under, lowest first. Each is an object with a widget, opened and
  // closed by being switched on and off.
  std::vector<Ref<GameObject>> panels;
  Ref<Image> sheet;  // the dimming picture over the whole screen, on this same object

  // The highest panel shown, or null when none is.
  GameObject* TopPanel() const;
  // Closes the highest panel shown (the sheet follows at once); false when none was shown.
  bool CloseTop();

  void Awake() override;
  // Shows the sheet just under the highest panel shown, or hides it when none is. It runs
  // after every component's Update, so a panel opened during a frame is dimmed around in that
  // frame's picture and the next press already meets the sheet.
  void LateUpdate() override;
  // A tap on the dimmed part (a press and release both on it).
  void OnPointerClick(const PointerEvent& event) override;
};

// Builds the sheet, hidden, over the whole screen, for `panels` (lowest first).
ModalSheet& BuildModalSheet(MenuWidgets& ui, std::vector<Ref<GameObject>> panels);

}  // namespace rumble
