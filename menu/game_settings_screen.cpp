// The game settings screen of the menu.
#include "menu/game_settings_screen.h"

#include <algorithm>

#include "net/room_properties.h"
#include "platform/core/engine.h"
#include "platform/resources/resources.h"
#include "platform/ui/widgets.h"

namespace rumble {

void GameSettingsScreen::Awake() { menu = Ref<MenuUI>(GetComponent<MenuUI>()); }

void GameSettingsScreen::Start() { LoadMaps(); }

void GameSettingsScreen::LoadMaps() {
  GameObject* container = mapContainer.get();
  if (!container) return;
  const std::vector<std::string> maps = engine().resources().List("Maps");
  const int perRow = mapButtonsPerRow > 0 ? mapButtonsPerRow : 1;
  for (size_t i = 0; i < maps.size(); ++i) {
    // Each row is centred on the container.
    const int index = static_cast<int>(i);
    const int row = index / perRow;
    const int inRow = std::min(perRow, static_cast<int>(maps.size()) - row * perRow);
    const float column = static_cast<float>(index % perRow) - static_cast<float>(inRow - 1) * 0.5f;
    const Vec3 place = mapButtonStep * column + mapRowStep * static_cast<float>(row);
    GameObject* copy = engine().Instantiate(mapButtonTemplate, {}, 0, container,
                                            [place](GameObject& o) { o.SetLocalPosition(place); });
    if (!copy) {
      engine().log().Error("No map button template {}", mapButtonTemplate);
      return;
    }
    if (Text* label = copy->GetComponentInChildren<Text>()) label->text = maps[i];
    Button* button = copy->GetComponentInChildren<Button>();
    if (!button) continue;
    Ref<GameSettingsScreen> self(this);
    const std::string name = maps[i];
    button->onClick.Subscribe([self, name] {
      if (GameSettingsScreen* screen = self.get()) screen->OnSelectMap(name);
    });
  }
}

void GameSettingsScreen::Write(const Properties& values) {
  Network* net = Network::Of(engine());
  if (!net || !net->SetRoomProperties(values)) engine().log().Error("The room's settings could not be written");
}

void GameSettingsScreen::OnSelectMap(const std::string& mapName) {
  Write({{room_keys::kMap, mapName}});
  if (MenuUI* m = menu.get()) m->SetScreen(MenuScreen::Lobby);
}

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

}  // namespace rumble
