/*
 * Shows the room a player is in and lets its master set it up and start the match. The room's
 * properties are the shared state: the master writes them, and each client redraws its texts from
 * them when they change. UpdateUI is the full redraw, run on joining, on changes of members or
 * master, and on a remote call. The playing property is set just before the start call goes out
 * and cleared when the master is back in the menu or when a new master takes over.
 */
#include "menu/lobby_screen.h"

#include <algorithm>

#include "menu/menu_widgets.h"
#include "net/network_manager.h"
#include "net/remote_calls.h"
#include "net/room_properties.h"
#include "platform/core/engine.h"
#include "platform/net/net_view.h"
#include "platform/resources/resources.h"
#include "platform/ui/widgets.h"

namespace rumble {

// The remote call is received through the NetView on this same object. Without one the lobby still
// redraws from its own network hooks.
void LobbyScreen::Awake() {
  menu = Ref<MenuUI>(GetComponent<MenuUI>());
  if (NetView* view = GetComponent<NetView>()) calls::UpdateUI.Receive(*view, this, &LobbyScreen::UpdateUI);
}

void LobbyScreen::Start() {
  // The player left the last match before its end: leave its room too. The flag is
  // cleared once acted on, so that later returns to the menu keep the player in the room.
  if (leftMatchEarly && *leftMatchEarly) {
    *leftMatchEarly = false;
    // Needs `menu`, which Awake has set. The return skips the step below, which is for a master
    // who stays in the room.
    OnLeaveLobby();
    return;
  }
  // The master is back from the match: the room is no longer playing.
  Network* net = Network::Of(engine());
  // Only the master writes, and only if the property is still set, so an ordinary opening of the
  // menu sends nothing.
  if (net && net->InRoom() && net->IsMasterClient() && RoomBool(*net, room_keys::kPlaying).value_or(false)) {
    net->SetRoomProperties({{room_keys::kPlaying, false}});
  }
}

// Safe to repeat, as it rebuilds each text from the room's present state. Outside a room it leaves
// the widgets as they are.
void LobbyScreen::UpdateUI() {
  Network* net = Network::Of(engine());
  if (!net || !net->InRoom()) return;
  NetworkManager* nm = engine().Instance<NetworkManager>();
  // The manager's order decides who gets which slot. Without a manager, the room's own member
  // order is used.
  const std::vector<RoomMember> members = nm ? nm->GetOrderedPlayerList() : net->Room().members;
  if (Text* t = roomCode.get()) t->text = net->Room().name;
  // Runs over the slots, not the members, so that a slot whose player has left is emptied and
  // greyed. With 2 members and 4 slots, slots 0 and 1 get names and white, 2 and 3 are blanked.
  // Members beyond the last slot are not drawn.
  for (size_t i = 0; i < playerUI.size(); ++i) {
    Text* name = playerUI[i].nameText.get();
    Image* image = playerUI[i].playerImage.get();
    if (i < members.size()) {
      if (name) {
        name->text = members[i].nickName;
        name->bold = members[i].isLocal;
      }
      if (image) image->color = Color{1, 1, 1, 1};
    } else {
      if (name) name->text = "";
      if (image) image->color = Color{0.5f, 0.5f, 0.5f, 1};
    }
  }
  CheckIfMasterClient();
  // The settings line too: a lobby drawn again after a match hears no change of them.
  SetGameSettingsText();
  SetMatchRunningText();
}

// Outside a room, or with the property missing, the line is emptied.
void LobbyScreen::SetMatchRunningText() {
  Text* t = matchRunningText.get();
  if (!t) return;
  const Network* net = Network::Of(engine());
  const bool playing = net && net->InRoom() && RoomBool(*net, room_keys::kPlaying).value_or(false);
  t->text = playing ? kMatchRunning : "";
}

// Without a network nobody counts as master, and both buttons are hidden.
void LobbyScreen::CheckIfMasterClient() {
  Network* net = Network::Of(engine());
  const bool master = net && net->IsMasterClient();
  if (startGameButton) startGameButton->SetShown(master);
  if (gameSettingsButton) gameSettingsButton->SetShown(master);
}

// Gives two lines, the mode and then the map. The settings screen cuts the text at the line break
// to get the mode, so the break must stay. From 60 seconds on, the time is in whole minutes: 120
// gives "2 mins", while 45 gives "45 secs". An unknown mode leaves the first line empty.
std::string LobbyScreen::GameSettingsLine(int gamemode, int gamemodeprop, const std::string& map) {
  std::string mode;
  if (gamemode == static_cast<int>(GameModeType::ScoreBased)) {
    mode = "First to " + std::to_string(gamemodeprop) + " kills";
  } else if (gamemode == static_cast<int>(GameModeType::TimeBased)) {
    mode = gamemodeprop >= 60 ? "Most kills in " + std::to_string(gamemodeprop / 60) + " mins"
                              : "Most kills in " + std::to_string(gamemodeprop) + " secs";
  }
  return mode + "\nMap: " + map;
}

void LobbyScreen::SetGameSettingsText() {
  Network* net = Network::Of(engine());
  if (!net) return;
  const int mode = RoomInt(*net, room_keys::kGameMode).value_or(0);
  const int modeProp = RoomInt(*net, room_keys::kGameModeProp).value_or(0);
  const std::string map = RoomText(*net, room_keys::kMap).value_or("");
  if (Text* t = gameSettingsText.get()) t->text = GameSettingsLine(mode, modeProp, map);
}

// The playing key is looked up first because the loop returns at the first map or mode key. One
// redraw is enough there, since SetGameSettingsText reads mode, goal and map together.
void LobbyScreen::OnRoomPropertiesChanged(const std::vector<std::string>& keys) {
  if (std::find(keys.begin(), keys.end(), room_keys::kPlaying) != keys.end()) SetMatchRunningText();
  for (const std::string& key : keys) {
    if (key == room_keys::kMap || key == room_keys::kGameMode) {
      SetGameSettingsText();
      return;
    }
  }
}

void LobbyScreen::OnRoomJoined() {
  if (MenuUI* m = menu.get()) m->EnableLobbyButton();
  Network* net = Network::Of(engine());
  // The master gives the room its first settings: the first map listed and a kill goal. Others
  // must not write here, or each joiner would reset what the master has chosen.
  if (net && net->IsMasterClient()) {
    const std::vector<std::string> maps = engine().resources().List("Maps");
    // The room still gets its mode and goal, with an empty map name.
    if (maps.empty()) engine().log().Error("No maps in the Maps folder; the room has no map");
    net->SetRoomProperties(
        MatchProperties(maps.empty() ? std::string() : maps.front(), GameModeType::ScoreBased, kDefaultKills));
  }
  UpdateUI();
}

void LobbyScreen::OnPlayerEnteredRoom(const RoomMember&) { UpdateUI(); }
void LobbyScreen::OnPlayerLeftRoom(const RoomMember&) { UpdateUI(); }
void LobbyScreen::OnMasterClientSwitched(const RoomMember&) {
  // A member in the lobby becomes master only once everyone who was in the match has left
  // (a joiner's actor number is the highest): nobody plays any more.
  Network* net = Network::Of(engine());
  // The member who is now master does the write; on the others this condition is false.
  if (net && net->InRoom() && net->IsMasterClient() && RoomBool(*net, room_keys::kPlaying).value_or(false)) {
    net->SetRoomProperties({{room_keys::kPlaying, false}});
  }
  // The redraw also moves the Start Game and Game Settings buttons to the new master.
  UpdateUI();
}

// The checks come before anything is written, so a refused start leaves the room's playing
// property untouched.
void LobbyScreen::OnStartGame() {
  NetworkManager* nm = engine().Instance<NetworkManager>();
  if (!nm || !nm->netView) {
    engine().log().Error("No network manager: the match cannot start");
    return;
  }
  // Whatever pressed it: a match of one would never end.
  if (!nm->EnoughPlayersToStart()) {
    engine().log().Info("The match waits for a second player");
    nm->ShowPlayerCount();
    return;
  }
  // Told before the start, so that whoever joins while the match runs hears of it.
  if (Network* net = Network::Of(engine())) net->SetRoomProperties({{room_keys::kPlaying, true}});
  calls::HostStartGame.Send(*nm->netView, CallTarget::All);
  NetworkManager::Created(engine()) = false;
}

void LobbyScreen::OnLeaveLobby() {
  Network* net = Network::Of(engine());
  // Copied before LeaveRoom, because the log line below still needs the name after the room is
  // gone.
  const std::string room = net ? net->Room().name : std::string();
  if (net) net->LeaveRoom();
  if (MenuUI* m = menu.get()) m->SetScreen(MenuScreen::Start);
  engine().log().Info("Leaving the room {}", room);
  if (NetworkManager* nm = engine().Instance<NetworkManager>()) nm->ReportLeftRoom();
  NetworkManager::Created(engine()) = false;
  // Undoes the EnableLobbyButton of OnRoomJoined.
  if (MenuUI* m = menu.get()) m->DisableLobbyButton();
}

void LobbyScreen::OnSettings() {
  if (MenuUI* m = menu.get()) m->SetScreen(MenuScreen::Settings);
}

void LobbyScreen::OnGameSettings() {
  if (MenuUI* m = menu.get()) m->SetScreen(MenuScreen::GameSettings);
}

// Builds the panel and divides its parts between two owners: `lobby` gets what it redraws, `menu`
// gets the panel, the status line and the start button's object.
GameObject& BuildLobbyScreen(MenuWidgets& ui, LobbyScreen& lobby, MenuUI& menu) {
  GameObject& lobbyObj = ui.Box("LobbyScreen", nullptr, {0, 40}, {860, 540}, "panel").gameObject();
  menu.lobbyScreenObj = lobbyObj.ref();
  ui.Label("RoomCodeTitle", &lobbyObj, {0, -235}, "Room code", 22);
  Text& code = ui.Label("RoomCode", &lobbyObj, {0, -195}, "", 44);
  code.bold = true;
  code.color = kMenuTitle;
  lobby.roomCode = Ref<Text>(&code);
  // The order of adding is the order in which UpdateUI fills the slots, left to right at x -300,
  // -100, 100 and 300. Slots of 180 at steps of 200 leave gaps of 20.
  for (int i = 0; i < 4; ++i) {
    const float x = -300.0f + 200.0f * static_cast<float>(i);
    Image& slot = ui.Box("Slot" + std::to_string(i), &lobbyObj, {x, -70}, {180, 150}, "panel");
    // The slot is only a picture, so it is kept from taking the pointer.
    slot.raycastTarget = false;
    Text& name = ui.Label("Name", &slot.gameObject(), {0, 0}, "", 24, 0, {170, 40});
    name.shrinkToFit = true;  // a long name stays in its slot
    lobby.playerUI.push_back({Ref<Text>(&name), Ref<Image>(&slot)});
  }
  lobby.gameSettingsText = Ref<Text>(&ui.Label("GameSettings", &lobbyObj, {0, 60}, "", 26, 0, {600, 70}));
  // AddAfterMatchPrompt hides this line and puts its own at the same place, so move the two
  // together.
  Text& status = ui.Label("Status", &lobbyObj, {0, 120}, "", 26, 0, {600, 40});
  menu.Status = Ref<Text>(&status);
  Text& running = ui.Label("MatchRunning", &lobbyObj, {0, 155}, "", 20, 0, {700, 30});
  running.color = kMenuHint;
  lobby.matchRunningText = Ref<Text>(&running);
  Button& startGame = ui.Press("StartGame", &lobbyObj, {-280, 200}, "Start Game", 0, {250, 56});
  Button& settingsOfGame = ui.Press("GameSettingsButton", &lobbyObj, {0, 200}, "Game Settings", 0, {250, 56});
  Button& leave = ui.Press("Leave", &lobbyObj, {280, 200}, "Leave", 0, {250, 56});
  // The player's own settings (the name the others see) from inside the room.
  OnClick(ui.Press("LobbySettings", &lobbyObj, {315, -235}, "Your Name", 0, {200, 44}), &lobby,
          &LobbyScreen::OnSettings);
  lobby.startGameButton = Ref<Button>(&startGame);
  lobby.gameSettingsButton = Ref<Button>(&settingsOfGame);
  menu.StartGameBtn = startGame.gameObject().ref();
  OnClick(startGame, &lobby, &LobbyScreen::OnStartGame);
  OnClick(settingsOfGame, &lobby, &LobbyScreen::OnGameSettings);
  OnClick(leave, &lobby, &LobbyScreen::OnLeaveLobby);
  lobbyObj.SetActive(false);
  return lobbyObj;
}

}  // namespace rumble
