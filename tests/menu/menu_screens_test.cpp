// The join-by-code screen and the master's game settings screen, on full game clients over
// the in-memory room service with the real backend in-process, driven by taps and typing.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "menu/connect_screen.h"
#include "menu/game_settings_screen.h"
#include "menu/lobby_screen.h"
#include "menu/menu_ui.h"
#include "menu/menu_widgets.h"
#include "online/rooms_manager.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "memory_hub/memory_hub.h"
#include "platform/net/network.h"
#include "platform/resources/resources.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"
#include "tests/support/menu_fixture.h"
#include "tests/support/online_fixture.h"

namespace rumble {
namespace {

using Client = test::MenuClient;

class MenuScreensTest : public test::MenuTest {
 protected:
  MenuScreensTest() : MenuTest(40) {}

  // Opens the join screen by the start screen's button and types `typed` into the code.
  void TypeCode(Client& c, const std::string& typed) {
    if (c.menu()->screen() != MenuScreen::Connect) {
      c.Tap(*c.menu()->joinGameButton);
      Run(1);
    }
    InputField& input = *c.connect()->roomCodeInput;
    input.SetText("");
    c.Tap(input);
    Run(1);
    c.keys->Type(typed);
    Run(1);
  }
  void JoinByCode(Client& c, const std::string& code) {
    std::string lower = code;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    TypeCode(c, lower);
    c.Tap(*c.engine->Find("Connect")->GetComponent<Button>());
    Run(5);
  }
};

TEST_F(MenuScreensTest, JoinsARoomByItsTypedCode) {
  Client& host = Add("host");
  Client& guest = Add("guest");
  const std::string code = HostRoom(host);

  guest.Tap(*guest.menu()->joinGameButton);
  Run(1);
  EXPECT_EQ(guest.menu()->screen(), MenuScreen::Connect);
  EXPECT_TRUE(guest.menu()->connectScreenObj->activeSelf());
  EXPECT_FALSE(guest.menu()->startScreenObj->activeSelf());
  EXPECT_EQ(guest.connect()->roomCodeInput->characterLimit, 5);

  // Typed in lower case with one character too many: capitals, cut to the code's length.
  JoinByCode(guest, code + "Q");
  EXPECT_EQ(guest.connect()->roomCodeInput->text, code);
  ASSERT_TRUE(guest.net()->InRoom());
  EXPECT_EQ(guest.net()->Room().name, code);
  EXPECT_EQ(guest.menu()->screen(), MenuScreen::Lobby);
  EXPECT_TRUE(guest.menu()->lobbyButton->gameObject().activeSelf());
  EXPECT_EQ(guest.lobby()->roomCode->text, code);
  EXPECT_EQ(host.lobby()->playerUI[1].nameText->text, guest.net()->NickName());
  EXPECT_EQ(guest.engine->resources().List("Maps").front(), guest.PropText("map"));
  Engine::Scope scope(*host.engine);
  EXPECT_EQ(host.menu()->databaseManager->UpdateRoomPlayers(code, "Check"), 2);  // counted in
}

TEST_F(MenuScreensTest, AWrongCodeShowsWhyForThreeSecondsAndStaysOnTheScreen) {
  Client& host = Add("host");
  Client& guest = Add("guest");
  HostRoom(host);
  const Text& error = *guest.connect()->errorText;

  TypeCode(guest, "abc2");
  EXPECT_EQ(guest.connect()->roomCodeInput->text, "ABC2");
  guest.TapNamed("Connect");
  Run(1);
  EXPECT_EQ(error.text, "Room code needs to be 5 characters long!");
  EXPECT_FALSE(guest.net()->InRoom());

  // A second error two seconds later restarts the three seconds.
  RunSeconds(2);
  guest.TapNamed("Connect");
  Run(1);
  RunSeconds(2);
  EXPECT_EQ(error.text, "Room code needs to be 5 characters long!");
  RunSeconds(1.2f);
  EXPECT_EQ(error.text, "");

  // The right length, but no room has it ('0' is never drawn for a code).
  TypeCode(guest, "abc20");
  EXPECT_EQ(guest.connect()->roomCodeInput->text, "ABC20");
  guest.TapNamed("Connect");
  Run(5);
  EXPECT_FALSE(guest.net()->InRoom());
  EXPECT_EQ(error.text, "Failed to connect to game!");
  EXPECT_EQ(guest.menu()->screen(), MenuScreen::Connect);
  RunSeconds(2.5f);
  EXPECT_EQ(error.text, "Failed to connect to game!");
  RunSeconds(0.6f);
  EXPECT_EQ(error.text, "");

  // Back to the start screen, where the room list is still offered.
  guest.TapNamed("ConnectBack");
  Run(1);
  EXPECT_EQ(guest.menu()->screen(), MenuScreen::Start);
  EXPECT_TRUE(guest.menu()->roomListButton->shown());
}

TEST_F(MenuScreensTest, ACodeIsCountedInCharactersAndAJoinRefusedHereFailsAsAnyOther) {
  Client& host = Add("host");
  Client& guest = Add("guest");
  const std::string code = HostRoom(host);
  const Text& error = *guest.connect()->errorText;

  // Five characters in six bytes: the field keeps them all and the length is right.
  TypeCode(guest, "\xc3\xa4" "bc2x");
  EXPECT_EQ(guest.connect()->roomCodeInput->text, "\xc3\xa4" "BC2X");
  guest.TapNamed("Connect");
  Run(5);
  EXPECT_EQ(error.text, "Failed to connect to game!");  // no such room, not the length message

  // A join while another is under way is refused by the client itself, and says so.
  TypeCode(guest, code);
  {
    Engine::Scope scope(*guest.engine);
    ASSERT_TRUE(guest.net()->JoinRoom(code));
    guest.connect()->DisableErrorText();
    guest.connect()->OnConnectButton();
  }
  EXPECT_EQ(error.text, "Failed to connect to game!");
  {
    // The same from the room list, on the start screen.
    Engine::Scope scope(*guest.engine);
    guest.menu()->SetScreen(MenuScreen::Start);
    guest.menu()->roomsManager->joinRoom(code);
  }
  EXPECT_EQ(guest.menu()->messageText->text, "Could not join the room: another join is under way");
  Run(5);
  EXPECT_TRUE(guest.net()->InRoom());  // the first join goes on
  EXPECT_EQ(guest.menu()->messageText->text, "");
}

TEST_F(MenuScreensTest, TheMastersChoicesReachEveryLobby) {
  Client& host = Add("host");
  Client& a = Add("a");
  Client& b = Add("b");
  const std::string code = HostRoom(host);
  JoinByCode(a, code);
  JoinByCode(b, code);
  ASSERT_TRUE(a.net()->InRoom());
  ASSERT_TRUE(b.net()->InRoom());
  const std::vector<std::string> maps = host.engine->resources().List("Maps");
  ASSERT_GE(maps.size(), 2u);

  // One button per map, in the listing's order, named after it.
  ASSERT_TRUE(host.lobby()->gameSettingsButton->shown());
  host.Tap(*host.lobby()->gameSettingsButton);
  Run(1);
  ASSERT_EQ(host.menu()->screen(), MenuScreen::GameSettings);
  const std::vector<GameObject*>& buttons = host.settings()->mapContainer->children();
  ASSERT_EQ(buttons.size(), maps.size());
  for (size_t i = 0; i < maps.size(); ++i) {
    EXPECT_EQ(buttons[i]->GetComponentInChildren<Text>()->text, maps[i]);
  }
  // The screen says what the room plays now, and marks those choices.
  auto tinted = [&](const std::string& name) {
    return host.engine->Find(name)->GetComponent<Button>()->color == kMenuChosen;
  };
  const Text& now = *host.settings()->currentText;
  EXPECT_EQ(now.text, "Now: First to 5 kills on " + maps.front());
  EXPECT_EQ(buttons.front()->GetComponent<Button>()->color, kMenuChosen);
  EXPECT_NE(buttons.back()->GetComponent<Button>()->color, kMenuChosen);
  EXPECT_TRUE(tinted("Kills5"));
  EXPECT_FALSE(tinted("Kills3"));

  // A map alone: the mode stays as it was.
  host.Tap(*buttons.back()->GetComponent<Button>());
  Run(3);
  EXPECT_EQ(host.menu()->screen(), MenuScreen::Lobby);
  for (Client* c : {&host, &a, &b}) {
    EXPECT_EQ(c->PropText("map"), maps.back());
    EXPECT_EQ(c->PropInt("gamemode"), 0);
    EXPECT_EQ(c->PropInt("gamemodeprop"), 5);
    EXPECT_EQ(c->lobby()->gameSettingsText->text, "First to 5 kills\nMap: " + maps.back());
  }

  // A time mode: the map stays as it was.
  host.Tap(*host.lobby()->gameSettingsButton);
  Run(1);
  EXPECT_EQ(now.text, "Now: First to 5 kills on " + maps.back());
  EXPECT_NE(buttons.front()->GetComponent<Button>()->color, kMenuChosen);
  EXPECT_EQ(buttons.back()->GetComponent<Button>()->color, kMenuChosen);
  host.TapNamed("Time120");
  Run(3);
  EXPECT_EQ(host.menu()->screen(), MenuScreen::Lobby);
  for (Client* c : {&host, &a, &b}) {
    EXPECT_EQ(c->PropText("map"), maps.back());
    EXPECT_EQ(c->PropInt("gamemode"), 1);
    EXPECT_EQ(c->PropInt("gamemodeprop"), 120);
    EXPECT_EQ(c->lobby()->gameSettingsText->text, "Most kills in 2 mins\nMap: " + maps.back());
  }

  // And back to a kills mode.
  host.Tap(*host.lobby()->gameSettingsButton);
  Run(1);
  EXPECT_EQ(now.text, "Now: Most kills in 2 mins on " + maps.back());
  EXPECT_TRUE(tinted("Time120"));
  EXPECT_FALSE(tinted("Kills5"));
  host.TapNamed("Kills10");
  Run(3);
  for (Client* c : {&host, &a, &b}) {
    EXPECT_EQ(c->PropInt("gamemode"), 0);
    EXPECT_EQ(c->PropInt("gamemodeprop"), 10);
    EXPECT_EQ(c->lobby()->gameSettingsText->text, "First to 10 kills\nMap: " + maps.back());
  }
}

TEST_F(MenuScreensTest, OnlyTheMasterIsOfferedTheGameSettings) {
  Client& host = Add("host");
  Client& guest = Add("guest");
  const std::string code = HostRoom(host);
  JoinByCode(guest, code);
  ASSERT_TRUE(guest.net()->InRoom());
  EXPECT_FALSE(guest.lobby()->gameSettingsButton->shown());
  // A tap where the master's button sits changes nothing.
  guest.engine->ui().Tap(host.lobby()->gameSettingsButton->screenRect().center());
  Run(2);
  EXPECT_EQ(guest.menu()->screen(), MenuScreen::Lobby);
  EXPECT_FALSE(guest.menu()->gameSettingsScreenObj->activeSelf());

  // Once the master has left, the new master is offered it.
  host.TapNamed("Leave");
  Run(5);
  ASSERT_TRUE(guest.net()->IsMasterClient());
  EXPECT_TRUE(guest.lobby()->gameSettingsButton->shown());
  guest.Tap(*guest.lobby()->gameSettingsButton);
  Run(1);
  EXPECT_EQ(guest.menu()->screen(), MenuScreen::GameSettings);
}

}  // namespace
}  // namespace rumble
