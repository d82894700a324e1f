#include "app/menu_scene.h"

#include "app/templates.h"
#include "ads/ads_manager.h"
#include "match/game_manager.h"
#include "menu/account_screens.h"
#include "menu/connect_screen.h"
#include "menu/game_settings_screen.h"
#include "menu/list_screens.h"
#include "menu/lobby_screen.h"
#include "menu/menu_ui.h"
#include "menu/menu_widgets.h"
#include "menu/modal_sheet.h"
#include "menu/settings_screen.h"
#include "net/network_manager.h"
#include "net/view_ids.h"
#include "online/database_manager.h"
#include "online/rooms_manager.h"
#include "online/top_players.h"
#include "online/users_manager.h"
#include "platform/core/engine.h"
#include "platform/net/net_view.h"
#include "platform/render/sprite.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"

namespace rumble::app {
namespace {

// The scene assembled: its objects, the components on them and the links between them; each
// screen's widgets are built beside the screen's component.
void BuildMenu(Engine& e) {
  MenuWidgets ui{e};

  // The network manager first (before its view, so that a second copy is switched off
  // before its view could claim the id), then the scene's backend client.
  GameObject& nmObj = e.CreateObject("_NetworkManager");
  nmObj.AddComponent<NetworkManager>();
  nmObj.AddComponent<NetView>().viewId = view_ids::kNetworkManager;
  GameObject& dbObj = e.CreateObject("DatabaseManager");
  auto& db = dbObj.AddComponent<DatabaseManager>();
  const Ref<DatabaseManager> dbRef(&db);

  // The button sounds (and the effects) of every screen below.
  AddPresentationServices(e);

  // Backdrop and title. The camera's colour is also that of the bars around the screen in a
  // window of another shape.
  e.CreateObject("MenuCamera").AddComponent<Camera>().background = kMenuBackground;
  Image& backdrop = ui.Box("Backdrop", nullptr, {0, 0}, {Canvas::kWidth, Canvas::kHeight}, "", -10);
  backdrop.color = kMenuBackground;
  Text& title = ui.Label("Title", nullptr, {0, 0}, "Rune Rumble", 64, 0, {800, 80});
  title.anchor = {0.5f, 0.1f};
  title.bold = true;
  title.color = kMenuTitle;

  // The controller and its lobby share one object and the menu's scene view.
  GameObject& menuObj = e.CreateObject("MenuUI");
  auto& menu = menuObj.AddComponent<MenuUI>();
  auto& lobby = menuObj.AddComponent<LobbyScreen>();
  auto& connect = menuObj.AddComponent<ConnectScreen>();
  auto& gameSettings = menuObj.AddComponent<GameSettingsScreen>();
  auto& settings = menuObj.AddComponent<SettingsScreen>();
  menuObj.AddComponent<NetView>().viewId = view_ids::kMenuController;
  auto& animator = menuObj.AddComponent<ScreenAnimator>();
  menu.databaseManager = dbRef;
  menu.screenAnimator = Ref<ScreenAnimator>(&animator);
  menu.lobbyScreen = Ref<LobbyScreen>(&lobby);
  menu.connectScreen = Ref<ConnectScreen>(&connect);
  menu.gameSettingsScreen = Ref<GameSettingsScreen>(&gameSettings);
  menu.settingsScreen = Ref<SettingsScreen>(&settings);
  lobby.databaseManager = dbRef;
  lobby.leftMatchEarly = &e.Globals<GameManagerStatics>().GameEnded;

  GameObject& onlineObj = e.CreateObject("Online");
  auto& users = onlineObj.AddComponent<UsersManager>();
  auto& top = onlineObj.AddComponent<TopPlayers>();
  auto& rooms = onlineObj.AddComponent<RoomsManager>();
  users.databaseManager = dbRef;
  top.databaseManager = dbRef;
  rooms.databaseManager = dbRef;
  {
    // The controller joins (and plays the video first where the room server wants it).
    Ref<MenuUI> menuRef(&menu);
    rooms.joinRoom = [menuRef](const std::string& code) {
      MenuUI* m = menuRef.get();
      return m && m->JoinFromList(code);
    };
  }
  {
    Ref<SettingsScreen> settingsRef(&settings);
    users.takePlayerName = [settingsRef](const std::string& name) {
      if (SettingsScreen* s = settingsRef.get()) s->TakePlayerName(name);
    };
  }
  menu.TopPlayersManager = Ref<TopPlayers>(&top);
  menu.roomsManager = Ref<RoomsManager>(&rooms);

  // The start screen: the menu in the middle, the account on the left, points on the right.
  // Creating and joining wait for a rewarded video.
  const StartScreenWidgets start = BuildStartScreen(ui, menu);
  GameObject& adsObj = e.CreateObject("AdsManager");
  auto& gate = adsObj.AddComponent<AdsManager>();
  {
    Ref<AdsManager> ref(&gate);
    start.createGame->onClick.Subscribe([ref] { if (AdsManager* a = ref.get()) a->GameReward("create"); });
    start.joinGame->onClick.Subscribe([ref] { if (AdsManager* a = ref.get()) a->GameReward("join"); });
  }
  BuildAccountScreens(ui, users, *start.root);

  BuildLobbyScreen(ui, lobby, menu);
  GameObject& connectObj = BuildConnectScreen(ui, connect, menu);
  BuildGameSettingsScreen(ui, gameSettings, menu);
  BuildSettingsScreen(ui, settings, menu);

  // The gate's overlay while a rewarded video loads and plays.
  constexpr int kWatch = 40;
  GameObject& watch = ui.Box("PleaseWatchVideo", nullptr, {0, 0}, {Canvas::kWidth, Canvas::kHeight}, "", kWatch).gameObject();
  watch.GetComponent<Image>()->color = {0.02f, 0.02f, 0.06f, 0.82f};
  watch.GetComponent<Image>()->raycastTarget = true;  // nothing behind it takes a press
  ui.Label("PleaseWatchVideoText", &watch, {0, 0}, "Please watch the video", 40, kWatch, {800, 60}).bold = true;
  Button& cancel = ui.Press("CancelVideo", &watch, {0, 90}, "Cancel", kWatch + 1, {220, 50});
  OnClick(cancel, &gate, &AdsManager::CancelVideo);
  gate.CancelButton = cancel.gameObject().ref();
  watch.SetActive(false);
  gate.MenuManager = menuObj.ref();
  gate.MenuButtons = start.root->ref();
  gate.JoinGameScreen = connectObj.ref();
  gate.ConnectScreen = start.root->ref();
  gate.PleaseWatchVideo = watch.ref();
  gate.MessageText = menu.messageText;
  menu.rewardGate = Ref<AdsManager>(&gate);

  // The leaderboard and the room list, over everything.
  BuildTopPlayersScreen(ui, top);
  BuildRoomsScreen(ui, rooms);
  // Under whichever of them is open, a sheet that dims the rest and keeps it from being pressed.
  ModalSheet& sheet = BuildModalSheet(ui, {users.RegistrationScreen, top.PlayerListScreen, rooms.RoomsListScreen});
  menu.modalSheet = Ref<ModalSheet>(&sheet);
}

}  // namespace

void RegisterMenuScene(Engine& engine) {
  RegisterListRowTemplates(engine);
  RegisterMapButtonTemplate(engine);
  engine.RegisterScene("Menu", BuildMenu);
}

}  // namespace rumble::app
