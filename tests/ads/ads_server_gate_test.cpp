// The gate end to end on a headless client: banners and a rewarded video from the real ad
// server in the backend, the video decoded frame by frame and played in the overlay, the
// reward claimed from the server, and only then the room.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/menu_fixture.h"
#include "ads/ads_manager.h"
#include "online/users_manager.h"
#include "protocol/reward_token.h"
#include "app/game_ads.h"
#include "app/game_client.h"
#include "online/local_backend.h"
#include "platform/config/config.h"
#include "memory_hub/memory_hub.h"
#include "menu/menu_ui.h"
#include "platform/ads/http_ads.h"
#include "platform/ads/video_player.h"
#include "platform/core/engine.h"
#include "platform/net/network.h"
#include "platform/ui/widgets.h"
#include "base/text.h"
#include "platform/net/enet_transport.h"
#include "tests/support/child_process.h"
#include "tests/support/online_fixture.h"
#include "tests/support/temp_dir.h"

namespace rumble {
namespace {

using test::MenuClient;

// The shipped house creatives with a watch time of one second, so the test waits little.
std::string ShortInventory(const std::filesystem::path& dir) {
  const std::filesystem::path shipped = std::filesystem::path(RUMBLE_ASSETS_DIR) / "Ads";
  std::filesystem::copy_file(shipped / "banner_1.png", dir / "banner_1.png");
  std::filesystem::copy_file(shipped / "rewarded_arena.webm", dir / "rewarded_arena.webm");
  std::ofstream(dir / "inventory.json") << R"({
    "banners": [{"id": "b", "image": "banner_1.png", "width": 320, "height": 50}],
    "rewarded": [{"id": "v", "video": "rewarded_arena.webm", "seconds": 1, "rewardAmount": 1, "rewardType": "game"}]})";
  return dir.string();
}

class AdsServerGateTest : public test::MenuTest {
 protected:
  AdsServerGateTest() : MenuTest(90) {}

  MenuClient& AddClient() {
    ads::AdServerOptions options;
    options.url = adServer.url();
    options.credential = adServer.endpoint().credential;
    auto service = std::make_unique<ads::HttpAdService>(options);
    service->SetUnits({"video-unit", "banner-unit"});
    return Add("host", std::move(service));
  }
  // Steps until `done` holds, at most `seconds` of real time (the server's clock is real).
  template <class F> bool RunUntil(F done, double seconds = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      Run(1);
    }
    return true;
  }

  // A client of the backend and ad server at adServer, with the game's own advertising for
  // `settings`.
  MenuClient& AddPlayer(const std::string& name, const config::Config& settings = {}) {
    clients.push_back(std::make_unique<MenuClient>(hub, name, 200 + clients.size(), adServer.endpoint()));
    MenuClient& c = *clients.back();
    Engine::Scope scope(*c.engine);
    EXPECT_TRUE(app::UseConfiguredAds(*c.engine, settings));
    return c;
  }
  // Registers `name` on the account screen, which logs it in.
  void Register(MenuClient& c, const std::string& name) {
    ASSERT_TRUE(RunUntil([&] { return c.menu() != nullptr; }));
    c.TapNamed("Register");
    Run(1);
    for (auto [field, text] : {std::pair{"Username", name}, std::pair{"Password", "pw of " + name},
                               std::pair{"PasswordConfirm", "pw of " + name}}) {
      c.engine->Find(field)->GetComponent<InputField>()->SetText(text);
    }
    c.TapNamed("Confirm");
    Run(1);
    ASSERT_EQ(UsersManager::Myname(*c.engine), name);
  }

  test::TempDir adsDir{"rr-ads"};
  test::LiveBackend adServer{ShortInventory(adsDir.path())};
};

TEST_F(AdsServerGateTest, BannersShowAndTheRewardedVideoLeadsToARoom) {
  MenuClient& c = AddClient();
  ASSERT_TRUE(RunUntil([&] {
    int loaded = 0;
    for (Widget* w : c.engine->ui().ShownWidgets()) {
      auto* p = dynamic_cast<PixelImage*>(w);
      loaded += p && p->gameObject().name() == "AdBanner" && p->pixels && p->pixels->width == 320;
    }
    return loaded == 5 && c.menu() && c.menu()->createGameButton->clickable;
  })) << "five banners from the server";

  c.Tap(*c.menu()->createGameButton);
  ASSERT_TRUE(RunUntil([&] { return c.engine->Find("RewardedVideo") != nullptr; })) << "the video plays";
  auto* player = c.engine->Find("RewardedVideo")->GetComponent<ads::VideoPlayer>();
  Run(30);
  EXPECT_GT(player->framesShown(), 10);
  EXPECT_FALSE(c.net()->InRoom()) << "no room before the reward";
  ASSERT_TRUE(RunUntil([&] { return c.net()->InRoom(); })) << "the reward opens the room";
  EXPECT_TRUE(c.engine->log().Contains("HandleRewardedAdRewarded event received for 1 game"));
  EXPECT_EQ(c.menu()->screen(), MenuScreen::Lobby);
  ASSERT_TRUE(RunUntil([&] { return c.engine->log().Contains("HandleRewardedAdClosed event received"); }));
  EXPECT_EQ(c.engine->Find("RewardedVideo"), nullptr);
  EXPECT_EQ(c.engine->Find("PleaseWatchVideo"), nullptr);
}

