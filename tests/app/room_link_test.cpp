// A shared room link: the menu joins the linked room through the join gate, and a link that
// cannot be followed ends on a usable start screen whose line says why.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/room_link.h"
#include "menu/menu_ui.h"
#include "platform/ads/scripted_ads.h"
#include "platform/core/engine.h"
#include "platform/net/network.h"
#include "platform/ui/widgets.h"
#include "tests/support/menu_fixture.h"

namespace rumble {
namespace {

using app::RoomLink;
using test::MenuClient;

class RoomLinkTest : public test::MenuTest {
 protected:
  RoomLinkTest() : MenuTest(140) {}

  // A client whose menu follows a link to `code` from its first frame, as the page's does.
  MenuClient& AddFollowing(const std::string& name, const std::string& code,
                           std::unique_ptr<ads::AdService> ads = nullptr) {
    MenuClient& c = Add(name, std::move(ads));
    c.engine->Step(kFrame);  // the menu scene loads
    Engine::Scope scope(*c.engine);
    link = app::FollowRoomLink(*c.engine, code);
    EXPECT_NE(link, nullptr);
    return c;
  }
  // Steps everyone until the link is followed or given up (a bounded wait).
  void RunUntilDone() {
    ASSERT_NE(link, nullptr);
    for (int i = 0; i < 1500 && link->stage() != RoomLink::Stage::Done; ++i) Run(1);
    Run(2);
  }

  RoomLink* link = nullptr;
};

TEST_F(RoomLinkTest, ALinkJoinsItsRoomWhateverTheCaseOfItsCode) {
  MenuClient& host = Add("host");
  const std::string code = HostRoom(host);
  std::string lower = code;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  MenuClient& guest = AddFollowing("guest", lower);
  RunUntilDone();
  ASSERT_TRUE(guest.net()->InRoom());
  EXPECT_EQ(guest.net()->Room().name, code);
  EXPECT_EQ(guest.menu()->screen(), MenuScreen::Lobby);
  EXPECT_EQ(link->stage(), RoomLink::Stage::Done);
  EXPECT_EQ(host.net()->Room().MemberCount(), 2);
}

TEST_F(RoomLinkTest, ALinkThatCannotBeFollowedEndsOnTheStartScreenWithWhy) {
  MenuClient& guest = Add("guest");
  Run(1);  // the menu scene loads
  const struct {
    std::string code, line;
    bool reasonFollows = false;  // the room service's reason comes after the line
  } cases[] = {
      {"ZZZZZ", "Could not join the room ZZZZZ of the link: ", true},  // no such room
      {"AB1", RoomLink::NotACodeLine("AB1", 5)},
      {"ABCDEF", RoomLink::NotACodeLine("ABCDEF", 5)},
      {"AB-CD", RoomLink::NotACodeLine("AB-CD", 5)},
      {"AB\nC\x01", RoomLink::NotACodeLine("AB C ", 5)},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", RoomLink::NotACodeLine("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 5)},
      {"AB\xff\xfe", RoomLink::NotACodeLine("?", 5)},
      {std::string(40, 'X'), RoomLink::NotACodeLine("XXXXXXXXXXXX...", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // One menu follows each link in turn, from the start screen the last one left.
    {
      Engine::Scope scope(*guest.engine);
      link = app::FollowRoomLink(*guest.engine, c.code);
    }
    RunUntilDone();
    EXPECT_EQ(link->stage(), RoomLink::Stage::Done);
    EXPECT_FALSE(guest.net()->InRoom());
    EXPECT_EQ(guest.menu()->screen(), MenuScreen::Start);
    EXPECT_TRUE(guest.menu()->createGameButton->shown());
    const std::string& shown = guest.menu()->messageText->text;
    if (c.reasonFollows) {
      EXPECT_EQ(shown.rfind(c.line, 0), 0u) << shown;
      EXPECT_GT(shown.size(), c.line.size());
    } else {
      EXPECT_EQ(shown, c.line);
    }
  }
}

TEST_F(RoomLinkTest, TheLinkGoesThroughTheVideoGateAndACancelDropsIt) {
  MenuClient& host = Add("host");
  const std::string code = HostRoom(host);

  auto held = std::make_unique<ads::ScriptedAdService>();
  held->script = {ads::VideoOutcome::Held};
  ads::ScriptedAdService& service = *held;
  MenuClient& watcher = AddFollowing("watcher", code, std::move(held));
  for (int i = 0; i < 1500 && service.videos().empty(); ++i) Run(1);
  ASSERT_EQ(service.videos().size(), 1u);
  EXPECT_FALSE(watcher.net()->InRoom());  // not before the reward
  service.Finish(*service.videos().front(), /*rewarded=*/true);
  RunUntilDone();
  EXPECT_TRUE(watcher.net()->InRoom());

  auto cancelled = std::make_unique<ads::ScriptedAdService>();
  cancelled->script = {ads::VideoOutcome::ClosedEarly};
  MenuClient& quitter = AddFollowing("quitter", code, std::move(cancelled));
  RunUntilDone();
  EXPECT_EQ(link->stage(), RoomLink::Stage::Done);
  EXPECT_FALSE(quitter.net()->InRoom());
  EXPECT_EQ(quitter.menu()->screen(), MenuScreen::Start);
}

}  // namespace
}  // namespace rumble
