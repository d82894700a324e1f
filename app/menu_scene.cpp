#include "app/menu_scene.h"

#include "ads/ads_manager.h"
#include "menu/connect_screen.h"
#include "menu/game_settings_screen.h"
#include "menu/lobby_screen.h"
#include "menu/menu_ui.h"
#include "net/network_manager.h"
#include "net/view_ids.h"
#include "online/database_manager.h"
#include "online/rooms_manager.h"
#include "online/top_players.h"
#include "online/users_manager.h"
#include "platform/core/engine.h"
#include "platform/net/net_view.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"

namespace rumble::app {

// ------------------------------------------------------------------------------------------
// The scene

namespace {

constexpr Color kBackground{0.09f, 0.11f, 0.2f, 1};
constexpr Color kTitle{1.0f, 0.85f, 0.35f, 1};
constexpr Color kMessage{1.0f, 0.55f, 0.45f, 1};
constexpr Color kClear{0, 0, 0, 0};

// Widgets of the scene; a root widget is placed from its anchor, a child from its parent
// widget's pivot. Overlays draw above the screens through `order`.
struct Ui {
  Engine& e;

  Image& Box(const std::string& name, GameObject* parent, Vec2 pos, Vec2 size, const std::string& sprite,
             int order = 0, Vec2 anchor = {0.5f, 0.5f}) {
    GameObject& o = e.CreateObject(name, parent);
    o.SetLocalPosition({pos.x, pos.y, 0});
    auto& img = o.AddComponent<Image>();
    img.sprite = sprite;
    img.size = size;
    img.anchor = anchor;
    img.drawOrder = order;
    if (sprite.empty()) {
      img.color = kClear;
      img.raycastTarget = false;
    }
    return img;
  }
  // An invisible widget that only groups and places its children.
  Image& Group(const std::string& name, GameObject* parent, Vec2 pos, Vec2 size = {0, 0}, int order = 0) {
    return Box(name, parent, pos, size, "", order);
  }
  Text& Label(const std::string& name, GameObject* parent, Vec2 pos, const std::string& text, float fontSize = 28,
              int order = 0, Vec2 size = {360, 40}) {
    GameObject& o = e.CreateObject(name, parent);
    o.SetLocalPosition({pos.x, pos.y, 0});
    auto& t = o.AddComponent<Text>();
    t.text = text;
    t.fontSize = fontSize;
    t.size = size;
    t.drawOrder = order + 1;
    return t;
  }
  Button& Press(const std::string& name, GameObject* parent, Vec2 pos, const std::string& label, int order = 0,
                Vec2 size = {300, 56}) {
    GameObject& o = e.CreateObject(name, parent);
    o.SetLocalPosition({pos.x, pos.y, 0});
    auto& b = o.AddComponent<Button>();
    b.sprite = "button";
    b.size = size;
    b.drawOrder = order + 1;
    Label(name + "Label", &o, {0, 0}, label, 26, order + 1, size);
    return b;
  }
  InputField& Field(const std::string& name, GameObject* parent, Vec2 pos, const std::string& placeholder,
                    int order = 0, int limit = 24) {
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
};

template <class C, class F>
void OnClick(Button& button, C* target, F fn) {
  Ref<C> ref(target);
  button.onClick.Subscribe([ref, fn] {
    if (C* c = ref.get()) (c->*fn)();
  });
}

void RegisterRowTemplates(Engine& engine) {
  engine.RegisterTemplate("Menu/TopPlayerRow", [](GameObject& o) {
    Ui ui{o.engine()};
    auto& back = o.AddComponent<Image>();
    back.sprite = "panel";
    back.size = {500, 40};
    back.drawOrder = 31;
    back.raycastTarget = false;
    auto& row = o.AddComponent<TopPlayer>();
    row.Rank = Ref<Text>(&ui.Label("Rank", &o, {-205, 0}, "", 24, 31, {60, 36}));
    row.Name = Ref<Text>(&ui.Label("Name", &o, {-30, 0}, "", 24, 31, {260, 36}));
    row.Points = Ref<Text>(&ui.Label("Points", &o, {185, 0}, "", 24, 31, {110, 36}));
  });
  engine.RegisterTemplate("Menu/MapButton", [](GameObject& o) {
    Ui ui{o.engine()};
    auto& b = o.AddComponent<Button>();
    b.sprite = "button";
    b.size = {190, 52};
    b.drawOrder = 1;
    ui.Label("Label", &o, {0, 0}, "", 24, 1, {180, 44});
  });
  engine.RegisterTemplate("Menu/RoomRow", [](GameObject& o) {
    Ui ui{o.engine()};
    auto& back = o.AddComponent<Image>();
    back.sprite = "panel";
    back.size = {480, 50};
    back.drawOrder = 31;
    back.raycastTarget = false;
    ui.Label("Label", &o, {-100, 0}, "", 26, 31, {240, 40});   // first child: the row's label
    ui.Press("Join", &o, {150, 0}, "Join", 32, {150, 40});       // second child: the join button
  });
}

void BuildMenu(Engine& e) {
  Ui ui{e};

  // The network manager first (before its view, so that a second copy is switched off
  // before its view could claim the id), then the scene's backend client.
  GameObject& nmObj = e.CreateObject("_NetworkManager");
  nmObj.AddComponent<NetworkManager>();
  nmObj.AddComponent<NetView>().viewId = view_ids::kNetworkManager;
  GameObject& dbObj = e.CreateObject("DatabaseManager");
  auto& db = dbObj.AddComponent<DatabaseManager>();
  const Ref<DatabaseManager> dbRef(&db);

  // Backdrop and title.
  Image& backdrop = ui.Box("Backdrop", nullptr, {0, 0}, {Canvas::kWidth, Canvas::kHeight}, "", -10);
  backdrop.color = kBackground;
  Text& title = ui.Label("Title", nullptr, {0, 0}, "Rune Rumble", 64, 0, {800, 80});
  title.anchor = {0.5f, 0.1f};
  title.bold = true;
  title.color = kTitle;

  // The controller and its lobby share one object and the menu's scene view.
  GameObject& menuObj = e.CreateObject("MenuUI");
  auto& menu = menuObj.AddComponent<MenuUI>();
  auto& lobby = menuObj.AddComponent<LobbyScreen>();
  auto& connect = menuObj.AddComponent<ConnectScreen>();
  auto& gameSettings = menuObj.AddComponent<GameSettingsScreen>();
  menuObj.AddComponent<NetView>().viewId = view_ids::kMenuController;
  auto& animator = menuObj.AddComponent<ScreenAnimator>();
  menu.databaseManager = dbRef;
  menu.screenAnimator = Ref<ScreenAnimator>(&animator);
  menu.lobbyScreen = Ref<LobbyScreen>(&lobby);
  menu.connectScreen = Ref<ConnectScreen>(&connect);
  menu.gameSettingsScreen = Ref<GameSettingsScreen>(&gameSettings);
  lobby.databaseManager = dbRef;

  GameObject& onlineObj = e.CreateObject("Online");
  auto& users = onlineObj.AddComponent<UsersManager>();
  auto& top = onlineObj.AddComponent<TopPlayers>();
  auto& rooms = onlineObj.AddComponent<RoomsManager>();
  users.databaseManager = dbRef;
  top.databaseManager = dbRef;
  rooms.databaseManager = dbRef;
  menu.TopPlayersManager = Ref<TopPlayers>(&top);
  menu.roomsManager = Ref<RoomsManager>(&rooms);

  // --- start screen: the menu in the middle, the account on the left, points on the right
  GameObject& start = ui.Group("StartScreen", nullptr, {0, 40}, {Canvas::kWidth, 600}).gameObject();
  menu.startScreenObj = start.ref();
  GameObject& buttons = ui.Box("MenuPanel", &start, {0, 0}, {380, 410}, "panel").gameObject();
  Button& create = ui.Press("CreateGame", &buttons, {0, -140}, "Create Game");
  Button& lobbyBtn = ui.Press("Lobby", &buttons, {0, -140}, "Lobby");
  Button& join = ui.Press("JoinGame", &buttons, {0, -70}, "Join Game");
  Button& openRooms = ui.Press("OpenRooms", &buttons, {0, 0}, "Open Rooms");
  Button& leaders = ui.Press("Leaderboard", &buttons, {0, 70}, "Leaderboard");
  Button& quit = ui.Press("Quit", &buttons, {0, 140}, "Quit");
  lobbyBtn.gameObject().SetActive(false);
  menu.createGameButton = Ref<Button>(&create);
  menu.lobbyButton = Ref<Button>(&lobbyBtn);
  menu.joinGameButton = Ref<Button>(&join);
  menu.roomListButton = Ref<Button>(&openRooms);
  menu.quitButton = Ref<Button>(&quit);
  Text& message = ui.Label("Message", &buttons, {0, 235}, "", 22, 0, {600, 36});
  message.color = kMessage;
  menu.messageText = Ref<Text>(&message);
  // Creating and joining wait for a rewarded video.
  GameObject& adsObj = e.CreateObject("AdsManager");
  auto& gate = adsObj.AddComponent<AdsManager>();
  {
    Ref<AdsManager> ref(&gate);
    create.onClick.Subscribe([ref] { if (AdsManager* a = ref.get()) a->GameReward("create"); });
    join.onClick.Subscribe([ref] { if (AdsManager* a = ref.get()) a->GameReward("join"); });
  }
  OnClick(lobbyBtn, &menu, &MenuUI::OnLobbyButton);
  OnClick(openRooms, &menu, &MenuUI::OnRoomListButton);
  OnClick(leaders, &menu, &MenuUI::OnTopPlayersButton);
  OnClick(quit, &menu, &MenuUI::OnQuitButton);

  GameObject& login = ui.Box("UsersScreen", &start, {-430, 0}, {360, 420}, "panel").gameObject();
  ui.Label("AccountTitle", &login, {0, -170}, "Account", 32).bold = true;
  users.UsersScreen = login.ref();
  users.UsernameLogin = Ref<InputField>(&ui.Field("UsernameLogin", &login, {0, -100}, "User name"));
  users.PasswordLogin = Ref<InputField>(&ui.Field("PasswordLogin", &login, {0, -40}, "Password", 0, 64));
  OnClick(ui.Press("Login", &login, {0, 40}, "Log In"), &users, &UsersManager::CheckUser);
  Button& openRegistration = ui.Press("Register", &login, {0, 110}, "New Account");
  Text& error = ui.Label("ErrorMsg", &start, {-430, 250}, "", 22, 0, {420, 36});
  error.color = kMessage;
  users.ErrorMsg = Ref<Text>(&error);

  GameObject& pointsPanel = ui.Box("PointsPanel", &start, {430, 0}, {340, 220}, "panel").gameObject();
  users.MyPoints = Ref<Text>(&ui.Label("MyPoints", &pointsPanel, {0, -50}, "Your Points: 0", 28));
  OnClick(ui.Press("Logout", &pointsPanel, {0, 40}, "Log Out", 0, {240, 56}), &users, &UsersManager::Logout);

  // --- registration form, over the start screen
  constexpr int kOverlay = 20;
  GameObject& registration = ui.Box("RegistrationScreen", nullptr, {0, 30}, {480, 470}, "panel", kOverlay).gameObject();
  ui.Label("RegistrationTitle", &registration, {0, -190}, "New Account", 32, kOverlay).bold = true;
  users.RegistrationScreen = registration.ref();
  users.Username = Ref<InputField>(&ui.Field("Username", &registration, {0, -120}, "User name", kOverlay));
  users.Password = Ref<InputField>(&ui.Field("Password", &registration, {0, -60}, "Password", kOverlay, 64));
  users.PasswordConfirm =
      Ref<InputField>(&ui.Field("PasswordConfirm", &registration, {0, 0}, "Password again", kOverlay, 64));
  OnClick(ui.Press("Confirm", &registration, {0, 80}, "Create Account", kOverlay), &users, &UsersManager::InsertUser);
  Button& back = ui.Press("Back", &registration, {0, 160}, "Back", kOverlay);
  registration.SetActive(false);
  {
    Ref<GameObject> form = registration.ref();
    openRegistration.onClick.Subscribe([form] { if (form) form->SetActive(true); });
    back.onClick.Subscribe([form] { if (form) form->SetActive(false); });
  }

  // --- lobby
  GameObject& lobbyObj = ui.Box("LobbyScreen", nullptr, {0, 40}, {860, 540}, "panel").gameObject();
  menu.lobbyScreenObj = lobbyObj.ref();
  ui.Label("RoomCodeTitle", &lobbyObj, {0, -235}, "Room code", 22);
  Text& code = ui.Label("RoomCode", &lobbyObj, {0, -195}, "", 44);
  code.bold = true;
  code.color = kTitle;
  lobby.roomCode = Ref<Text>(&code);
  for (int i = 0; i < 4; ++i) {
    const float x = -300.0f + 200.0f * static_cast<float>(i);
    Image& slot = ui.Box("Slot" + std::to_string(i), &lobbyObj, {x, -70}, {180, 150}, "panel");
    slot.raycastTarget = false;
    Text& name = ui.Label("Name", &slot.gameObject(), {0, 0}, "", 24, 0, {170, 40});
    lobby.playerUI.push_back({Ref<Text>(&name), Ref<Image>(&slot)});
  }
  lobby.gameSettingsText = Ref<Text>(&ui.Label("GameSettings", &lobbyObj, {0, 60}, "", 26, 0, {600, 70}));
  Text& status = ui.Label("Status", &lobbyObj, {0, 125}, "", 26, 0, {600, 40});
  menu.Status = Ref<Text>(&status);
  Button& startGame = ui.Press("StartGame", &lobbyObj, {-280, 200}, "Start Game", 0, {250, 56});
  Button& settingsOfGame = ui.Press("GameSettingsButton", &lobbyObj, {0, 200}, "Game Settings", 0, {250, 56});
  Button& leave = ui.Press("Leave", &lobbyObj, {280, 200}, "Leave", 0, {250, 56});
  lobby.startGameButton = Ref<Button>(&startGame);
  lobby.gameSettingsButton = Ref<Button>(&settingsOfGame);
  menu.StartGameBtn = startGame.gameObject().ref();
  OnClick(startGame, &lobby, &LobbyScreen::OnStartGame);
  OnClick(settingsOfGame, &lobby, &LobbyScreen::OnGameSettings);
  OnClick(leave, &lobby, &LobbyScreen::OnLeaveLobby);
  lobbyObj.SetActive(false);

  // --- join by code
  GameObject& connectObj = ui.Box("ConnectScreen", nullptr, {0, 40}, {520, 400}, "panel").gameObject();
  menu.connectScreenObj = connectObj.ref();
  ui.Label("ConnectTitle", &connectObj, {0, -160}, "Join Game", 34).bold = true;
  ui.Label("ConnectHint", &connectObj, {0, -100}, "Type your friend's room code", 22, 0, {460, 36});
  InputField& codeInput = ui.Field("RoomCodeInput", &connectObj, {0, -40}, "Room code");
  connect.roomCodeInput = Ref<InputField>(&codeInput);
  {
    Ref<ConnectScreen> screen(&connect);
    codeInput.onValueChanged.Subscribe([screen](const std::string&) {
      if (ConnectScreen* c = screen.get()) c->OnRoomCodeInputChanged();
    });
  }
  OnClick(ui.Press("Connect", &connectObj, {0, 40}, "Join"), &connect, &ConnectScreen::OnConnectButton);
  OnClick(ui.Press("ConnectBack", &connectObj, {0, 110}, "Back"), &connect, &ConnectScreen::OnBackButton);
  Text& connectError = ui.Label("ConnectError", &connectObj, {0, 165}, "", 22, 0, {500, 36});
  connectError.color = kMessage;
  connect.errorText = Ref<Text>(&connectError);
  connectObj.SetActive(false);

  // --- the master's map and mode
  GameObject& settingsObj = ui.Box("GameSettingsScreen", nullptr, {0, 40}, {860, 540}, "panel").gameObject();
  menu.gameSettingsScreenObj = settingsObj.ref();
  ui.Label("GameSettingsTitle", &settingsObj, {0, -235}, "Game Settings", 34).bold = true;
  ui.Label("MapTitle", &settingsObj, {0, -180}, "Map", 26);
  gameSettings.mapButtonTemplate = "Menu/MapButton";
  gameSettings.mapContainer = ui.Group("MapList", &settingsObj, {0, -125}).gameObject().ref();
  gameSettings.mapButtonStep = {205, 0, 0};
  gameSettings.mapButtonsPerRow = 4;
  gameSettings.mapRowStep = {0, 58, 0};
  ui.Label("KillsTitle", &settingsObj, {0, -20}, "First to", 26);
  ui.Label("TimeTitle", &settingsObj, {0, 100}, "Most kills in", 26);
  struct Choice {
    int value;
    const char* label;
  };
  constexpr Choice kKills[] = {{3, "3 kills"}, {5, "5 kills"}, {10, "10 kills"}};
  constexpr Choice kTimes[] = {{60, "1 min"}, {120, "2 mins"}, {180, "3 mins"}};
  for (int i = 0; i < 3; ++i) {
    const float x = -220.0f + 220.0f * static_cast<float>(i);
    Ref<GameSettingsScreen> screen(&gameSettings);
    const int kills = kKills[i].value;
    const int time = kTimes[i].value;
    ui.Press("Kills" + std::to_string(kills), &settingsObj, {x, 35}, kKills[i].label, 0, {200, 52})
        .onClick.Subscribe([screen, kills] {
          if (GameSettingsScreen* s = screen.get()) s->OnGameModeKills(kills);
        });
    ui.Press("Time" + std::to_string(time), &settingsObj, {x, 155}, kTimes[i].label, 0, {200, 52})
        .onClick.Subscribe([screen, time] {
          if (GameSettingsScreen* s = screen.get()) s->OnGameModeTime(time);
        });
  }
  OnClick(ui.Press("GameSettingsBack", &settingsObj, {0, 228}, "Back", 0, {220, 48}), &gameSettings,
          &GameSettingsScreen::OnBackButton);
  settingsObj.SetActive(false);

  // --- the gate's overlay while a rewarded video loads and plays
  constexpr int kWatch = 40;
  GameObject& watch = ui.Box("PleaseWatchVideo", nullptr, {0, 0}, {Canvas::kWidth, Canvas::kHeight}, "", kWatch).gameObject();
  watch.GetComponent<Image>()->color = {0.02f, 0.02f, 0.06f, 0.82f};
  watch.GetComponent<Image>()->raycastTarget = true;  // nothing behind it takes a press
  ui.Label("PleaseWatchVideoText", &watch, {0, 0}, "Please watch the video", 40, kWatch, {800, 60}).bold = true;
  watch.SetActive(false);
  gate.MenuManager = menuObj.ref();
  gate.MenuButtons = start.ref();
  gate.JoinGameScreen = connectObj.ref();
  gate.ConnectScreen = start.ref();
  gate.PleaseWatchVideo = watch.ref();

  // --- leaderboard and room list, over everything
  constexpr int kList = 30;
  // A panel with a title, a group its rows go into, and a Close button that hides it.
  auto listScreen = [&](const char* name, float width, const char* titleName, const char* title,
                        const char* rowsName, float rowsY) -> std::pair<GameObject*, GameObject*> {
    // Clear of the banners along the top and bottom edges.
    GameObject& screen = ui.Box(name, nullptr, {0, 20}, {width, 560}, "panel", kList).gameObject();
    ui.Label(titleName, &screen, {0, -245}, title, 34, kList).bold = true;
    GameObject& rows = ui.Group(rowsName, &screen, {0, rowsY}).gameObject();
    Ref<GameObject> self = screen.ref();
    ui.Press("Close", &screen, {0, 238}, "Close", kList, {220, 50}).onClick.Subscribe([self] {
      if (self) self->SetActive(false);
    });
    screen.SetActive(false);
    return {&screen, &rows};
  };
  auto [leaderboard, playerRows] = listScreen("PlayerListScreen", 580, "TopTitle", "Top Players", "PlayerList", -210);
  top.PlayerListScreen = leaderboard->ref();
  top.PlayerListParent = playerRows->ref();
  top.PlayerSlot = "Menu/TopPlayerRow";
  top.rowStep = {0, 44, 0};
  auto [roomList, roomRows] = listScreen("RoomsListScreen", 560, "RoomsTitle", "Open Rooms", "RoomsList", -205);
  rooms.RoomsListScreen = roomList->ref();
  rooms.RoomsListParent = roomRows->ref();
  rooms.RoomSlot = "Menu/RoomRow";
  rooms.rowStep = {0, 58, 0};
}

}  // namespace

void RegisterMenuScene(Engine& engine) {
  RegisterRowTemplates(engine);
  engine.RegisterScene("Menu", BuildMenu);
}

}  // namespace rumble::app