TEST_F(AdsServerGateTest, ClosingBeforeTheCountdownEndsGivesNothing) {
  MenuClient& c = AddClient();
  ASSERT_TRUE(RunUntil([&] { return c.menu() && c.menu()->createGameButton->clickable; }));
  c.Tap(*c.menu()->createGameButton);
  ASSERT_TRUE(RunUntil([&] { return c.engine->Find("RewardedVideoClose") != nullptr; }));
  Run(5);  // a tenth of a second into the one-second count-down
  c.TapNamed("RewardedVideoClose");
  ASSERT_TRUE(RunUntil([&] { return c.engine->log().Contains("HandleRewardedAdClosed event received"); }));
  Run(120);
  EXPECT_FALSE(c.engine->log().Contains("HandleRewardedAdRewarded"));
  EXPECT_FALSE(c.net()->InRoom());
  EXPECT_EQ(c.menu()->screen(), MenuScreen::Start);
  EXPECT_EQ(c.engine->Find("PleaseWatchVideo"), nullptr);
}

TEST_F(AdsServerGateTest, NoFillHidesTheOverlayAndDoesNothing) {
  ads::AdServerOptions options;
  options.url = adServer.url();
  options.credential = adServer.endpoint().credential;
  auto service = std::make_unique<ads::HttpAdService>(options);
  service->SetUnits({"", "banner-unit"});  // the server serves no video without a unit
  MenuClient& c = Add("host", std::move(service));
  ASSERT_TRUE(RunUntil([&] { return c.menu() && c.menu()->createGameButton->clickable; }));
  c.Tap(*c.menu()->createGameButton);
  ASSERT_TRUE(RunUntil([&] { return c.engine->log().Contains("HandleRewardedAdFailedToLoad event received with message: "); }));
  EXPECT_EQ(c.engine->Find("PleaseWatchVideo"), nullptr);
  EXPECT_FALSE(c.net()->InRoom());
}

// The game names its player to the ad server by the session of its login: the token of the
// reward names a logged-in player, and nobody in particular for a client that only has a name
// (as a refused saved login leaves it), whose video still leads to a room.
TEST_F(AdsServerGateTest, TheRewardNamesOnlyAPlayerWhoseLoginTheServerConfirms) {
  const auto key = reward::DecodePublicKey(adServer.adsPublicKey());
  ASSERT_TRUE(key.has_value());
  MenuClient& ann = AddPlayer("ann");
  MenuClient& bo = AddPlayer("bo");
  Register(ann, "ann");
  UsersManager::Myname(*bo.engine) = "bo";

  std::map<MenuClient*, std::string> tokens;
  for (MenuClient* c : {&ann, &bo}) {
    ASSERT_TRUE(RunUntil([&] { return c->menu()->createGameButton->clickable; }));
    c->Tap(*c->menu()->createGameButton);
    auto* gate = c->engine->Find("AdsManager")->GetComponent<AdsManager>();
    ASSERT_TRUE(RunUntil([&] { return gate->rewardedAd != nullptr; }));
    gate->rewardedAd->OnUserEarnedReward.Subscribe([&tokens, c](const ads::Reward& r) { tokens[c] = r.token; });
  }
  ASSERT_TRUE(RunUntil([&] { return ann.net()->InRoom() && bo.net()->InRoom(); })) << "both rewards open a room";
  for (auto [c, user] : {std::pair{&ann, "ann"}, std::pair{&bo, ""}}) {
    const auto claim = reward::Verify(tokens[c], *key);
    ASSERT_TRUE(claim.has_value()) << c->net()->NickName();
    EXPECT_EQ(claim->user, user);
  }
}

// A session is the backend's secret: an ad server at another address (`adsUrl`) is asked for
// videos for nobody in particular, even while a player is logged in.
TEST_F(AdsServerGateTest, AnotherAdServerIsNeverToldTheSession) {
  httplib::Server other;
  std::mutex mutex;
  std::vector<std::string> asked;
  other.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    asked.push_back(req.target);
    res.status = 404;
  });
  const int port = other.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { other.listen_after_bind(); });
  for (int i = 0; i < 5000 && !other.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  config::Config settings;
  settings.adsUrl = "http://127.0.0.1:" + std::to_string(port);
  MenuClient& ann = AddPlayer("ann", settings);
  Register(ann, "ann");
  ASSERT_TRUE(RunUntil([&] { return ann.menu()->createGameButton->clickable; }));
  ann.Tap(*ann.menu()->createGameButton);
  const bool failed = RunUntil([&] { return ann.engine->log().Contains("HandleRewardedAdFailedToLoad"); });
  other.stop();
  serving.join();
  ASSERT_TRUE(failed) << "the other server has no video";
  std::lock_guard lock(mutex);
  const auto rewarded = std::find_if(asked.begin(), asked.end(),
                                     [](const std::string& t) { return t.starts_with("/ads/rewarded?"); });
  ASSERT_NE(rewarded, asked.end());
  for (const std::string& target : asked) {
    EXPECT_EQ(target.find("session"), std::string::npos) << target;
    EXPECT_EQ(target.find("user="), std::string::npos) << target;
  }
}

