/*
 * Switches the menu between its screens and turns the room service's events into button states, a
 * message line and a connection line. Start() picks the lobby or the start screen and hands the
 * scene's links to the network manager; Update() then polls the connection and Escape, while
 * callbacks report what became of a request. creating_ and listJoin_ remember which request is
 * pending, so OnJoinRoomFailed() can tell a refused creation from a refused join off the list.
 * BuildStartScreen() makes the start screen's widgets and puts them into the links that the other
 * methods use.
 */
#include "menu/menu_ui.h"

#include "menu/game_settings_screen.h"
#include "menu/lobby_screen.h"
#include "menu/menu_widgets.h"
#include "menu/modal_sheet.h"
#include "menu/settings_screen.h"
#include "net/network_manager.h"
#include "online/database_manager.h"
#include "online/rooms_manager.h"
#include "online/top_players.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/net/net_view.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"
#include "protocol/messages.h"

namespace rumble {

namespace {
// The connection line: nothing for a moment (a server nearby answers at once), then that the
// game is connecting while the room client asks again through a bad link, then, after a
// failed connection or once the client's own deadline has passed, that it keeps trying.
constexpr float kConnectingAfter = 1.0f;
constexpr float kCannotReachAfter = static_cast<float>(net::RoomClient::kConnectSeconds);
constexpr char kConnecting[] = "Connecting to the room server...";
constexpr char kCannotReach[] = "Cannot reach the room server. Trying again...";
constexpr char kRoomLost[] = "The link to the room server was lost: you are out of the room.";
constexpr char kCreateLost[] = "The link to the room server was lost before the room was made.";
}  // namespace

// The view is looked up on this same object; the settings screen checks it for null before it
// sends a call through it.
void MenuUI::Awake() {
  netView = GetComponent<NetView>();
  adsManager = Ref<AdsManager>(&gameObject().AddComponent<AdsManager>());
}

// Hides the screens first and shows one after, so two are not left on together even if other code
// had switched one on. The refresh of the lobby or of a settings screen comes after its object is
// active, and runs again when that screen was already showing.
void MenuUI::SetScreen(MenuScreen screen) {
  for (const Ref<GameObject>& obj :
       {startScreenObj, lobbyScreenObj, connectScreenObj, settingsScreenObj, gameSettingsScreenObj}) {
    if (obj) obj->SetActive(false);
  }
  const Ref<GameObject>* shown = nullptr;
  switch (screen) {
    case MenuScreen::Start: shown = &startScreenObj; break;
    case MenuScreen::Lobby: shown = &lobbyScreenObj; break;
    case MenuScreen::Connect: shown = &connectScreenObj; break;
    case MenuScreen::Settings: shown = &settingsScreenObj; break;
    case MenuScreen::GameSettings: shown = &gameSettingsScreenObj; break;
  }
  // Recorded even when the screen's object is not linked, since screen() falls back on it when it
  // finds no active object.
  screen_ = screen;
  if (shown && *shown) (*shown)->SetActive(true);
  if (screen == MenuScreen::Lobby && lobbyScreen) lobbyScreen->UpdateUI();
  if (screen == MenuScreen::Settings && settingsScreen) settingsScreen->OnSetScreen();
  if (screen == MenuScreen::GameSettings && gameSettingsScreen) gameSettingsScreen->OnSetScreen();
  if (ScreenAnimator* animator = screenAnimator.get()) {
    // A screen left before its entry had finished is whole again when anything shows it.
    if (GameObject* previous = animator->target.get()) previous->SetLocalScale({1, 1, 1});
    animator->target = shown ? *shown : Ref<GameObject>();
    animator->Reset();
  }
}

// Asks the objects rather than trusting screen_. While a room is made, for example, the start
// screen may be hidden by the advertising gate: no object is active then, and the answer is the
// last screen set.
MenuScreen MenuUI::screen() const {
  const std::pair<const Ref<GameObject>*, MenuScreen> screens[] = {
      {&startScreenObj, MenuScreen::Start},       {&lobbyScreenObj, MenuScreen::Lobby},
      {&connectScreenObj, MenuScreen::Connect},   {&settingsScreenObj, MenuScreen::Settings},
      {&gameSettingsScreenObj, MenuScreen::GameSettings}};
  for (const auto& [obj, screen] : screens) {
    if (*obj && (*obj)->activeSelf()) return screen;
  }
  return screen_;
}

void MenuUI::Start() {
  if (AdsManager* ads = adsManager.get()) {
    ads->Initialize();
    ads->RequestBanner2();
    ads->RequestBanner3();
    ads->RequestBanner4();
    ads->RequestBanner5();
    ads->RequestBanner6();
  }
  // These wait for OnConnectedToServer(), which makes them clickable.
  for (const Ref<Button>& b : {createGameButton, joinGameButton, settingsButton}) {
    if (b) b->clickable = false;
  }
  Network* net = Network::Of(engine());
  if (net && net->InRoom()) {  // back from a match
    EnableLobbyButton();
    SetScreen(MenuScreen::Lobby);
  } else {
    SetScreen(MenuScreen::Start);
  }
  // Only the surviving network manager is active, so only it is found.
  if (GameObject* obj = engine().Find("_NetworkManager")) {
    if (NetworkManager* nm = obj->GetComponent<NetworkManager>()) {
      // The manager outlives the menu scene while these objects belong to it, so the links are
      // given again at each start. They must be in place before ShowPlayerCount(), which works on
      // the status line and the start button.
      nm->databaseManager = databaseManager;
      nm->Status = Status;
      nm->StartGameBtn = StartGameBtn;
      nm->ShowPlayerCount();  // back from a match: the lobby's status line and start button
    }
  }
}

void MenuUI::OnBack() {
  // What lies over the screens goes first, the topmost first.
  if (ModalSheet* sheet = modalSheet.get(); sheet && sheet->CloseTop()) return;
  // One press takes one step: a panel closed above has already returned. The settings screen
  // chooses its own way back, because it can be opened from the start screen or from a room.
  switch (screen()) {
    case MenuScreen::Connect: SetScreen(MenuScreen::Start); break;
    case MenuScreen::Settings:
      if (SettingsScreen* s = settingsScreen.get()) s->OnBackButton();
      break;
    case MenuScreen::GameSettings: SetScreen(MenuScreen::Lobby); break;
    case MenuScreen::Start:
    case MenuScreen::Lobby: break;
  }
}

void MenuUI::Update() {
  // Read before the early returns below, so Escape works without a connection line and while
  // connected.
  if (engine().input().GetKeyDown(Key::Escape)) OnBack();
  Text* line = connectionText.get();
  if (!line) return;
  const Network* net = Network::Of(engine());
  if (!net || net->IsConnected()) {
    unconnectedSince_.reset();
    line->text.clear();
    return;
  }
  // The clock starts on the first frame without a connection and is reset once connected, so each
  // outage is timed from its own beginning.
  if (!unconnectedSince_) unconnectedSince_ = engine().Now();
  const float waited = engine().Now() - *unconnectedSince_;
  // A reported failure shows at once, without waiting for the deadline. Otherwise, with the link
  // missing since time 20.0, the line is blank at 20.5 (0.5 waited) and says it is connecting from
  // 21.0, until kCannotReachAfter has passed.
  if (lost_ || waited >= kCannotReachAfter) {
    line->text = kCannotReach;
    line->color = kMenuMessage;
  } else {
    line->text = waited >= kConnectingAfter ? kConnecting : "";
    line->color = kMenuHint;
  }
}

void MenuUI::OnConnectedToServer() {
  lost_ = false;
  for (const Ref<Button>& b : {createGameButton, joinGameButton, settingsButton}) {
    if (b) b->clickable = true;
  }
}

void MenuUI::OnConnectionLost(const std::string&) {
  lost_ = true;
  // The lobby button's state stands for being in a room, so it has to be read before
  // DisableLobbyButton() hides it.
  const bool wasInRoom = lobbyButton && lobbyButton->gameObject().activeSelf();
  // Any room is gone with the link, and so is a room still being made.
  DisableLobbyButton();
  // Must follow DisableLobbyButton(), which makes Join Game clickable again; in the other order
  // that button would stay lit with no server to join through.
  for (const Ref<Button>& b : {createGameButton, joinGameButton, settingsButton}) {
    if (b) b->clickable = false;
  }
  const MenuScreen shown = screen();
  // A lost room takes precedence over a lost creation when the message is chosen. Without either,
  // only the join screen is left; the settings screen, for one, stays open.
  if (wasInRoom || creating_) {
    creating_ = false;
    ShowStartWith(wasInRoom ? kRoomLost : kCreateLost);
  } else if (shown == MenuScreen::Connect) {
    SetScreen(MenuScreen::Start);  // nothing to join without the room server
  }
}

void MenuUI::ShowStartWith(const std::string& message) {
  // Whatever hid it (the lobby, the advertising gate while a room is made), it shows again.
  SetScreen(MenuScreen::Start);
  if (Text* t = messageText.get()) t->text = message;
}

void MenuUI::OnRoomCreated() {
  creating_ = false;
  SetScreen(MenuScreen::Lobby);
}

// With both marks cleared, a later refusal is not mistaken for the answer to this finished
// request.
void MenuUI::OnRoomJoined() {
  creating_ = false;
  listJoin_.reset();
}

bool MenuUI::JoinFromList(const std::string& code) {
  // Set before the request goes out, so that a refusal finds which room it is about. The video
  // flag is cleared with it, which gives each new request one video of its own.
  listJoin_ = code;
  listJoinRewarded_ = false;
  NetworkManager* nm = engine().Instance<NetworkManager>();
  if (nm && nm->AttemptJoinRoom(code)) return true;
  const Network* net = Network::Of(engine());
  // A join that could not be sent takes the same path as one the server refused, so the pending
  // code is dropped and the player gets the same kind of message.
  OnJoinRoomFailed(0, net && net->IsConnected() ? "another join is under way" : "not connected");
  return false;
}

// Called after the video. listJoin_ is kept when the second join goes out, because its answer is
// still to come; without a pending join the call does nothing.
void MenuUI::OnJoinListedRoomRewarded() {
  if (!listJoin_) return;
  NetworkManager* nm = engine().Instance<NetworkManager>();
  if (nm && nm->AttemptJoinRoom(*listJoin_)) return;
  listJoin_.reset();
  if (Text* t = messageText.get()) t->text = "Could not join the room: not connected";
}

void MenuUI::OnJoinRoomFailed(int code, const std::string& message) {
  // Checked first: a refused creation also arrives here, through OnServerError(), and needs its
  // own wording and the start screen back.
  if (creating_) {
    creating_ = false;
    ShowStartWith("Could not create the room: " + message);
    return;
  }
  if (listJoin_) {
    // A room server that asks for a reward before a join: the video, then the same join again.
    if (code == static_cast<int>(protocol::ErrorCode::RewardRequired) && !listJoinRewarded_ && rewardGate) {
      // Marked before the video starts. The first RewardRequired plays the video and the join is
      // asked again; a second one finds the flag set, drops the join and shows the refusal instead
      // of another video.
      listJoinRewarded_ = true;
      engine().log().Info("The room server wants the video watched before joining {}", *listJoin_);
      rewardGate->GameReward(AdsManager::kJoinListed);
      return;
    }
    listJoin_.reset();
  }
  // A join from the room list fails on the start screen; the join screen has its own line.
  if (screen() != MenuScreen::Start) return;
  if (Text* t = messageText.get()) t->text = "Could not join the room: " + message;
}

void MenuUI::OnServerError(int code, const std::string& message) {
  const Network* net = Network::Of(engine());
  // Only an error that comes while a creation is pending and no room is entered counts as its
  // refusal; others are ignored here.
  if (creating_ && net && !net->InRoom()) OnJoinRoomFailed(code, message);
}

bool MenuUI::OnCreateGameButton() {
  NetworkManager* nm = engine().Instance<NetworkManager>();
  // True only when the request really went out. The screen stays as it is until OnRoomCreated()
  // opens the lobby or a failure brings the start screen back.
  creating_ = nm && nm->CreateRoom();
  if (!creating_) {
    const Network* net = Network::Of(engine());
    ShowStartWith(std::string("Could not create the room: ") +
                  (net && net->IsConnected() ? "another room is being entered" : "not connected to the room server"));
    return false;
  }
  if (Text* t = messageText.get()) t->text = "";
  return true;
}

void MenuUI::OnJoinGameButton() {
  if (Text* t = messageText.get()) t->text = "";
  SetScreen(MenuScreen::Connect);
}

void MenuUI::OnRoomListButton() {
  if (Text* t = messageText.get()) t->text = "";
  if (RoomsManager* rooms = roomsManager.get()) rooms->ListRooms();
}

void MenuUI::OnSettingsButton() { SetScreen(MenuScreen::Settings); }

void MenuUI::OnQuitButton() {
  // The leave is reported before the engine is told to quit.
  OnApplicationQuit();
  engine().Quit();
}

void MenuUI::OnApplicationQuit() {
  // Reported once, however many ways the quit comes (the button, then the window's close).
  if (NetworkManager* nm = engine().Instance<NetworkManager>()) nm->ReportLeftRoom();
}

void MenuUI::OnTopPlayersButton() {
  if (TopPlayers* top = TopPlayersManager.get()) top->ListTopPlayers();
}

void MenuUI::OnLobbyButton() { SetScreen(MenuScreen::Lobby); }

// Lobby and Create Game share one place in the panel, so showing one goes with hiding the other.
// Join Game only goes dim, as this client is in a room already.
void MenuUI::EnableLobbyButton() {
  if (Text* t = messageText.get()) t->text = "";  // in a room now: an earlier refusal is old news
  if (lobbyButton) lobbyButton->SetShown(true);
  if (createGameButton) createGameButton->SetShown(false);
  if (joinGameButton) joinGameButton->clickable = false;
}

// Makes Join Game clickable without asking about the connection; a caller that has lost the link
// must dim it afterwards.
void MenuUI::DisableLobbyButton() {
  if (lobbyButton) lobbyButton->SetShown(false);
  if (createGameButton) createGameButton->SetShown(true);
  if (joinGameButton) joinGameButton->clickable = true;
}

void MenuUI::EndGameReturnToLobby() {
  EnableLobbyButton();
  SetScreen(MenuScreen::Lobby);
}

StartScreenWidgets BuildStartScreen(MenuWidgets& ui, MenuUI& menu) {
  GameObject& start = ui.Group("StartScreen", nullptr, {0, 40}, {Canvas::kWidth, 600}).gameObject();
  menu.startScreenObj = start.ref();
  GameObject& buttons = ui.Box("MenuPanel", &start, {0, 0}, {380, 450}, "panel").gameObject();
  // Rows run downwards from y -160 in steps of 64: -160, -96, -32, 32, 96 and 160, which centres
  // six buttons on 0. At 54 high they leave gaps of 10.
  constexpr float kStep = 64, kTop = -160;
  constexpr Vec2 kSize{300, 54};
  Button& create = ui.Press("CreateGame", &buttons, {0, kTop}, "Create Game", 0, kSize);
  Button& lobbyBtn = ui.Press("Lobby", &buttons, {0, kTop}, "Lobby", 0, kSize);
  Button& join = ui.Press("JoinGame", &buttons, {0, kTop + kStep}, "Join Game", 0, kSize);
  Button& openRooms = ui.Press("OpenRooms", &buttons, {0, kTop + 2 * kStep}, "Open Rooms", 0, kSize);
  Button& leaders = ui.Press("Leaderboard", &buttons, {0, kTop + 3 * kStep}, "Leaderboard", 0, kSize);
  Button& settings = ui.Press("Settings", &buttons, {0, kTop + 4 * kStep}, "Settings", 0, kSize);
  Button& quit = ui.Press("Quit", &buttons, {0, kTop + 5 * kStep}, "Quit", 0, kSize);
  // It lies exactly over Create Game, so it starts hidden until EnableLobbyButton() swaps the two.
  lobbyBtn.gameObject().SetActive(false);
  menu.createGameButton = Ref<Button>(&create);
  menu.lobbyButton = Ref<Button>(&lobbyBtn);
  menu.joinGameButton = Ref<Button>(&join);
  menu.roomListButton = Ref<Button>(&openRooms);
  menu.settingsButton = Ref<Button>(&settings);
  menu.quitButton = Ref<Button>(&quit);
  // The panel is 450 high, so y 255 puts this line just below its lower edge, at 225.
  Text& message = ui.Label("Message", &buttons, {0, 255}, "", 22, 0, {600, 36});
  message.color = kMenuMessage;
  menu.messageText = Ref<Text>(&message);
  // Above the buttons it explains when they stay dim.
  Text& connection = ui.Label("ConnectionStatus", &buttons, {0, -250}, "", 22, 0, {640, 36});
  connection.color = kMenuHint;
  menu.connectionText = Ref<Text>(&connection);
  OnClick(lobbyBtn, &menu, &MenuUI::OnLobbyButton);
  OnClick(openRooms, &menu, &MenuUI::OnRoomListButton);
  OnClick(leaders, &menu, &MenuUI::OnTopPlayersButton);
  OnClick(settings, &menu, &MenuUI::OnSettingsButton);
  OnClick(quit, &menu, &MenuUI::OnQuitButton);
  return {&start, &create, &join};
}

}  // namespace rumble
