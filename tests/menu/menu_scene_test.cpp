// The menu scene on full game clients over the in-memory room service, with the real
// backend in-process: start-up, creating and joining a room, the lobby, the start of a
// match and the return to the lobby.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "match/game_manager.h"
#include "match/player_manager.h"
#include "menu/after_match_prompt.h"
#include "menu/lobby_screen.h"
#include "menu/menu_ui.h"
#include "menu/menu_widgets.h"
#include "menu/modal_sheet.h"
#include "net/network_manager.h"
#include "online/database_manager.h"
#include "online/top_players.h"
#include "online/users_manager.h"
#include "player/player.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "memory_hub/memory_hub.h"
#include "platform/net/network.h"
#include "platform/render/sprite.h"
#include "platform/resources/resources.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"
#include "tests/support/menu_fixture.h"
#include "tests/support/online_fixture.h"
#include "tests/support/recording_server.h"

namespace rumble {
namespace {

using test::MenuClient;

// Drives whole game clients through the menu and checks both what the screens show and how many
// members the backend counts for a room. A test adds its clients and steps them with Run or
// RunSeconds, because joins, scene changes and remote calls take effect over the following frames.
// CreateAndJoin needs two clients outside a room and leaves them in one; PlayOneMatch needs
// clients that already share a room and brings them back to its lobby. The room's name links the
// two sides: clients join by it, and the backend's count is asked for by it.
class MenuSceneTest : public test::MenuTest {
 protected:
  MenuSceneTest() : MenuTest(20) {}

