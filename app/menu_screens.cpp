// The join-by-code screen and the game settings screen of the menu.
#include <algorithm>
#include <cctype>

#include "app/menu_scene.h"
#include "net/network_manager.h"
#include "platform/core/engine.h"
#include "platform/resources/resources.h"
#include "platform/ui/widgets.h"

namespace rumble::app {

// ------------------------------------------------------------------------------------------
// ConnectScreen

void ConnectScreen::Awake() { menu = Ref<MenuUI>(GetComponent<MenuUI>()); }

void ConnectScreen::Start() {
  // Uses the same length that OnConnectButton checks, so the field's limit and the check agree.
  if (InputField* input = roomCodeInput.get()) input->characterLimit = CodeLength();
}

int ConnectScreen::CodeLength() const {
  const NetworkManager* nm = engine().Instance<NetworkManager>();
  // With no manager in the engine, the default value of a freshly constructed one is used.
  return nm ? nm->roomCodeLength : NetworkManager{}.roomCodeLength;
}

void ConnectScreen::OnRoomCodeInputChanged() {
  InputField* input = roomCodeInput.get();
  if (!input) return;
  std::string upper = input->text;
  // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
  // char may hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  input->SetText(upper);  // the same text again raises nothing
}

void ConnectScreen::OnConnectButton() {
  InputField* input = roomCodeInput.get();
  const std::string code = input ? input->text : std::string();
  const int length = CodeLength();
  // A code of the wrong length never reaches the network manager; the player just sees the
  // required length.
  if (static_cast<int>(code.size()) == length) {
    if (NetworkManager* nm = engine().Instance<NetworkManager>()) {
      nm->AttemptJoinRoom(code);
    } else {
      engine().log().Error("No network manager to join the room {}", code);
    }
    return;
  }
  SetErrorText("Room code needs to be " + std::to_string(length) + " characters long!");
}

void ConnectScreen::SetErrorText(const std::string& textToDisplay) {
  if (Text* t = errorText.get()) t->text = textToDisplay;
  // Drops the timer of the previous message, which would otherwise blank the new one too early.
  if (errorTimer_ != 0) engine().CancelTimer(errorTimer_);
  Ref<ConnectScreen> self(this);
  errorTimer_ = engine().Invoke(this, kErrorSeconds, [self] {
    if (ConnectScreen* screen = self.get()) screen->DisableErrorText();
  });
}

void ConnectScreen::DisableErrorText() {
  // Zero means no timer is pending, so the next SetErrorText does not cancel one that has already
  // fired.
  errorTimer_ = 0;
  if (Text* t = errorText.get()) t->text = "";
}

void ConnectScreen::OnBackButton() {
  if (MenuUI* m = menu.get()) m->SetScreen(MenuScreen::Start);
}

// Every way into a room ends here: this screen, the room list, or creating one.
void ConnectScreen::OnRoomJoined() {
  if (MenuUI* m = menu.get()) m->SetScreen(MenuScreen::Lobby);
}

// Both arguments are ignored: the player sees the same text whatever the reason for the failure.
void ConnectScreen::OnJoinRoomFailed(int, const std::string&) { SetErrorText(kJoinFailed); }

// ------------------------------------------------------------------------------------------
// GameSettingsScreen

void GameSettingsScreen::Awake() { menu = Ref<MenuUI>(GetComponent<MenuUI>()); }

void GameSettingsScreen::Start() { LoadMaps(); }

// Adds one button per map under the container without clearing it first, so a second call would
// add a second set.
void GameSettingsScreen::LoadMaps() {
  GameObject* container = mapContainer.get();
  if (!container) return;
  const std::vector<std::string> maps = engine().resources().List("Maps");
  // Guards the division and remainder below against a row length of zero or less.
  const int perRow = mapButtonsPerRow > 0 ? mapButtonsPerRow : 1;
  for (size_t i = 0; i < maps.size(); ++i) {
    // Each row is centred on the container.
    const int index = static_cast<int>(i);
    const int row = index / perRow;
    // The last row may be short: 5 maps at 3 per row give rows of 3 and 2.
    const int inRow = std::min(perRow, static_cast<int>(maps.size()) - row * perRow);
    // Column offsets around the centre: a row of 3 gets -1, 0 and 1, a row of 2 gets -0.5 and 0.5.
    const float column = static_cast<float>(index % perRow) - static_cast<float>(inRow - 1) * 0.5f;
    const Vec3 place = mapButtonStep * column + mapRowStep * static_cast<float>(row);
    GameObject* copy = engine().Instantiate(mapButtonTemplate, {}, 0, container,
                                            [place](GameObject& o) { o.SetLocalPosition(place); });
    // Every button uses the same template, so the first failed copy ends the whole list.
    if (!copy) {
      engine().log().Error("No map button template {}", mapButtonTemplate);
      return;
    }
    if (Text* label = copy->GetComponentInChildren<Text>()) label->text = maps[i];
    Button* button = copy->GetComponentInChildren<Button>();
    if (!button) continue;
    Ref<GameSettingsScreen> self(this);
    // The handler keeps its own copy of the name, since the list of maps is gone once this method
    // returns.
    const std::string name = maps[i];
    button->onClick.Subscribe([self, name] {
      if (GameSettingsScreen* screen = self.get()) screen->OnSelectMap(name);
    });
  }
}

void GameSettingsScreen::Write(const Properties& values) {
  Network* net = Network::Of(engine());
  // A missing network and a refused write end in the same log line. Nothing is returned, so the
  // callers go back to the lobby either way.
  if (!net || !net->SetRoomProperties(values)) engine().log().Error("The room's settings could not be written");
}

void GameSettingsScreen::OnSelectMap(const std::string& mapName) {
  Write({{"map", mapName}});
  if (MenuUI* m = menu.get()) m->SetScreen(MenuScreen::Lobby);
}

void GameSettingsScreen::OnGameModeKills(int kills) {
  // Mode 0 takes the kill count as its parameter: 5 kills writes gamemode 0 and gamemodeprop 5.
  // The int32_t braces fix the stored type.
  Write({{"gamemode", int32_t{0}}, {"gamemodeprop", int32_t{kills}}});
  if (MenuUI* m = menu.get()) m->SetScreen(MenuScreen::Lobby);
}

void GameSettingsScreen::OnGameModeTime(int time) {
  // Mode 1 reuses the same gamemodeprop key for the time, so its value only has meaning together
  // with gamemode.
  Write({{"gamemode", int32_t{1}}, {"gamemodeprop", int32_t{time}}});
  if (MenuUI* m = menu.get()) m->SetScreen(MenuScreen::Lobby);
}

void GameSettingsScreen::OnBackButton() {
  // Leaves without writing, so the room's properties stay as they were.
  if (MenuUI* m = menu.get()) m->SetScreen(MenuScreen::Lobby);
}

}  // namespace rumble::app
