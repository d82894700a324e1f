#pragma once
// The game settings screen of the menu.
#include <string>
#include <utility>
#include <vector>

#include "menu/menu_ui.h"
#include "net/room_properties.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/net/network.h"

namespace rumble {

struct MenuWidgets;
class Engine;
class GameObject;
class Button;
class Text;

// The master's choice of the room's map and game mode; each choice goes straight into
// the room's properties and back to the lobby.
class GameSettingsScreen : public Component {
 public:
  // --- scene settings -------------------------------------------------------------------
  std::string mapButtonTemplate;     // a button with a text label, copied once per map
  Ref<GameObject> mapContainer;      // the map buttons' parent
  Vec3 mapButtonStep{0, 0, 0};       // from one map button to the next along a row
  int mapButtonsPerRow = 4;
  Vec3 mapRowStep{0, 0, 0};          // from one row of map buttons to the next
  Ref<MenuUI> menu;
  Ref<Text> currentText;             // the room's map and mode now (optional)

  // --- operations -----------------------------------------------------------------------
  // One button per map file of "Maps", in the listing's order.
  void LoadMaps();
  void OnSelectMap(const std::string& mapName);
  void OnGameModeKills(int kills);
  void OnGameModeTime(int time);     // seconds
  // On each opening: says the room's current map and mode, and marks their buttons.
  void OnSetScreen();
  // The mode choices the scene offers, so that the current one can be marked.
  void AddModeButton(GameModeType mode, int value, Button& button);
  void OnBackButton();

  // --- hooks ----------------------------------------------------------------------------
  void Awake() override;
  void Start() override;

 private:
  void Write(const Properties& values);
  struct Choice {
    GameModeType mode;
    int value;
    Ref<Button> button;
  };
  std::vector<std::pair<std::string, Ref<Button>>> mapButtons_;
  std::vector<Choice> modeButtons_;
};

// Registers "Menu/MapButton", the map button the settings screen copies once per map.
void RegisterMapButtonTemplate(Engine& engine);

// Builds the settings panel (the map list, three kill goals, three time limits and Back),
// hidden, and links it to `settings` and to the menu's controller.
GameObject& BuildGameSettingsScreen(MenuWidgets& ui, GameSettingsScreen& settings, MenuUI& menu);

}  // namespace rumble