  // Host creates by its button, guest joins from the room list by its row's button.
  void CreateAndJoin(MenuClient& host, MenuClient& guest) {
    // The create button stays dimmed until the client is connected, so these frames must come
    // before the tap.
    Run(5);
    host.Tap(*host.menu()->createGameButton);
    Run(5);
    ASSERT_TRUE(host.net()->InRoom());
    guest.Tap(*guest.menu()->roomListButton);
    Run(2);
    GameObject* list = guest.engine->Find("RoomsList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->children().size(), 1u);
    // A row's first child is its label and its second the join button. The list is known to hold
    // one row here, so row 0 is the host's room.
    guest.Tap(*list->children()[0]->children()[1]->GetComponent<Button>());
    Run(5);
    ASSERT_TRUE(guest.net()->InRoom());
  }
  // One whole match from the host's start to every client's lobby: one kill wins it.
  void PlayOneMatch(const std::vector<MenuClient*>& clients) {
    // The first client has to be the room's host, and a second is required because its engine
    // sends the kill below. Further clients are just waited for.
    MenuClient& host = *clients[0];
    {
      Engine::Scope scope(*host.engine);
      // Mode 0 with a limit of 1 makes the first kill decide the match. The settings have to be
      // written before OnStartGame. The values are typed as int32_t because they are read back
      // with std::get, which needs the exact type.
      host.net()->SetRoomProperties({{"gamemode", int32_t{0}}, {"gamemodeprop", int32_t{1}}});
      // Called directly and not through the button, so it does not depend on the player check
      // having made the button clickable.
      host.lobby()->OnStartGame();
    }
    // Takes a condition on one client and stops at the first that fails it. The loops below ask it
    // again after each frame.
    auto all = [&](auto&& test) {
      for (MenuClient* c : clients) if (!test(*c)) return false;
      return true;
    };
    auto playing = [](MenuClient& c) {
      // The instance is null while a client has no game manager, as before the Game scene is
      // loaded. That counts as not playing yet.
      GameManager* gm = c.engine->Instance<GameManager>();
      return gm && gm->gameState == GameState::Playing;
    };
    // Steps one frame at a time, so the kill is sent as soon as the slowest client is playing. The
    // loop also ends after 1000 frames, which is why the condition is asserted again after it.
    for (int i = 0; i < 1000 && !all(playing); ++i) Run(1);
    ASSERT_TRUE(all(playing));
    {
      MenuClient& victim = *clients[1];
      Engine::Scope scope(*victim.engine);
      // Roster entries are ordered by actor number, so entry 0 is the host, who entered the room
      // first. This is the victim's own copy of that character; the call through its view reaches
      // all clients and gives entry 0 the point.
      Player* hostsCharacter = victim.engine->Instance<PlayerManager>()->players[0].player.get();
      ASSERT_NE(hostsCharacter, nullptr);
      hostsCharacter->netView->RPC("KillPlayer", CallTarget::All, 1);
    }
    // The order of the tests matters: menu() may be null while the scene is changing, so it is
    // checked before its screen is read.
    auto inLobby = [](MenuClient& c) { return c.engine->sceneName() == "Menu" && c.menu() && c.menu()->screen() == MenuScreen::Lobby; };
    for (int i = 0; i < 1000 && !all(inLobby); ++i) Run(1);
    ASSERT_TRUE(all(inLobby));
  }
};

TEST_F(MenuSceneTest, StartsOnTheStartScreenAndEnablesButtonsOnConnection) {
  MenuClient& a = Add("a");
  // One step builds the scene but does not finish connecting, so the dimmed buttons can be checked
  // before Run(5) completes the connection.
  a.engine->Step(0.02f);
  MenuUI* menu = a.menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->screen(), MenuScreen::Start);
  EXPECT_TRUE(menu->startScreenObj->activeSelf());
  EXPECT_FALSE(menu->lobbyScreenObj->activeSelf());
  EXPECT_FALSE(menu->createGameButton->clickable);
  EXPECT_FALSE(menu->joinGameButton->clickable);
  Run(5);
  EXPECT_TRUE(a.net()->IsConnected());
  EXPECT_TRUE(menu->createGameButton->clickable);
  EXPECT_TRUE(menu->joinGameButton->clickable);
  EXPECT_FALSE(menu->lobbyButton->gameObject().activeSelf());
  // The network manager was handed this scene's objects.
  EXPECT_EQ(a.manager()->Status.get(), menu->Status.get());
  EXPECT_EQ(a.manager()->databaseManager.get(), menu->databaseManager.get());
}

TEST_F(MenuSceneTest, AnUnreachableRoomServerIsToldAndTriedAgainUntilItAnswers) {
  MenuClient& a = Add("a");
  // The first argument picks the client by the order in which it was added, counting from 0; the
  // second is the length of the cut in seconds.
  hub.Cut(0, 20);  // the room server does not answer for twenty seconds
  RunSeconds(0.5f);
  MenuUI* menu = a.menu();
  // A reference, so later checks read the text as it is then. It stays usable because this test
  // never leaves the scene.
  const Text& line = *menu->connectionText;
  EXPECT_EQ(line.text, "Cannot reach the room server. Trying again...");
  EXPECT_FALSE(menu->createGameButton->clickable);
  RunSeconds(10);
  EXPECT_EQ(line.text, "Cannot reach the room server. Trying again...");
  EXPECT_TRUE(a.engine->log().Contains("Connecting to the room service again"));
  // By the end of this wait 0.5 + 10 + 15 = 25.5 seconds have passed, which leaves 5.5 seconds
  // after the cut for another attempt to succeed.
  RunSeconds(15);
  EXPECT_TRUE(a.net()->IsConnected());
  EXPECT_EQ(line.text, "");
  EXPECT_TRUE(menu->createGameButton->clickable);
  EXPECT_TRUE(menu->joinGameButton->clickable);
  EXPECT_TRUE(menu->settingsButton->clickable);

  // A link that goes later dims the buttons again, until it is back.
  hub.Cut(0, 5);
  Run(2);
  EXPECT_FALSE(menu->createGameButton->clickable);
  EXPECT_EQ(line.text, "Cannot reach the room server. Trying again...");
  // Twice the length of the cut, so a retry after the link returns fits in as well.
  RunSeconds(10);
  EXPECT_TRUE(menu->createGameButton->clickable);
  EXPECT_EQ(line.text, "");
}

TEST_F(MenuSceneTest, CreatingAndJoiningFillTheLobby) {
  MenuClient& host = Add("host");
  MenuClient& guest = Add("guest");
  Run(5);
  host.Tap(*host.menu()->createGameButton);
  Run(5);
  ASSERT_TRUE(host.net()->InRoom());
  EXPECT_EQ(host.menu()->screen(), MenuScreen::Lobby);
  const std::string code = host.net()->Room().name;
  EXPECT_EQ(host.lobby()->roomCode->text, code);

  // The host's first entry wrote the default settings.
  const std::vector<std::string> maps = host.engine->resources().List("Maps");
  ASSERT_FALSE(maps.empty());
  ASSERT_NE(host.Prop("map"), nullptr);
  // The default map is the first name in the resource list, so the test follows the shipped maps
  // and does not fix a name. Mode 0 with the value 5 gives the "First to 5 kills" line below.
  EXPECT_EQ(std::get<std::string>(*host.Prop("map")), maps.front());
  EXPECT_EQ(std::get<int32_t>(*host.Prop("gamemode")), 0);
  EXPECT_EQ(std::get<int32_t>(*host.Prop("gamemodeprop")), 5);
  EXPECT_EQ(host.lobby()->gameSettingsText->text, "First to 5 kills\nMap: " + maps.front());

  Run(60);  // the player check: alone in the room
  EXPECT_EQ(host.menu()->Status->text, "Wait For Players");
  EXPECT_FALSE(host.lobby()->startGameButton->clickable);

  guest.Tap(*guest.menu()->roomListButton);
  Run(2);
  GameObject* list = guest.engine->Find("RoomsList");
  ASSERT_EQ(list->children().size(), 1u);
  EXPECT_EQ(list->children()[0]->children()[0]->GetComponent<Text>()->text, "Room 1");
  guest.Tap(*list->children()[0]->children()[1]->GetComponent<Button>());
  Run(1);
  EXPECT_FALSE(guest.engine->Find("RoomsListScreen"));  // hidden at once
  Run(5);
  ASSERT_TRUE(guest.net()->InRoom());
  EXPECT_EQ(guest.menu()->screen(), MenuScreen::Lobby);
  EXPECT_TRUE(guest.menu()->lobbyButton->gameObject().activeSelf());
  EXPECT_FALSE(guest.menu()->createGameButton->gameObject().activeSelf());
  EXPECT_EQ(guest.lobby()->gameSettingsText->text, "First to 5 kills\nMap: " + maps.front());

  // The player check has to run again with two members present; it rewrites the status line and
  // makes the start button clickable.
  Run(60);
  EXPECT_EQ(host.menu()->Status->text, "2 Players in  the room");
  EXPECT_TRUE(host.lobby()->startGameButton->clickable);

  // Slots by actor number; each client's own name bold; free slots grey.
  for (MenuClient* c : {&host, &guest}) {
    // Both clients must show the same order, host first, while the bold name differs: on the
    // host's screen it is slot 0, on the guest's slot 1.
    LobbyScreen* lobby = c->lobby();
    ASSERT_EQ(lobby->playerUI.size(), 4u);
    EXPECT_EQ(lobby->playerUI[0].nameText->text, host.net()->NickName());
    EXPECT_EQ(lobby->playerUI[1].nameText->text, guest.net()->NickName());
    EXPECT_EQ(lobby->playerUI[0].nameText->bold, c == &host);
    EXPECT_EQ(lobby->playerUI[1].nameText->bold, c == &guest);
    EXPECT_EQ(lobby->playerUI[2].nameText->text, "");
    EXPECT_EQ(lobby->playerUI[3].playerImage->color, Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(lobby->playerUI[1].playerImage->color, Color(1, 1, 1, 1));
  }
  // Being shown and being clickable are separate: shown depends on who is host, clickable on
  // whether enough players are in the room.
  EXPECT_TRUE(host.lobby()->startGameButton->shown());
  EXPECT_FALSE(guest.lobby()->startGameButton->shown());
  {
    Engine::Scope scope(*guest.engine);
    guest.menu()->netView->RPC("UpdateUI", CallTarget::All);  // a redraw never shows it either
  }
  EXPECT_FALSE(guest.lobby()->startGameButton->shown());
}

TEST_F(MenuSceneTest, StartingLoadsTheGameAndTheMenuReturnsToTheLobby) {
  MenuClient& host = Add("host");
  MenuClient& guest = Add("guest");
  CreateAndJoin(host, guest);
  Run(60);
  ASSERT_TRUE(host.lobby()->startGameButton->clickable);
  host.Tap(*host.lobby()->startGameButton);
  Run(4);
  EXPECT_FALSE(NetworkManager::Created(*host.engine));
  EXPECT_EQ(host.engine->sceneName(), "Game");
  EXPECT_EQ(guest.engine->sceneName(), "Game");

  for (MenuClient* c : {&host, &guest}) {
    Engine::Scope scope(*c->engine);
    c->manager()->HostBackToMenu();
  }
  Run(3);
  const std::string map = host.PropText("map");
  for (MenuClient* c : {&host, &guest}) {
    ASSERT_EQ(c->engine->sceneName(), "Menu");
    MenuUI* menu = c->menu();
    EXPECT_EQ(menu->screen(), MenuScreen::Lobby);
    EXPECT_TRUE(menu->lobbyButton->gameObject().activeSelf());
    EXPECT_FALSE(menu->createGameButton->gameObject().activeSelf());
    EXPECT_EQ(c->manager()->Status.get(), menu->Status.get());
    EXPECT_TRUE(c->net()->InRoom());
    // The whole lobby again, on the host's and the guest's: the settings line and the count.
    EXPECT_EQ(c->lobby()->gameSettingsText->text, "First to 5 kills\nMap: " + map);
    EXPECT_EQ(menu->Status->text, "2 Players in  the room");
  }
  EXPECT_TRUE(host.lobby()->startGameButton->shown());
  EXPECT_TRUE(host.lobby()->startGameButton->clickable);  // the host can start the next match
}

// A newcomer's evening: the room list names each room's code, count and map (as its master set
// it), and joining from it while the others play says that the next match is the newcomer's.
TEST_F(MenuSceneTest, TheRoomListShowsTheMapAndAJoinDuringAMatchSaysItIsOn) {
  MenuClient& host = Add("host");
  MenuClient& guest = Add("guest");
  MenuClient& late = Add("late");
  CreateAndJoin(host, guest);
  const std::vector<std::string> maps = host.engine->resources().List("Maps");
  ASSERT_GE(maps.size(), 2u);
  host.Tap(*host.lobby()->gameSettingsButton);
  Run(1);
  host.Tap(*host.settings()->mapContainer->children().back()->GetComponent<Button>());
  Run(5);
  const std::string code = host.net()->Room().name;

  auto openList = [&](MenuClient& c) -> GameObject* {
    c.Tap(*c.menu()->roomListButton);
    Run(3);
    GameObject* list = c.engine->Find("RoomsList");
    return list && list->children().size() == 1 ? list->children()[0] : nullptr;
  };
  GameObject* row = openList(late);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->children()[2]->GetComponent<Text>()->text, code + "   2 of 4   " + maps.back());
  late.TapNamed("Close");
  Run(1);

  // The match starts; the newcomer joins from the list meanwhile.
  Run(60);
  host.Tap(*host.lobby()->startGameButton);
  for (int i = 0; i < 300 && guest.engine->sceneName() != "Game"; ++i) Run(1);
  ASSERT_EQ(guest.engine->sceneName(), "Game");
  row = openList(late);
  ASSERT_NE(row, nullptr);
  late.Tap(*row->children()[1]->GetComponent<Button>());
  Run(10);
  ASSERT_TRUE(late.net()->InRoom());
  EXPECT_EQ(late.menu()->screen(), MenuScreen::Lobby);
  EXPECT_EQ(late.lobby()->matchRunningText->text, LobbyScreen::kMatchRunning);
  EXPECT_EQ(late.engine->sceneName(), "Menu");

  // The others come back: the room is the newcomer's to play in, and the line goes.
  for (MenuClient* c : {&host, &guest}) {
    Engine::Scope scope(*c->engine);
    c->manager()->HostBackToMenu();
  }
  Run(5);
  ASSERT_EQ(host.menu()->screen(), MenuScreen::Lobby);
  EXPECT_EQ(late.lobby()->matchRunningText->text, "");
  EXPECT_EQ(host.lobby()->matchRunningText->text, "");
  EXPECT_EQ(host.menu()->Status->text, "3 Players in  the room");

  // Another match, which everyone in it leaves: the one who joined meanwhile is master now,
  // and nothing runs any more.
  MenuClient& last = Add("last");
  for (int i = 0; i < 300 && !last.net()->IsConnected(); ++i) Run(1);
  ASSERT_TRUE(last.net()->IsConnected());
  host.Tap(*host.lobby()->startGameButton);
  for (int i = 0; i < 300 && late.engine->sceneName() != "Game"; ++i) Run(1);
  ASSERT_EQ(late.engine->sceneName(), "Game");
  row = openList(last);
  ASSERT_NE(row, nullptr);
  last.Tap(*row->children()[1]->GetComponent<Button>());
  for (int i = 0; i < 300 && !last.net()->InRoom(); ++i) Run(1);
  ASSERT_TRUE(last.net()->InRoom());
  ASSERT_EQ(last.lobby()->matchRunningText->text, LobbyScreen::kMatchRunning);
  for (MenuClient* c : {&host, &guest, &late}) {
    Engine::Scope scope(*c->engine);
    c->net()->LeaveRoom();
  }
  for (int i = 0; i < 300 && !last.net()->IsMasterClient(); ++i) Run(1);
  ASSERT_TRUE(last.net()->IsMasterClient());
  Run(2);
  EXPECT_EQ(last.lobby()->matchRunningText->text, "");
  EXPECT_TRUE(last.lobby()->startGameButton->shown());
}

TEST_F(MenuSceneTest, EscapeGoesBackOneScreenAndLeavesNoRoomByItself) {
  MenuClient& host = Add("host");
  MenuClient& guest = Add("guest");
  Run(5);
  auto escape = [&](MenuClient& c) {
    c.keys->SetKey(Key::Escape, true);
    Run(1);
    c.keys->SetKey(Key::Escape, false);
    Run(1);
  };
  MenuUI& menu = *host.menu();
  // Outside a room every screen goes back to the start, which stays.
  for (MenuScreen from : {MenuScreen::Connect, MenuScreen::Settings, MenuScreen::Start}) {
    menu.SetScreen(from);
    escape(host);
    EXPECT_EQ(menu.screen(), MenuScreen::Start) << static_cast<int>(from);
  }
  EXPECT_FALSE(host.engine->quitRequested());
  // An open list closes first, over whatever screen.
  host.Tap(*menu.roomListButton);
  Run(3);
  GameObject* list = host.engine->Find("RoomsListScreen");
  ASSERT_TRUE(list->activeSelf());
  escape(host);
  EXPECT_FALSE(list->activeSelf());
  EXPECT_EQ(menu.screen(), MenuScreen::Start);
  // So does the New Account form.
  host.TapNamed("Register");
  Run(2);
  GameObject* form = host.engine->Find("RegistrationScreen");
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(form->activeInHierarchy());
  escape(host);
  EXPECT_FALSE(form->activeInHierarchy());
  EXPECT_EQ(menu.screen(), MenuScreen::Start);

  // In a room the screens opened from the lobby go back to it; the lobby itself stays.
  CreateAndJoin(host, guest);
  for (const char* button : {"LobbySettings", "GameSettingsButton"}) {
    host.TapNamed(button);
    Run(2);
    ASSERT_NE(menu.screen(), MenuScreen::Lobby) << button;
    escape(host);
    EXPECT_EQ(menu.screen(), MenuScreen::Lobby) << button;
  }
  escape(host);
  EXPECT_EQ(menu.screen(), MenuScreen::Lobby);
  EXPECT_TRUE(host.net()->InRoom());
  // The bars around the menu in a window of another shape are the menu's own colour.
  EXPECT_EQ(host.engine->Find("MenuCamera")->GetComponent<Camera>()->background, kMenuBackground);
}

// Each panel that opens over the menu dims the rest of it with one sheet, under the panel and
// over everything else: a tap on the dimmed part closes the panel and presses nothing under it.
TEST_F(MenuSceneTest, APanelOverTheMenuDimsItAndATapOnTheDimPressesNothingUnderIt) {
  MenuClient& c = Add("player");
  Run(5);
  const Canvas& canvas = c.engine->ui();
  const Image& sheet = *c.menu()->modalSheet->sheet;
  // The Log In button stands on the left, outside every panel, but under the sheet.
  Button& login = *c.engine->Find("Login")->GetComponent<Button>();
  int loginPresses = 0;
  login.onClick.Subscribe([&] { ++loginPresses; });
  auto within = [](const Widget* w, const GameObject& panel) {
    for (const GameObject* o = w ? &w->gameObject() : nullptr; o; o = o->parent()) if (o == &panel) return true;
    return false;
  };
  struct Case {
    const char* opener;
    const char* panel;
  };
  for (const Case& tc : {Case{"OpenRooms", "RoomsListScreen"}, Case{"Leaderboard", "PlayerListScreen"},
                         Case{"Register", "RegistrationScreen"}}) {
    SCOPED_TRACE(tc.panel);
    EXPECT_FALSE(sheet.shown());
    c.TapNamed(tc.opener);
    RunSeconds(0.5f);
    ASSERT_NE(c.engine->Find(tc.panel), nullptr);
    GameObject& panel = *c.engine->Find(tc.panel);
    EXPECT_TRUE(sheet.shown());
    // The button that opened it no longer grows under the pointer that rests on it.
    EXPECT_FLOAT_EQ(c.engine->Find(tc.opener)->localScale().x, 1.0f);
    // Over the menu's buttons, under the panel's own.
    EXPECT_EQ(canvas.HitTest(login.screenRect().center()), &sheet);
    EXPECT_TRUE(within(canvas.HitTest(panel.GetComponent<Widget>()->screenRect().center()), panel));
    c.Tap(login);
    Run(2);
    EXPECT_EQ(loginPresses, 0);
    EXPECT_FALSE(panel.activeInHierarchy());
    EXPECT_FALSE(sheet.shown());
  }
  // With no panel open the same tap reaches the button.
  c.Tap(login);
  Run(2);
  EXPECT_EQ(loginPresses, 1);
}

TEST_F(MenuSceneTest, StartNeedsTwoPlayersByTheRoomsOwnCountWhateverHappenedBefore) {
  MenuClient& host = Add("host");
  MenuClient& guest = Add("guest");
  auto startIsOffered = [&](MenuClient& c) {
    return c.lobby()->startGameButton->shown() && c.lobby()->startGameButton->clickable;
  };
  // The first second of a room, before the backend was ever asked.
  HostRoom(host);
  EXPECT_FALSE(host.lobby()->startGameButton->clickable);
  EXPECT_EQ(host.menu()->Status->text, "Wait For Players");
  {
    Engine::Scope scope(*host.engine);
    host.lobby()->OnStartGame();  // a press that gets through anyway starts nothing
  }
  Run(3);
  EXPECT_EQ(host.engine->sceneName(), "Menu");

  guest.Tap(*guest.menu()->roomListButton);
  Run(2);
  guest.Tap(*guest.engine->Find("RoomsList")->children()[0]->children()[1]->GetComponent<Button>());
  Run(5);
  ASSERT_TRUE(guest.net()->InRoom());
  EXPECT_TRUE(startIsOffered(host));
  PlayOneMatch({&host, &guest});
  if (HasFatalFailure()) return;

  // After a match the guest leaves: the host is alone again.
  EXPECT_TRUE(startIsOffered(host));
  guest.TapNamed("Leave");
  Run(5);
  EXPECT_FALSE(startIsOffered(host));
  EXPECT_EQ(host.menu()->Status->text, "Wait For Players");

  // The guest comes back and the host leaves: the one left is master, alone, and may not start.
  {
    Engine::Scope scope(*guest.engine);
    ASSERT_TRUE(guest.manager()->AttemptJoinRoom(host.net()->Room().name));
  }
  Run(5);
  EXPECT_TRUE(startIsOffered(host));
  host.TapNamed("Leave");
  Run(5);
  ASSERT_TRUE(guest.net()->IsMasterClient());
  EXPECT_TRUE(guest.lobby()->startGameButton->shown());
  EXPECT_FALSE(guest.lobby()->startGameButton->clickable);
  EXPECT_EQ(guest.menu()->Status->text, "Wait For Players");
}

TEST_F(MenuSceneTest, ABackendThatIsDownKeepsNobodyFromStarting) {
  MenuClient& host = Add("host");
  MenuClient& guest = Add("guest");
  CreateAndJoin(host, guest);
  backend.Stop();
  RunSeconds(3);  // the player check's requests fail
  EXPECT_EQ(host.menu()->Status->text, "2 Players in  the room");
  EXPECT_TRUE(host.lobby()->startGameButton->clickable);
  host.Tap(*host.lobby()->startGameButton);
  Run(4);
  EXPECT_EQ(host.engine->sceneName(), "Game");
  EXPECT_EQ(guest.engine->sceneName(), "Game");
}

TEST_F(MenuSceneTest, LeavingAMatchEarlyLeavesTheRoomOnce) {
  MenuClient& host = Add("host");
  MenuClient& guest = Add("guest");
  CreateAndJoin(host, guest);
  const std::string code = host.net()->Room().name;
  {
    Engine::Scope scope(*host.engine);
    host.lobby()->OnStartGame();
  }
  Run(4);
  ASSERT_EQ(guest.engine->sceneName(), "Game");
  guest.engine->Globals<GameManagerStatics>().GameEnded = true;  // as the match's leave does
  {
    Engine::Scope scope(*guest.engine);
    guest.manager()->HostBackToMenu();
  }
  Run(5);
  EXPECT_FALSE(guest.net()->InRoom());
  EXPECT_EQ(guest.menu()->screen(), MenuScreen::Start);
  EXPECT_TRUE(guest.menu()->createGameButton->gameObject().activeSelf());
  EXPECT_TRUE(guest.menu()->joinGameButton->clickable);
  // The flag has to be used up by the return. Left set, it would make the next menu start treat
  // the player as leaving a match again.
  EXPECT_FALSE(guest.engine->Globals<GameManagerStatics>().GameEnded);
  EXPECT_TRUE(guest.engine->log().Contains("Leaving the room " + code));

  // The next menu start keeps the player where it is.
  guest.engine->LoadScene("Menu");
  Run(3);
  EXPECT_EQ(guest.menu()->screen(), MenuScreen::Start);
  Engine::Scope scope(*host.engine);
  // Two members joined and one left, so the backend must say 1. A second report from the extra
  // menu start would have made it 0.
  EXPECT_EQ(host.menu()->databaseManager->UpdateRoomPlayers(code, "Check"), 1);  // counted out once
}

TEST_F(MenuSceneTest, PracticesOfferAfterAMatchIsInTheLobbyAloneAndItsKeysAnswer) {
  MenuClient& host = Add("host");
  MenuClient& guest = Add("guest");
  CreateAndJoin(host, guest);
  PlayOneMatch({&host, &guest});
  if (HasFatalFailure()) return;
  int again = 0;
  AfterMatchPrompt* prompt = nullptr;
  {
    Engine::Scope scope(*host.engine);
    prompt = AddAfterMatchPrompt(*host.engine, [&again] { ++again; });
  }
  ASSERT_NE(prompt, nullptr);
  const Text& line = *prompt->GetComponent<Text>();
  Run(1);
  EXPECT_TRUE(line.shown());
  EXPECT_FALSE(host.menu()->Status->shown());  // in its place
  for (const LobbyScreenPlayerUI& slot : host.lobby()->playerUI) {
    const ScreenRect a = line.screenRect(), b = slot.playerImage->screenRect();
    EXPECT_TRUE(a.max.y <= b.min.y || b.max.y <= a.min.y) << "the offer is drawn over a member's slot";
  }
  // A key pressed for one frame counts, read within that frame.
  host.keys->SetKey(Key::Enter, true);
  Run(1);
  host.keys->SetKey(Key::Enter, false);
  Run(1);
  EXPECT_EQ(again, 1);
  // Out of the room, the offer is gone with the lobby and its keys do nothing.
  host.TapNamed("Leave");
  Run(5);
  EXPECT_EQ(host.menu()->screen(), MenuScreen::Start);
  EXPECT_FALSE(line.shown());
  host.keys->SetKey(Key::Enter, true);
  Run(2);
  EXPECT_EQ(again, 1);
}

TEST_F(MenuSceneTest, TheBackendCountsEachMemberOnceThroughMatchesAndLeaves) {
  MenuClient& host = Add("host");
  MenuClient& second = Add("second");
  MenuClient& third = Add("third");
  CreateAndJoin(host, second);
  const std::string code = host.net()->Room().name;
  {
    Engine::Scope scope(*third.engine);
    // Joins by code and not from the list. The call only starts the join, so membership is checked
    // after the frames that follow.
    ASSERT_TRUE(third.manager()->AttemptJoinRoom(code));
  }
  Run(5);
  ASSERT_EQ(host.net()->Room().MemberCount(), 3);
  // "Check" reads the count without changing it, so it can be asked repeatedly. It goes through
  // the host, who stays in the room for the whole test.
  auto count = [&] {
    Engine::Scope scope(*host.engine);
    return host.menu()->databaseManager->UpdateRoomPlayers(code, "Check");
  };
  EXPECT_EQ(count(), 3);
  // Two rounds, because a return to the lobby that counted members in or out again would move the
  // number away from 3.
  for (int match = 0; match < 2; ++match) {
    PlayOneMatch({&host, &second, &third});
    // A failed ASSERT inside the helper returns from the helper alone, so the test has to stop
    // itself before using clients in an unknown state.
    if (HasFatalFailure()) return;
    EXPECT_EQ(count(), 3) << "after match " << match + 1;
  }
  third.TapNamed("Leave");
  Run(5);
  EXPECT_FALSE(third.net()->InRoom());
  EXPECT_EQ(count(), 2);
  // The room is still listed for others to find.
  Engine::Scope scope(*host.engine);
  EXPECT_NE(host.menu()->databaseManager->GetRooms().find(code), std::string::npos);
}

TEST_F(MenuSceneTest, AMemberWhoseLinkIsGoneForGoodIsCountedOutOnceByTheMaster) {
  // One phone dies (never heard of again), one loses its link for longer than the room keeps
  // its place and comes back to the lobby: each is counted out once, by the host.
  MenuClient& host = Add("host");
  MenuClient& dropped = Add("dropped");
  Add("dead");
  CreateAndJoin(host, dropped);
  const std::string code = host.net()->Room().name;
  {
    Engine::Scope scope(*clients[2]->engine);
    ASSERT_TRUE(clients[2]->manager()->AttemptJoinRoom(code));
  }
  Run(5);
  ASSERT_EQ(host.net()->Room().MemberCount(), 3);
  auto count = [&] {
    Engine::Scope scope(*host.engine);
    return host.menu()->databaseManager->UpdateRoomPlayers(code, "Check");
  };
  ASSERT_EQ(count(), 3);
  hub.Cut(2, 1e6);
  std::unique_ptr<MenuClient> dead = std::move(clients[2]);  // no longer stepped: it says nothing more
  clients.pop_back();
  hub.Cut(1, 60);
  RunSeconds(2);
  EXPECT_EQ(host.menu()->Status->text, "Wait For Players");  // the two who went quiet cannot play
  for (int i = 0; i < 200 && host.net()->Room().MemberCount() > 1; ++i) RunSeconds(0.5f);
  ASSERT_EQ(host.net()->Room().MemberCount(), 1);
  for (int i = 0; i < 200 && dropped.net()->InRoom(); ++i) RunSeconds(0.5f);
  RunSeconds(35);  // the dropped one's link is back, its place gone
  ASSERT_FALSE(dropped.net()->InRoom());
  EXPECT_TRUE(dropped.net()->IsConnected());
  EXPECT_EQ(count(), 1);
  EXPECT_TRUE(host.engine->log().Contains("for good; counted out"));
}

TEST_F(MenuSceneTest, LeavingTheLobbyGoesBackToTheStartScreen) {
  MenuClient& host = Add("host");
  MenuClient& guest = Add("guest");
  CreateAndJoin(host, guest);
  const std::string code = host.net()->Room().name;
  GameObject* leave = host.engine->Find("Leave");
  ASSERT_NE(leave, nullptr);
  host.Tap(*leave->GetComponent<Button>());
  Run(5);
  EXPECT_FALSE(host.net()->InRoom());
  EXPECT_FALSE(NetworkManager::Created(*host.engine));
  EXPECT_EQ(host.menu()->screen(), MenuScreen::Start);
  EXPECT_FALSE(host.menu()->lobbyButton->gameObject().activeSelf());
  EXPECT_TRUE(host.menu()->createGameButton->gameObject().activeSelf());
  // The guest is master now, and its lobby shows it the start button.
  EXPECT_TRUE(guest.net()->IsMasterClient());
  EXPECT_TRUE(guest.lobby()->startGameButton->shown());
  // Slots are filled from the front in actor order, so the guest moves from slot 1 to slot 0 when
  // the host goes.
  EXPECT_EQ(guest.lobby()->playerUI[0].nameText->text, guest.net()->NickName());
  Engine::Scope scope(*host.engine);
  EXPECT_EQ(host.menu()->databaseManager->UpdateRoomPlayers(code, "Check"), 1);
}

TEST_F(MenuSceneTest, AWinIsCreditedToTheWinnersOwnAccountAndShowsOnTheLeaderboard) {
  MenuClient& host = Add("host");
  MenuClient& guest = Add("guest");
  Run(5);
  // Each registers on its account screen, which logs it in.
  for (auto [client, name] : {std::pair{&host, "ann"}, std::pair{&guest, "bo"}}) {
    client->TapNamed("Register");
    Run(1);
    client->engine->Find("Username")->GetComponent<InputField>()->SetText(name);
    client->engine->Find("Password")->GetComponent<InputField>()->SetText("pw of " + std::string(name));
    client->engine->Find("PasswordConfirm")->GetComponent<InputField>()->SetText("pw of " + std::string(name));
    client->TapNamed("Confirm");
    Run(1);
    ASSERT_EQ(UsersManager::Myname(*client->engine), name);
    EXPECT_EQ(client->net()->NickName(), name);  // at once, not at the next connection
  }
  CreateAndJoin(host, guest);
  EXPECT_EQ(guest.lobby()->playerUI[0].nameText->text, "ann");
  EXPECT_EQ(guest.lobby()->playerUI[1].nameText->text, "bo");
  host.net()->SetRoomProperties({{"gamemode", int32_t{0}}, {"gamemodeprop", int32_t{1}}});
  Run(60);
  host.Tap(*host.lobby()->startGameButton);
  auto playing = [&] {
    for (MenuClient* c : {&host, &guest}) {
      GameManager* gm = c->engine->Instance<GameManager>();
      if (!gm || gm->gameState != GameState::Playing) return false;
    }
    return true;
  };
  for (int i = 0; i < 1000 && !playing(); ++i) Run(1);
  ASSERT_TRUE(playing());

  // The guest's character falls to the host's: one kill wins this match.
  {
    Engine::Scope scope(*guest.engine);
    PlayerManager* roster = guest.engine->Instance<PlayerManager>();
    ASSERT_NE(roster, nullptr);
    Player* hostsCharacter = roster->players[0].player.get();
    ASSERT_NE(hostsCharacter, nullptr);
    hostsCharacter->netView->RPC("KillPlayer", CallTarget::All, 1);
  }
  // The hang time after the win, then both are back in the lobby's menu.
  RunSeconds(8);
  for (MenuClient* c : {&host, &guest}) {
    ASSERT_EQ(c->engine->sceneName(), "Menu");
    c->menu()->SetScreen(MenuScreen::Start);  // the points line is on the start screen
  }
  Run(1);
  // The menu logged in again on its start: the points line reads the new total.
  for (auto [client, line] : {std::pair{&host, "Your Points: 5"}, std::pair{&guest, "Your Points: 0"}}) {
    GameObject* points = client->engine->Find("MyPoints");
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->GetComponent<Text>()->text, line);
  }
  guest.Tap(*guest.engine->Find("Leaderboard")->GetComponent<Button>());
  Run(2);
  GameObject* rows = guest.engine->Find("PlayerList");
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->children().size(), 2u);
  TopPlayer* first = rows->children()[0]->GetComponent<TopPlayer>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Name->text, "ann");
  EXPECT_EQ(first->Points->text, "5");
  EXPECT_EQ(rows->children()[1]->GetComponent<TopPlayer>()->Points->text, "0");
}

