// Installation settings from a TOML file and the environment.
#include "platform/config/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/temp_dir.h"

namespace rumble::config {
namespace {

using namespace std::chrono_literals;

// Both sources of settings are under the test's control: the file lives in a temporary folder and
// the environment is a plain map, so variables of the machine running the tests cannot leak in
// through the reader.
class ConfigTest : public ::testing::Test {
 protected:
  // Each call overwrites the same file, so only the latest text counts. The stream is a temporary
  // that closes at the end of its statement, which puts the text on disk before the path is handed
  // to LoadConfig.
  std::string Write(const std::string& text) {
    const auto path = dir_.path() / "rumble.toml";
    std::ofstream(path) << text;
    return path.string();
  }

  // The reader looks in env_ when it is called, not when it is made, and it holds a pointer to the
  // fixture, so it must not outlive the test. It returns nullopt for an unset name and an empty
  // string for one set to nothing; the loader treats these two differently.
  EnvReader Env() const {
    return [this](const std::string& name) -> std::optional<std::string> {
      const auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
  }

  test::TempDir dir_{"rumble-config"};
  std::map<std::string, std::string> env_;
};

TEST_F(ConfigTest, ReadsEverySettingFromTheFile) {
  // Two values change on the way in: the url loses its trailing slash, and the timeout goes from
  // 2.5 seconds to 2500 ms.
  const auto load = LoadConfig(Write(R"(
url = "https://backend.example/rumble/"
backendCredential = "game:secret"
httpTimeout = 2.5
server = "rooms.example:7777"
videoID = "video-unit"
BannerID = "banner-unit"
)"),
                               Env());
  EXPECT_TRUE(load.problems.empty());
  EXPECT_EQ(load.config.url, "https://backend.example/rumble");  // joined with "/path"
  EXPECT_EQ(load.config.backendCredential, "game:secret");
  EXPECT_EQ(load.config.httpTimeout, 2500ms);
  EXPECT_EQ(load.config.server, "rooms.example:7777");
  EXPECT_EQ(load.config.videoID, "video-unit");
  EXPECT_EQ(load.config.BannerID, "banner-unit");
}

TEST_F(ConfigTest, TheEnvironmentOverridesTheFile) {
  // All six settings are given in both places with different values, so each check below shows
  // which source won. The timeout arrives as text here and as a number in the file.
  env_ = {{"RUMBLE_BACKEND_URL", "http://127.0.0.1:8080"},
          {"RUMBLE_BACKEND_CREDENTIAL", "env:cred"},
          {"RUMBLE_SERVER", "127.0.0.1:7000"},
          {"RUMBLE_HTTP_TIMEOUT", "4"},
          {"RUMBLE_VIDEO_ID", "v2"},
          {"RUMBLE_BANNER_ID", "b2"}};
  const auto load = LoadConfig(
      Write("url = \"http://file\"\nbackendCredential = \"file:cred\"\nhttpTimeout = 1\n"
            "server = \"file:1\"\nvideoID = \"v1\"\nBannerID = \"b1\"\n"),
      Env());
  EXPECT_TRUE(load.problems.empty());
  EXPECT_EQ(load.config.url, "http://127.0.0.1:8080");
  EXPECT_EQ(load.config.backendCredential, "env:cred");
  EXPECT_EQ(load.config.server, "127.0.0.1:7000");
  EXPECT_EQ(load.config.httpTimeout, 4000ms);
  EXPECT_EQ(load.config.videoID, "v2");
  EXPECT_EQ(load.config.BannerID, "b2");
}

TEST_F(ConfigTest, MissingSettingsAreEmptyMeaningLocalMode) {
  // No path, a path to nothing and an empty file are all normal ways to have no settings, so none
  // of them is reported as a problem.
  for (const std::string& path : {std::string(), (dir_.path() / "absent.toml").string(), Write("")}) {
    const auto load = LoadConfig(path, Env());
    EXPECT_TRUE(load.problems.empty()) << path;
    EXPECT_EQ(load.config.url, "");
    EXPECT_EQ(load.config.backendCredential, "");
    EXPECT_EQ(load.config.server, "");
    EXPECT_EQ(load.config.videoID, "");
    EXPECT_EQ(load.config.BannerID, "");
    EXPECT_EQ(load.config.httpTimeout, Config::kDefaultHttpTimeout);
  }
  // A variable that is set, even to nothing, still wins over the file.
  env_ = {{"RUMBLE_BACKEND_URL", ""}};
  EXPECT_EQ(LoadConfig(Write("url = \"http://file\""), Env()).config.url, "");
}

TEST_F(ConfigTest, UnusableValuesAreReportedAndTheRestStillLoads) {
  // Three values are unusable: the number given as url, the negative timeout in the file and the
  // word given as timeout in the environment. With both timeouts refused, the default stays.
  env_ = {{"RUMBLE_HTTP_TIMEOUT", "soon"}};
  const auto load = LoadConfig(
      Write("url = 42\nserver = \"127.0.0.1:7777\"\nhttpTimeout = -1\nvideoID = \"v\"\n"), Env());
  EXPECT_EQ(load.problems.size(), 3u);
  EXPECT_EQ(load.config.url, "");
  EXPECT_EQ(load.config.server, "127.0.0.1:7777");
  EXPECT_EQ(load.config.videoID, "v");
  EXPECT_EQ(load.config.httpTimeout, Config::kDefaultHttpTimeout);
}

TEST_F(ConfigTest, AddressesMustHaveTheirShape) {
  struct Case {
    const char* url;
    const char* server;
    bool urlKept;
    bool serverKept;
  };
  // A url needs http or https. A server needs a host and a port from 1 to 65535, so 0 and 65536
  // are the values just outside. An IPv6 host must be in brackets, because in "::1:7777" the port
  // cannot be told from the address.
  const Case cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:7777", true, true},
      {"https://backend.example", "[::1]:7777", true, true},
      {"backend.example", "rooms.example", false, false},
      {"ftp://backend.example", "rooms.example:0", false, false},
      {"http://x", "rooms.example:65536", true, false},
      {"http://x", "::1:7777", true, false},
      {"http://x", ":7777", true, false},
  };
  for (const auto& c : cases) {
    env_ = {{"RUMBLE_BACKEND_URL", c.url}, {"RUMBLE_SERVER", c.server}};
    // The empty path leaves the environment as the only source.
    const auto load = LoadConfig("", Env());
    EXPECT_EQ(load.config.url, c.urlKept ? c.url : "") << c.url;
    EXPECT_EQ(load.config.server, c.serverKept ? c.server : "") << c.server;
    // One problem for each refused address: the "ftp" row loses both and expects 2, the row with
    // port 65536 loses only the server and expects 1.
    EXPECT_EQ(load.problems.size(), size_t{!c.urlKept} + size_t{!c.serverKept}) << c.url;
  }
  // A credential must contain a colon. The report may say that it is wrong but must not repeat the
  // value, since problems are text meant to be shown.
  env_ = {{"RUMBLE_BACKEND_CREDENTIAL", "no-colon-secret"}};
  const auto load = LoadConfig("", Env());
  ASSERT_EQ(load.problems.size(), 1u);
  EXPECT_EQ(load.problems[0].find("no-colon-secret"), std::string::npos);
}

TEST_F(ConfigTest, AdvertisingIsOnUnlessTurnedOffAndItsAddressHasItsShape) {
  struct Case {
    const char* ads;         // nullptr: not set
    const char* adsUrl;
    bool off;
    const char* urlKept;
    size_t problems;
  };
  // A refused value is not the same as "off": the last row reports one problem and still leaves
  // advertising on. The ads address loses its trailing slash as the backend url does.
  const Case cases[] = {
      {nullptr, nullptr, false, "", 0},
      {"off", "http://ads.example/", true, "http://ads.example", 0},
      {"on", "ads.example", false, "", 1},
      {"OFF", nullptr, false, "", 1},  // compared exactly: an unknown value keeps ads on
  };
  for (const auto& c : cases) {
    env_.clear();
    // A null pointer leaves the variable out of the map altogether, which is not the same as
    // setting it to an empty string.
    if (c.ads) env_["RUMBLE_ADS"] = c.ads;
    if (c.adsUrl) env_["RUMBLE_ADS_URL"] = c.adsUrl;
    // The file says "on" each time, so the "off" row also shows the environment winning over it.
    const auto load = LoadConfig(Write("ads = \"on\"\n"), Env());
    EXPECT_EQ(load.config.adsOff(), c.off) << (c.ads ? c.ads : "unset");
    EXPECT_EQ(load.config.adsUrl, c.urlKept);
    EXPECT_EQ(load.problems.size(), c.problems);
  }
}

TEST_F(ConfigTest, ABrokenFileIsIgnoredWithoutQuotingIt) {
  // The credential's quote is never closed, which is a syntax error in TOML, so nothing from the
  // file is used. The report has to name the line without copying its text, because that text is
  // the secret.
  const auto load =
      LoadConfig(Write("backendCredential = \"game:do-not-print\nurl = \"x\"\n"), Env());
  ASSERT_EQ(load.problems.size(), 1u);
  EXPECT_NE(load.problems[0].find("line"), std::string::npos) << load.problems[0];
  EXPECT_EQ(load.problems[0].find("do-not-print"), std::string::npos) << load.problems[0];
  EXPECT_EQ(load.config.backendCredential, "");
}

TEST_F(ConfigTest, AFolderInPlaceOfTheFileIsReported) {
  // The folder takes the very name that Write uses, so this test cannot call Write as well.
  const auto folder = dir_.path() / "rumble.toml";
  std::filesystem::create_directories(folder);
  const auto load = LoadConfig(folder.string(), Env());
  ASSERT_EQ(load.problems.size(), 1u);
  EXPECT_NE(load.problems[0].find("not a file"), std::string::npos) << load.problems[0];
}

// The description says whether a credential is set, never what it is, while the url is shown in
// full. An empty url, as in a default Config, reads as the local backend.
TEST_F(ConfigTest, DescribeNeverShowsTheCredential) {
  Config config;
  config.url = "http://127.0.0.1:8080";
  config.backendCredential = "game:hidden-value";
  const std::string text = config.Describe();
  EXPECT_EQ(text.find("hidden-value"), std::string::npos) << text;
  EXPECT_NE(text.find("credential set"), std::string::npos) << text;
  EXPECT_NE(text.find("http://127.0.0.1:8080"), std::string::npos) << text;
  EXPECT_NE(Config{}.Describe().find("backend local"), std::string::npos);
}

TEST_F(ConfigTest, DefaultPathFollowsTheEnvironment) {
  // Each step removes the strongest variable left: RUMBLE_CONFIG names the file itself,
  // XDG_CONFIG_HOME names the folder above rumble/, and HOME is used only when neither is set.
  env_ = {{"RUMBLE_CONFIG", "/etc/rumble.toml"}, {"HOME", "/home/p"}};
  EXPECT_EQ(DefaultConfigPath(Env()), "/etc/rumble.toml");
  env_ = {{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/p"}};
  EXPECT_EQ(DefaultConfigPath(Env()), "/cfg/rumble/rumble.toml");
  env_ = {{"HOME", "/home/p"}};
  EXPECT_EQ(DefaultConfigPath(Env()), "/home/p/.config/rumble/rumble.toml");
}

}  // namespace
}  // namespace rumble::config
