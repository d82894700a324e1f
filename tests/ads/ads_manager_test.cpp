// The rewarded-video gate and the banners of the menu, on full game clients with the
// scripted advertising service: what each outcome of a video leads to, and where the
// banners go.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/ads_manager.h"
#include "menu/menu_ui.h"
#include "platform/ads/scripted_ads.h"
#include "platform/core/engine.h"
#include "platform/net/network.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"
#include "tests/support/menu_fixture.h"

namespace rumble {
namespace {

using ads::AdPosition;
using ads::ScriptedAdService;
using ads::VideoOutcome;
using test::MenuClient;

// Adds the advertising half to the menu fixture: clients built around a scripted service, and
// lookups that reach the service, the gate and the overlay through the client's engine at each
// call, so a test keeps no pointers of its own.
class AdsGateTest : public test::MenuTest {
 protected:
  AdsGateTest() : MenuTest(70) {}

  // A client with the scripted service; `units` are the installation's unit ids.
  MenuClient& AddWithAds(const std::string& name, ads::VideoScript script = {}) {
    // The script and unit ids must be set before Add, which takes ownership of the service;
    // afterwards a test reaches it through Ads.
    auto service = std::make_unique<ScriptedAdService>();
    service->script = std::move(script);
    // The order matters: the first id is the one videos carry, the second the one banners carry,
    // as the tests below check.
    service->SetUnits({"video-unit", "banner-unit"});
    MenuClient& c = Add(name, std::move(service));
    Run(5);  // connected: the buttons are clickable
    return c;
  }
  static ScriptedAdService& Ads(MenuClient& c) {
    // Only for clients made by AddWithAds. A client without the scripted service makes the cast
    // yield null, which is dereferenced here.
    return *dynamic_cast<ScriptedAdService*>(ads::AdService::Of(*c.engine));
  }
  static AdsManager& Gate(MenuClient& c) {
    return *c.engine->Find("AdsManager")->GetComponent<AdsManager>();
  }
  static bool OverlayShown(MenuClient& c) { return c.engine->Find("PleaseWatchVideo") != nullptr; }
  static bool Logged(MenuClient& c, const std::string& line) { return c.engine->log().Contains(line); }
};

// One row of the outcome table: which button is pressed, how the scripted video ends, and the
// state the client must be in afterwards.
struct OutcomeCase {
  const char* name;
  const char* button;  // "create" or "join"
  VideoOutcome outcome;
  // Compared as a whole list, so a missing, extra or reordered event fails the row.
  std::vector<std::string> events;
  const char* logLine;
  bool roomCreated;
  MenuScreen screenAfter;
  const char* message;  // the start screen's message line afterwards
};

// GoogleTest calls this to print the parameter, so a failing row is shown by its name instead of
// its raw bytes.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class AdsOutcomeTest : public AdsGateTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(AdsOutcomeTest, LeadsToItsActionOrToNothing) {
  const OutcomeCase& k = GetParam();
  // The message and the reward are the same for each row; the expected log lines quote them, "No
  // fill" for the two failures and "1 coins" for the two rewards.
  MenuClient& c = AddWithAds(k.name, {k.outcome, "No fill", {1, "coins", ""}});
  Button& pressed = std::string(k.button) == "create" ? *c.menu()->createGameButton : *c.menu()->joinGameButton;
  ASSERT_TRUE(pressed.clickable && pressed.shown());
  c.Tap(pressed);
  // A single step stops between the press and the end of the video, the only moment at which the
  // overlay can be checked.
  Run(1);
  // A failed load is reported within the frame of the press.
  if (k.outcome != VideoOutcome::FailedToLoad) {
    EXPECT_TRUE(OverlayShown(c)) << "the overlay shows while the video plays";
  }
  // Holds for the rewarded rows too: the press alone must not open a room.
  EXPECT_FALSE(c.net()->InRoom());
  Run(10);
  EXPECT_EQ(Ads(c).events(), k.events);
  EXPECT_TRUE(Logged(c, k.logLine));
  EXPECT_FALSE(OverlayShown(c));
  EXPECT_EQ(c.net()->InRoom(), k.roomCreated);
  EXPECT_EQ(c.menu()->screen(), k.screenAfter);
  EXPECT_EQ(c.menu()->messageText->text, k.message);
  // JoinRewarded lands here as well, since its reward leads to the connect screen and not to a
  // room.
  if (!k.roomCreated) {
    EXPECT_TRUE(pressed.clickable);  // the player may try again
  }
  // An assertion, because the next line indexes the first video.
  ASSERT_EQ(Ads(c).videos().size(), 1u);
  EXPECT_EQ(Ads(c).videos()[0]->unitId(), "video-unit");
}

// The last argument names each instance after its row, and GoogleTest requires those names to be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Video, AdsOutcomeTest,
    ::testing::Values(
        OutcomeCase{"CreateRewarded", "create", VideoOutcome::Rewarded, {"loaded", "opening", "rewarded", "closed"},
                    "HandleRewardedAdRewarded event received for 1 coins", true, MenuScreen::Lobby, ""},
        OutcomeCase{"JoinRewarded", "join", VideoOutcome::Rewarded, {"loaded", "opening", "rewarded", "closed"},
                    "HandleRewardedAdRewarded event received for 1 coins", false, MenuScreen::Connect, ""},
        OutcomeCase{"ClosedEarly", "create", VideoOutcome::ClosedEarly, {"loaded", "opening", "closed"},
                    "HandleRewardedAdClosed event received", false, MenuScreen::Start, ""},
        OutcomeCase{"FailedToLoad", "create", VideoOutcome::FailedToLoad, {"failedToLoad"},
                    "HandleRewardedAdFailedToLoad event received with message: No fill", false, MenuScreen::Start,
                    "The video could not be played. Please try again."},
        OutcomeCase{"FailedToShow", "join", VideoOutcome::FailedToShow, {"loaded", "failedToShow"},
                    "HandleRewardedAdFailedToShow event received with message: No fill", false,
                    MenuScreen::Start, "The video could not be played. Please try again."}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST_F(AdsGateTest, TheRoomIsCreatedOnlyAfterTheReward) {
  // With Held the video opens and then stays open until the test calls Finish.
  MenuClient& c = AddWithAds("host", {VideoOutcome::Held});
  c.Tap(*c.menu()->createGameButton);
  // Twice the ten steps that suffice for a complete video in the outcome test, so a room opened
  // without the reward would have shown by now.
  Run(20);
  EXPECT_EQ(Ads(c).events(), (std::vector<std::string>{"loaded", "opening"}));
  EXPECT_TRUE(OverlayShown(c));
  EXPECT_FALSE(c.net()->InRoom());
  Ads(c).Finish(*Ads(c).videos()[0], true);
  Run(10);
  EXPECT_TRUE(c.net()->InRoom());
  EXPECT_EQ(c.menu()->screen(), MenuScreen::Lobby);
  EXPECT_FALSE(OverlayShown(c));
  EXPECT_EQ(Gate(c).processType(), "create") << "kept after the award";
}

TEST_F(AdsGateTest, AVideoGivenUpWhileItLoadsChangesNothingAndTheNextPressWorks) {
  MenuClient& c = AddWithAds("host");
  {
    Engine::Scope scope(*c.engine);
    // Calls the gate directly instead of tapping, so that no step runs between the request and the
    // cancel.
    Gate(c).GameReward("create");
    ASSERT_TRUE(OverlayShown(c));
    ASSERT_NE(c.engine->Find("CancelVideo"), nullptr);  // the way out while it loads
    Gate(c).CancelVideo();  // before the service says it has loaded
  }
  Run(10);
  // Cancelling does not stop the load: its event still arrives, but "opening" must not follow.
  EXPECT_EQ(Ads(c).events(), std::vector<std::string>{"loaded"});  // and never shown
  EXPECT_FALSE(OverlayShown(c));
  EXPECT_FALSE(c.net()->InRoom());
  EXPECT_EQ(c.menu()->screen(), MenuScreen::Start);

  c.Tap(*c.menu()->createGameButton);
  Run(10);
  EXPECT_TRUE(c.net()->InRoom());
  // One video was given up and one played; the second press asks for a new one.
  EXPECT_EQ(Ads(c).videos().size(), 2u);
}

TEST_F(AdsGateTest, AnUnknownActionShowsTheVideoAndThenDoesNothing) {
  MenuClient& c = AddWithAds("host");
  Gate(c).GameReward("Create");  // compared exactly, case included
  Run(1);
  EXPECT_TRUE(OverlayShown(c));
  Run(10);
  // The reward is really earned, so the missing room below comes from the unmatched action and not
  // from a failed video.
  EXPECT_EQ(Ads(c).events(), (std::vector<std::string>{"loaded", "opening", "rewarded", "closed"}));
  EXPECT_FALSE(OverlayShown(c));
  EXPECT_FALSE(c.net()->InRoom());
  EXPECT_EQ(c.menu()->screen(), MenuScreen::Start);
  EXPECT_TRUE(c.menu()->startScreenObj->activeSelf());
}

TEST_F(AdsGateTest, WithoutAdvertisingTheGatePassesStraightOn) {
  MenuClient& c = Add("host");  // no service: an installation with ads off
  Run(5);
  c.Tap(*c.menu()->createGameButton);
  Run(5);
  EXPECT_TRUE(c.net()->InRoom());
  EXPECT_EQ(c.engine->Find("AdBanner"), nullptr);
}

TEST_F(AdsGateTest, EachMenuStartRequestsFiveBannersClearOfTheControls) {
  MenuClient& c = AddWithAds("host");
  const std::vector<AdPosition> order = {AdPosition::Bottom, AdPosition::BottomRight, AdPosition::TopRight,
                                         AdPosition::TopLeft, AdPosition::BottomLeft};
  // Lists the banners the service was ever asked for, oldest first, including those of a scene
  // already gone, and checks unit and size on the way.
  auto positions = [&] {
    std::vector<AdPosition> out;
    for (const auto& b : Ads(c).banners()) {
      EXPECT_EQ(b->unitId(), "banner-unit");
      EXPECT_EQ(b->size().width, 320);
      EXPECT_EQ(b->size().height, 50);
      out.push_back(b->position());
    }
    return out;
  };
  EXPECT_EQ(positions(), order);
  EXPECT_EQ(Ads(c).initializeCalls(), 1);

  // Every banner is on screen, and none covers a control of any screen or list.
  std::vector<ScreenRect> bannerRects;
  // Measured once, on the start screen; the later screens and lists are compared with these same
  // rectangles.
  for (Widget* w : c.engine->ui().ShownWidgets()) {
    if (w->gameObject().name() == "AdBanner") bannerRects.push_back(w->screenRect());
  }
  // With no rectangles collected, the overlap checks below would pass without testing anything.
  ASSERT_EQ(bannerRects.size(), 5u);
  // Strict comparisons let edges touch: a banner spanning x 0 to 320 does not overlap a button
  // starting at 320, because 320 < 320 is false.
  auto overlaps = [](const ScreenRect& a, const ScreenRect& b) {
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
  };
  auto checkControls = [&](const char* screen) {
    SCOPED_TRACE(screen);
    for (Widget* w : c.engine->ui().ShownWidgets()) {
      // Only widgets that take input count; a banner may lie over plain text or pictures.
      if (!dynamic_cast<Button*>(w) && !dynamic_cast<InputField*>(w) && !dynamic_cast<Slider*>(w)) continue;
      for (const ScreenRect& banner : bannerRects) {
        EXPECT_FALSE(overlaps(w->screenRect(), banner)) << w->gameObject().name();
      }
    }
  };
  checkControls("start");
  // These lists are switched on by hand, without SetScreen, and off again so that each is checked
  // without the others.
  for (const char* list : {"PlayerListScreen", "RoomsListScreen", "RegistrationScreen"}) {
    for (auto& holder : c.engine->objects()) {
      if (holder->name() == list) holder->SetActive(true);
    }
    checkControls(list);
    for (auto& holder : c.engine->objects()) {
      if (holder->name() == list) holder->SetActive(false);
    }
  }
  for (MenuScreen s : {MenuScreen::Lobby, MenuScreen::Connect, MenuScreen::Settings, MenuScreen::GameSettings}) {
    c.menu()->SetScreen(s);
    checkControls("screen");
  }

  // The next start of the menu scene asks for five more, in the same order; a banner asked
  // for just before the scene went shows nowhere when its creative arrives.
  Gate(c).RequestBanner();
  c.engine->LoadScene("Menu");
  Run(3);
  int shown = 0;
  for (Widget* w : c.engine->ui().ShownWidgets()) shown += w->gameObject().name() == "AdBanner";
  // Neither the first five nor the late one may remain, which would give more than five.
  EXPECT_EQ(shown, 5);
  std::vector<AdPosition> twice = order;
  // The service still records the request that never showed, so the full list is 5 + 1 + 5 = 11
  // positions, with Top in the middle.
  twice.push_back(AdPosition::Top);
  twice.insert(twice.end(), order.begin(), order.end());
  EXPECT_EQ(positions(), twice);
}

}  // namespace
}  // namespace rumble