TEST_F(MenuSceneTest, TheAccountPanelShowsEitherTheLoginFormOrTheLoggedInPlayer) {
  MenuClient& a = Add("a");
  Run(5);
  auto shown = [&](const char* name) { return a.engine->Find(name) != nullptr; };
  // Nobody is logged in: the form, and no points line or Log Out as if someone were.
  EXPECT_TRUE(shown("UsersScreen"));
  EXPECT_FALSE(shown("AccountScreen"));
  EXPECT_FALSE(shown("Logout"));
  EXPECT_FALSE(shown("MyPoints"));
  InputField* password = a.engine->Find("PasswordLogin")->GetComponent<InputField>();
  password->SetText("s\xc3\xa9cret");  // five characters, one of two bytes
  EXPECT_EQ(password->shownText(), "\u2022\u2022\u2022\u2022\u2022");

  a.TapNamed("Register");
  Run(1);
  a.TapNamed("Confirm");  // nothing filled in: the form itself says so
  Run(1);
  EXPECT_EQ(a.engine->Find("RegistrationMsg")->GetComponent<Text>()->text, "Please enter the required info");
  EXPECT_EQ(a.engine->Find("ErrorMsg")->GetComponent<Text>()->text, "");
  a.engine->Find("Username")->GetComponent<InputField>()->SetText("ann");
  a.engine->Find("Password")->GetComponent<InputField>()->SetText("pw");
  a.engine->Find("PasswordConfirm")->GetComponent<InputField>()->SetText("pw");
  EXPECT_EQ(a.engine->Find("Password")->GetComponent<InputField>()->shownText(), "\u2022\u2022");
  a.TapNamed("Confirm");
  Run(1);
  EXPECT_FALSE(shown("UsersScreen"));
  EXPECT_TRUE(shown("Logout"));
  EXPECT_EQ(a.engine->Find("AccountName")->GetComponent<Text>()->text, "Logged in as ann");
  EXPECT_EQ(a.engine->Find("MyPoints")->GetComponent<Text>()->text, "Your Points: 0");

  a.TapNamed("Logout");
  Run(1);
  EXPECT_EQ(password->text, "");  // no password stays in its field
  EXPECT_TRUE(shown("UsersScreen"));
  EXPECT_FALSE(shown("Logout"));
  EXPECT_FALSE(shown("MyPoints"));
}