TEST(LocalModeAdsTest, TheLocalBackendServesTheHouseBannersUnlessAdsAreOff) {
  for (const bool off : {false, true}) {
    SCOPED_TRACE(off ? "ads off" : "ads on");
    test::TempDir profile{"rr-local-ads"};
    net::MemoryHub hub;
    app::GameClientOptions o;
    o.profileDir = profile.str();
    o.transport = hub.CreateClient();
    auto engine = app::MakeGameClient(std::move(o));
    Engine::Scope scope(*engine);
    config::Config settings;
    if (off) settings.ads = "off";
    ASSERT_TRUE(UseConfiguredOrLocalBackend(*engine, settings));
    EXPECT_EQ(app::UseConfiguredAds(*engine, settings), !off);
    EXPECT_EQ(ads::AdService::Of(*engine) == nullptr, off);
    int pictures = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(off ? 1 : 20);
    while (pictures < 5 && std::chrono::steady_clock::now() < until) {
      engine->Step(0.02f);
      pictures = 0;
      for (Widget* w : engine->ui().ShownWidgets()) {
        if (auto* p = dynamic_cast<PixelImage*>(w)) pictures += p->pixels != nullptr;
      }
    }
    EXPECT_EQ(pictures, off ? 0 : 5);
  }
}

// A room server started with --reward-key, as an installation runs it: a join from the room
// list that the server refuses for want of a reward plays the video, and the join goes through
// with the token it earned.
TEST_F(AdsServerGateTest, AJoinFromTheRoomListPlaysTheVideoWhereTheRoomServerWantsAReward) {
  std::ofstream(adsDir.path() / "reward.pub") << adServer.adsPublicKey() << "\n";
  test::ChildProcess server(RUMBLE_SERVER_PROGRAM,
                            {"--bind", "127.0.0.1", "--port", "0", "--threads", "1", "--reward-key",
                             (adsDir.path() / "reward.pub").string()},
                            adsDir.path() / "server.log");
  ASSERT_TRUE(server.WaitForLog("listening on 127.0.0.1:")) << server.Log();
  const std::string log = server.Log();
  const size_t at = log.find("listening on 127.0.0.1:") + std::string("listening on 127.0.0.1:").size();
  const auto port = text::ParseInteger<uint16_t>(log.substr(at, log.find_first_not_of("0123456789", at) - at));
  ASSERT_TRUE(port.has_value()) << log;
  auto player = [&](const std::string& name) -> MenuClient& {
    ads::AdServerOptions options;
    options.url = adServer.url();
    options.credential = adServer.endpoint().credential;
    auto service = std::make_unique<ads::HttpAdService>(options);
    service->SetUnits({"video-unit", "banner-unit"});
    net::EnetClientOptions link;
    link.host = "127.0.0.1";
    link.port = *port;
    clients.push_back(std::make_unique<MenuClient>(std::make_unique<net::EnetClientTransport>(link), name,
                                                   300 + clients.size(), backend.endpoint(), std::move(service)));
    return *clients.back();
  };
  MenuClient& host = player("host");
  MenuClient& guest = player("guest");
  ASSERT_TRUE(RunUntil([&] {
    return host.menu() && host.menu()->createGameButton->clickable && guest.menu() && guest.menu()->roomListButton;
  }));
  host.Tap(*host.menu()->createGameButton);
  ASSERT_TRUE(RunUntil([&] { return host.net()->InRoom(); }, 30)) << "the host's video opens the room";

  guest.Tap(*guest.menu()->roomListButton);
  GameObject* list = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    list = guest.engine->Find("RoomsList");
    return list && list->children().size() == 1;
  }));
  guest.Tap(*list->children()[0]->children()[1]->GetComponent<Button>());
  ASSERT_TRUE(RunUntil([&] { return guest.engine->Find("RewardedVideo") != nullptr; }, 30))
      << "the server's refusal plays the video";
  EXPECT_FALSE(guest.net()->InRoom());
  ASSERT_TRUE(RunUntil([&] { return guest.net()->InRoom(); }, 30)) << "the reward's token lets the join in";
  EXPECT_EQ(guest.net()->Room().name, host.net()->Room().name);
  EXPECT_EQ(guest.menu()->screen(), MenuScreen::Lobby);
  EXPECT_EQ(guest.menu()->messageText->text, "");
  ASSERT_TRUE(RunUntil([&] { return host.net()->Room().MemberCount() == 2; }));
  clients.clear();  // the clients leave before their server stops
  EXPECT_EQ(server.Stop(), 0) << server.Log();
}

}  // namespace
}  // namespace rumble
