// A step of the menus that fails (a refused room, the room server's link lost at any moment)
// ends on a usable start screen whose line says what happened.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "menu/menu_ui.h"
#include "platform/ads/scripted_ads.h"
#include "platform/core/engine.h"
#include "platform/net/network.h"
#include "platform/ui/widgets.h"
#include "tests/support/menu_fixture.h"

namespace rumble {
namespace {

using test::MenuClient;

server::ServerOptions OneRoomOnly() {
  server::ServerOptions o;
  o.maxRooms = 1;
  return o;
}

class MenuFailuresTest : public test::MenuTest {
 protected:
  MenuFailuresTest() : MenuTest(90, OneRoomOnly()) {}

  // The start screen as a player finds it: shown, offering Create Game (not Lobby), and
  // its line.
  static void ExpectUsableStart(MenuClient& c, const std::string& line) {
    MenuUI& menu = *c.menu();
    EXPECT_EQ(menu.screen(), MenuScreen::Start);
    EXPECT_TRUE(menu.startScreenObj->activeSelf());
    EXPECT_TRUE(menu.createGameButton->shown());
    EXPECT_FALSE(menu.lobbyButton->gameObject().activeSelf());
    EXPECT_EQ(menu.messageText->text, line);
    EXPECT_TRUE(menu.messageText->shown());
  }
  // Runs until the menu has heard that the link is gone (its buttons dim).
  bool RunUntilLinkLost(MenuClient& c) {
    for (int i = 0; i < 6000 && c.menu()->createGameButton->clickable; ++i) Run(1);
    return !c.menu()->createGameButton->clickable;
  }
};

TEST_F(MenuFailuresTest, ARefusedRoomLeavesTheStartScreenWithTheReason) {
  MenuClient& first = Add("first");
  MenuClient& second = Add("second");
  HostRoom(first);  // the room service's only room
  second.Tap(*second.menu()->createGameButton);
  Run(5);
  EXPECT_FALSE(second.net()->InRoom());
  ExpectUsableStart(second, "Could not create the room: The server has no room for more rooms");
  EXPECT_TRUE(second.menu()->createGameButton->clickable);
}

TEST_F(MenuFailuresTest, TheLinkLostWhileTheVideoPlaysLeavesTheStartScreenWithTheReason) {
  auto ads = std::make_unique<ads::ScriptedAdService>();
  ads->script = {ads::VideoOutcome::Held};
  ads::ScriptedAdService& service = *ads;
  MenuClient& c = Add("host", std::move(ads));
  Run(5);
  c.Tap(*c.menu()->createGameButton);
  Run(5);
  ASSERT_EQ(service.videos().size(), 1u);
  hub.Cut(0, 60);
  ASSERT_TRUE(RunUntilLinkLost(c));
  service.Finish(*service.videos().front(), /*rewarded=*/true);
  Run(3);
  EXPECT_FALSE(c.net()->InRoom());
  ExpectUsableStart(c, "Could not create the room: not connected to the room server");
}

TEST_F(MenuFailuresTest, TheLinkLostFromTheLobbyOffersCreateGameAgainAndSaysWhy) {
  MenuClient& c = Add("host");
  HostRoom(c);
  ASSERT_EQ(c.menu()->screen(), MenuScreen::Lobby);
  hub.Cut(0, 45);  // longer than the room keeps the place of a member who went quiet
  ASSERT_TRUE(RunUntilLinkLost(c));
  ExpectUsableStart(c, "The link to the room server was lost: you are out of the room.");
  // The link comes back by itself: the menu is whole and creating works again.
  for (int i = 0; i < 3000 && !c.menu()->createGameButton->clickable; ++i) Run(1);
  EXPECT_TRUE(c.menu()->createGameButton->clickable);
  ExpectUsableStart(c, "The link to the room server was lost: you are out of the room.");
}

}  // namespace
}  // namespace rumble
