/*
 * Puts a line of text into the menu's lobby and turns Enter into another match and Escape into
 * quitting. The component sits on the line's own object, a child of the lobby, so it comes and
 * goes with the lobby.
 */
#include "menu/after_match_prompt.h"

#include "menu/menu_ui.h"
#include "menu/menu_widgets.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/ui/widgets.h"

namespace rumble {

// Enter wins when both keys go down in one frame, and it does nothing while `again` is empty.
void AfterMatchPrompt::Update() {
  Input& keys = engine().input();
  if (keys.GetKeyDown(Key::Enter)) {
    if (again) again();
  } else if (keys.GetKeyDown(Key::Escape)) {
    engine().Quit();
  }
}

AfterMatchPrompt* AddAfterMatchPrompt(Engine& engine, std::function<void()> again, bool touch) {
  GameObject* menuObj = engine.Find("MenuUI");
  MenuUI* menu = menuObj ? menuObj->GetComponent<MenuUI>() : nullptr;
  GameObject* lobby = menu ? menu->lobbyScreenObj.get() : nullptr;
  if (!lobby) return nullptr;
  Text* status = menu->Status.get();
  // The offer is placed at {0, 120}, the spot BuildLobbyScreen gives the status line, so the two
  // must not show together.
  if (status) status->SetShown(false);
  MenuWidgets ui{engine};
  const char* offer =
      touch ? "Start Game: another match      Leave: the menu" : "Enter: another match      Escape: quit";
  Text& line = ui.Label("AfterMatchPrompt", lobby, {0, 120}, offer, 30, 0, {800, 44});
  line.bold = true;
  line.color = kMenuTitle;
  auto& prompt = line.gameObject().AddComponent<AfterMatchPrompt>();
  prompt.again = std::move(again);
  return &prompt;
}

}  // namespace rumble