TEST_F(MenuSceneTest, AMenuButtonSoundsAndGrowsAndTheNextScreenGrowsIn) {
  MenuClient& a = Add("a");
  Run(5);
  // The test client plays into a silent device that records the clips. Any other audio type would
  // make this cast null.
  auto* audio = dynamic_cast<SilentAudio*>(&a.engine->audio());
  ASSERT_NE(audio, nullptr);
  Button& settings = *a.menu()->settingsButton;
  a.engine->ui().PointerMove(settings.screenRect().center());
  RunSeconds(0.5f);
  EXPECT_FLOAT_EQ(settings.gameObject().localScale().x, 1.05f);  // under the pointer
  a.Tap(settings);
  Run(1);
  std::vector<std::string> heard;
  for (const auto& p : audio->played()) heard.push_back(p.clip);
  // The order counts: the pointer's move gives the first hover and the tap the click, and another
  // hover follows by the end of the next frame.
  EXPECT_EQ(heard, (std::vector<std::string>{"button_hover", "button_click", "button_hover"}));

  // The settings screen enters small and grows to its size.
  GameObject& screen = *a.menu()->settingsScreenObj;
  ASSERT_TRUE(screen.activeSelf());
  EXPECT_LT(screen.localScale().x, 1.0f);
  // Long enough for the growth to finish, so the scale must have reached 1 and not just be near
  // it.
  RunSeconds(0.5f);
  EXPECT_FLOAT_EQ(screen.localScale().x, 1.0f);
}

