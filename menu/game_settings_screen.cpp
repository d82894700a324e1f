// The game settings screen of the menu.
#include "menu/game_settings_screen.h"

#include <algorithm>

#include "fx/ui_button.h"
#include "menu/lobby_screen.h"
#include "menu/menu_widgets.h"
#include "net/room_properties.h"
#include "platform/core/engine.h"
#include "platform/resources/resources.h"
#include "platform/ui/widgets.h"

namespace rumble {

// Takes the controller from its own object, replacing whatever `menu` held before. Without a
// MenuUI there, choices are still written to the room but no screen change follows.
void GameSettingsScreen::Awake() { menu = Ref<MenuUI>(GetComponent<MenuUI>()); }

void GameSettingsScreen::Start() { LoadMaps(); }

// Appends to mapButtons_ and clears nothing, so a second call on the same container would lay a
// second set of buttons over the first.
void GameSettingsScreen::LoadMaps() {
  GameObject* container = mapContainer.get();
  if (!container) return;
  const std::vector<std::string> maps = engine().resources().List("Maps");
  // Zero or less would divide by zero below, so it counts as one button per row.
  const int perRow = mapButtonsPerRow > 0 ? mapButtonsPerRow : 1;
  for (size_t i = 0; i < maps.size(); ++i) {
    // Each row is centred on the container.
    const int index = static_cast<int>(i);
    const int row = index / perRow;
    // The last row may be short and is centred by its own count. With 6 maps and 4 per row, row 1
    // holds min(4, 6 - 4) = 2 buttons at columns -0.5 and 0.5, which a step of 205 puts at x
    // -102.5 and 102.5. The full row 0 runs from column -1.5 to 1.5.
    const int inRow = std::min(perRow, static_cast<int>(maps.size()) - row * perRow);
    const float column = static_cast<float>(index % perRow) - static_cast<float>(inRow - 1) * 0.5f;
    const Vec3 place = mapButtonStep * column + mapRowStep * static_cast<float>(row);
    GameObject* copy = engine().Instantiate(mapButtonTemplate, {}, 0, container,
                                            [place](GameObject& o) { o.SetLocalPosition(place); });
    // The same template serves each map, so one failure ends the loop with a single error instead
    // of one per map.
    if (!copy) {
      engine().log().Error("No map button template {}", mapButtonTemplate);
      return;
    }
    if (Text* label = copy->GetComponentInChildren<Text>()) label->text = maps[i];
    Button* button = copy->GetComponentInChildren<Button>();
    if (!button) continue;
    // Kept with its map's name so that OnSetScreen can find the button of the current map.
    mapButtons_.emplace_back(maps[i], Ref<Button>(button));
    // The handler outlives this loop, so it owns a copy of the name and a checked reference to the
    // screen.
    Ref<GameSettingsScreen> self(this);
    const std::string name = maps[i];
    button->onClick.Subscribe([self, name] {
      if (GameSettingsScreen* screen = self.get()) screen->OnSelectMap(name);
    });
  }
}

// `value` is a kill goal or a number of seconds, depending on `mode`. It must equal what the
// button writes to the room, or OnSetScreen will not mark it.
void GameSettingsScreen::AddModeButton(GameModeType mode, int value, Button& button) {
  modeButtons_.push_back({mode, value, Ref<Button>(&button)});
}

// Reads the room afresh on each call. A missing property counts as an empty map name or as 0.
void GameSettingsScreen::OnSetScreen() {
  const Network* net = Network::Of(engine());
  if (!net || !net->InRoom()) return;
  const std::string map = RoomText(*net, room_keys::kMap).value_or("");
  const int mode = RoomInt(*net, room_keys::kGameMode).value_or(0);
  const int prop = RoomInt(*net, room_keys::kGameModeProp).value_or(0);
  if (Text* t = currentText.get()) {
    // The lobby's line for the mode, then the map: "Now: First to 5 kills on Meadow".
    const std::string line = LobbyScreen::GameSettingsLine(mode, prop, map);
    // The mode is what stands before the line break. For a mode the lobby does not know, the line
    // starts with the break, so this part is empty and the map is named alone.
    const std::string modePart = line.substr(0, line.find('\n'));
    t->text = "Now: " + (modePart.empty() ? map : modePart + " on " + map);
  }
  // Buttons that do not match are set back to white, which clears the mark of an earlier opening.
  for (auto& [name, button] : mapButtons_) {
    if (Button* b = button.get()) b->color = name == map ? kMenuChosen : Color::White();
  }
  for (const Choice& c : modeButtons_) {
    if (Button* b = c.button.get()) {
      // Both parts must match, so a kill goal and a time limit with the same number are not
      // confused.
      b->color = static_cast<int>(c.mode) == mode && c.value == prop ? kMenuChosen : Color::White();
    }
  }
}

// A failure is logged and not returned, so the callers go back to the lobby either way.
void GameSettingsScreen::Write(const Properties& values) {
  Network* net = Network::Of(engine());
  if (!net || !net->SetRoomProperties(values)) engine().log().Error("The room's settings could not be written");
}

// Writes the map key alone, which leaves the room's mode and goal as they were.
void GameSettingsScreen::OnSelectMap(const std::string& mapName) {
  Write({{room_keys::kMap, mapName}});
  if (MenuUI* m = menu.get()) m->SetScreen(MenuScreen::Lobby);
}

// Mode and goal go out in one write, so the room is not given a new mode with the old mode's
// number.
void GameSettingsScreen::OnGameModeKills(int kills) {
  Write(GameModeProperties(GameModeType::ScoreBased, kills));
  if (MenuUI* m = menu.get()) m->SetScreen(MenuScreen::Lobby);
}

void GameSettingsScreen::OnGameModeTime(int time) {
  Write(GameModeProperties(GameModeType::TimeBased, time));
  if (MenuUI* m = menu.get()) m->SetScreen(MenuScreen::Lobby);
}

void GameSettingsScreen::OnBackButton() {
  if (MenuUI* m = menu.get()) m->SetScreen(MenuScreen::Lobby);
}

// Must run before LoadMaps, which copies this template by name and looks in the copy for a Button
// and a Text. The label starts empty because LoadMaps fills in the map's name.
void RegisterMapButtonTemplate(Engine& engine) {
  engine.RegisterTemplate("Menu/MapButton", [](GameObject& o) {
    MenuWidgets ui{o.engine()};
    auto& b = o.AddComponent<Button>();
    b.sprite = "button";
    b.size = {190, 52};
    b.drawOrder = 1;
    ui.Label("Label", &o, {0, 0}, "", 24, 1, {180, 44});
    o.AddComponent<UIButton>();
  });
}

GameObject& BuildGameSettingsScreen(MenuWidgets& ui, GameSettingsScreen& settings, MenuUI& menu) {
  GameObject& settingsObj = ui.Box("GameSettingsScreen", nullptr, {0, 40}, {860, 540}, "panel").gameObject();
  menu.gameSettingsScreenObj = settingsObj.ref();
  ui.Label("GameSettingsTitle", &settingsObj, {0, -240}, "Game Settings", 34).bold = true;
  Text& current = ui.Label("GameSettingsNow", &settingsObj, {0, -203}, "", 22, 0, {760, 30});
  current.color = kMenuHint;
  settings.currentText = Ref<Text>(&current);
  ui.Label("MapTitle", &settingsObj, {0, -172}, "Map", 26);
  settings.mapButtonTemplate = "Menu/MapButton";
  settings.mapContainer = ui.Group("MapList", &settingsObj, {0, -125}).gameObject().ref();
  // Four buttons of 190 at steps of 205 span 805 of the panel's 860. Rows at y -125 and -67 stay
  // above the "First to" heading at -20, so two rows, or eight maps, fit.
  settings.mapButtonStep = {205, 0, 0};
  settings.mapButtonsPerRow = 4;
  settings.mapRowStep = {0, 58, 0};
  ui.Label("KillsTitle", &settingsObj, {0, -20}, "First to", 26);
  ui.Label("TimeTitle", &settingsObj, {0, 100}, "Most kills in", 26);
  struct Choice {
    int value;
    const char* label;
  };
  // The value is what goes into the room and the label is what the player reads, so change both
  // together. Times are in seconds.
  constexpr Choice kKills[] = {{3, "3 kills"}, {5, "5 kills"}, {10, "10 kills"}};
  constexpr Choice kTimes[] = {{60, "1 min"}, {120, "2 mins"}, {180, "3 mins"}};
  // The bound is the length of both tables, and x runs -220, 0, 220. A fourth choice needs a new
  // bound and new spacing.
  for (int i = 0; i < 3; ++i) {
    const float x = -220.0f + 220.0f * static_cast<float>(i);
    Ref<GameSettingsScreen> screen(&settings);
    const int kills = kKills[i].value;
    const int time = kTimes[i].value;
    Button& killsButton = ui.Press("Kills" + std::to_string(kills), &settingsObj, {x, 35}, kKills[i].label, 0, {200, 52});
    // The press has to carry its own number, so the handler captures it by value along with a
    // checked reference to the screen.
    killsButton.onClick.Subscribe([screen, kills] {
      if (GameSettingsScreen* s = screen.get()) s->OnGameModeKills(kills);
    });
    settings.AddModeButton(GameModeType::ScoreBased, kills, killsButton);
    Button& timeButton = ui.Press("Time" + std::to_string(time), &settingsObj, {x, 155}, kTimes[i].label, 0, {200, 52});
    timeButton.onClick.Subscribe([screen, time] {
      if (GameSettingsScreen* s = screen.get()) s->OnGameModeTime(time);
    });
    settings.AddModeButton(GameModeType::TimeBased, time, timeButton);
  }
  OnClick(ui.Press("GameSettingsBack", &settingsObj, {0, 228}, "Back", 0, {220, 48}), &settings,
          &GameSettingsScreen::OnBackButton);
  settingsObj.SetActive(false);
  return settingsObj;
}

}  // namespace rumble