TEST(GameSettingsLineTest, ModeAndMap) {
  struct Case {
    int mode, prop;
    const char* line;
  };
  // Below 60 the time is given in seconds; from 60 on in whole minutes, rounded down, so 150 / 60
  // shows as 2. An unknown mode leaves the first line empty but keeps the line break and the map.
  const Case cases[] = {
      {0, 5, "First to 5 kills\nMap: Meadow"},
      {1, 59, "Most kills in 59 secs\nMap: Meadow"},
      {1, 60, "Most kills in 1 mins\nMap: Meadow"},
      {1, 150, "Most kills in 2 mins\nMap: Meadow"},
      {7, 5, "\nMap: Meadow"},
  };
  for (const Case& c : cases) EXPECT_EQ(LobbyScreen::GameSettingsLine(c.mode, c.prop, "Meadow"), c.line);
}

TEST(MenuQuitTest, QuittingOutsideARoomSendsNothing) {
  // The hub and the server are declared before the client so that they outlive it: locals are
  // destroyed in reverse order.
  net::MemoryHub hub;
  test::RecordingServer server;
  server.Answer("/UpdateScore.php", 200, "0");
  MenuClient a(hub, "a", 5, {server.url(), "game:secret", std::chrono::milliseconds(2000)});
  for (int i = 0; i < 5; ++i) a.engine->Step(0.02f);
  // Drops the requests made during start-up, so that whatever is recorded afterwards comes from
  // quitting.
  server.Clear();
  a.Tap(*a.menu()->quitButton);
  a.engine->Step(0.02f);
  // Quitting sets a request on the engine and does not end the process, so the test can go on to
  // look at what was sent.
  EXPECT_TRUE(a.engine->quitRequested());
  EXPECT_TRUE(server.targets().empty());
}

TEST_F(MenuSceneTest, QuittingInARoomCountsThePlayerOut) {
  MenuClient& host = Add("host");
  MenuClient& guest = Add("guest");
  CreateAndJoin(host, guest);
  const std::string code = host.net()->Room().name;
  // Joining left the guest on the lobby screen, so the start screen is brought up for its quit
  // button.
  guest.menu()->SetScreen(MenuScreen::Start);
  guest.Tap(*guest.menu()->quitButton);
  Run(1);
  EXPECT_TRUE(guest.engine->quitRequested());
  {
    // The window's close path comes after the button's: the player is not counted out twice.
    Engine::Scope scope(*guest.engine);
    guest.manager()->ReportLeftRoom();
  }
  Engine::Scope scope(*host.engine);
  // Two joined and the quit took one off. The later ReportLeftRoom must leave the count at 1, not
  // bring it to 0.
  EXPECT_EQ(host.menu()->databaseManager->UpdateRoomPlayers(code, "Check"), 1);
}

}  // namespace
}  // namespace rumble
