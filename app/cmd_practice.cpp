// Playing on this machine: `rumble practice --bots 1..3 [--map NAME] [--mode score|time]`
// and the plain `rumble` window. A local room service runs in-process, the
// player and the bots join it, and the match plays in the window; at the end
// the player can start another match (Enter) or quit (Escape).
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "app/bot.h"
#include "app/commands.h"
#include "app/game_client.h"
#include "app/local_match.h"
#include "match/game_manager.h"
#include "net/network_manager.h"
#include "net/view_ids.h"
#include "online/local_backend.h"
#include "platform/audio/openal_audio.h"
#include "platform/core/engine.h"
#include "platform/net/memory_transport.h"
#include "platform/net/net_view.h"
#include "platform/net/network.h"
#include "platform/render/window.h"
#include "platform/resources/resources.h"
#include "platform/ui/widgets.h"

namespace rumble::app {

namespace fs = std::filesystem;

// --- the local match ------------------------------------------------------------

struct LocalMatch::Client {
  std::string tempProfile;  // removed with the client; empty for the person's own profile
  std::unique_ptr<Engine> engine;
};

namespace {

Network* NetOf(Engine& e) { return Network::Of(e); }

}  // namespace

LocalMatch::LocalMatch(LocalMatchOptions options) : options_(std::move(options)) {
  options_.participants = std::clamp(options_.participants, 2, 4);
  hub_ = std::make_unique<net::MemoryHub>(server::ServerOptions{}, options_.seed);
  // One web backend for everyone at this table, so the host's player check
  // sees the others and the winner's points are kept in the person's profile.
  const std::string backendFolder = options_.hostProfileDir.empty()
      ? (fs::temp_directory_path() / ("rumble-local-backend-" + std::to_string(::getpid()))).string()
      : (fs::path(options_.hostProfileDir) / LocalBackend::kFolder).string();
  std::string backendError;
  backend_ = LocalBackend::Start(backendFolder, &backendError);
  if (!backend_) std::fprintf(stderr, "rumble: playing without accounts: %s\n", backendError.c_str());
  if (options_.hostProfileDir.empty()) tempBackendFolder_ = backendFolder;
  for (int i = 0; i < options_.participants; ++i) {
    Client c;
    GameClientOptions o;
    o.name = i == 0 ? "player" : "bot" + std::to_string(i);
    o.seed = options_.seed * 31 + static_cast<uint32_t>(i);
    o.assetsDir = options_.assetsDir;
    o.transport = hub_->CreateClient({});
    if (backend_) o.backend = backend_->endpoint();
    if (i == 0 && !options_.hostProfileDir.empty()) {
      o.profileDir = options_.hostProfileDir;
    } else {
      // Each participant needs its own profile, or they would share one nick name.
      c.tempProfile = (fs::temp_directory_path() /
                       ("rumble-local-" + std::to_string(::getpid()) + "-" + std::to_string(i))).string();
      fs::remove_all(c.tempProfile);
      fs::create_directories(c.tempProfile);
      o.profileDir = c.tempProfile;
    }
    if (i == 0 && options_.hostInput) {
      o.input = options_.hostInput;
      o.mobileControls = options_.hostMobileControls;
      o.logToConsole = true;
    } else {
      o.input = std::make_shared<Bot>(BotOptions{options_.botLevel, o.seed * 7919u + 1u});
    }
    c.engine = MakeGameClient(std::move(o));
    clients_.push_back(std::move(c));
  }
}

LocalMatch::~LocalMatch() {
  for (auto& c : clients_) {
    c.engine.reset();
    std::error_code ec;
    if (!c.tempProfile.empty()) fs::remove_all(c.tempProfile, ec);
  }
  backend_.reset();
  std::error_code ec;
  if (!tempBackendFolder_.empty()) fs::remove_all(tempBackendFolder_, ec);
}

bool LocalMatch::AllConnected() const {
  for (auto& c : clients_) {
    Network* n = NetOf(*c.engine);
    if (!n || !n->IsConnected() || n->NickName().empty() || !c.engine->Instance<NetworkManager>()) return false;
  }
  return true;
}
Engine& LocalMatch::host() const { return *clients_.front().engine; }
int LocalMatch::participants() const { return static_cast<int>(clients_.size()); }
bool LocalMatch::HostInRoom() const { return NetOf(host())->InRoom(); }
bool LocalMatch::AllJoined() const {
  for (auto& c : clients_) if (NetOf(*c.engine)->Room().MemberCount() != participants()) return false;
  return true;
}
bool LocalMatch::Playing() const {
  for (auto& c : clients_) {
    auto* gm = c.engine->Instance<GameManager>();
    if (!gm || gm->gameState == GameState::Initiation) return false;
  }
  return true;
}

int LocalMatch::hostState() const {
  auto* gm = host().Instance<GameManager>();
  return gm ? static_cast<int>(gm->gameState) : -1;
}
bool LocalMatch::hostInGame() const { return host().sceneName() == "Game" && !host().sceneLoadPending(); }

bool LocalMatch::RunUntil(float dt, int maxFrames, bool (LocalMatch::*done)() const) {
  for (int i = 0; i < maxFrames; ++i) {
    if ((this->*done)()) return true;
    Step(dt);
  }
  return (this->*done)();
}

bool LocalMatch::Start(float dt) {
  if (!RunUntil(dt, 600, &LocalMatch::AllConnected)) return failure_ = "not every participant reached the room service", false;
  {
    Engine::Scope scope(host());
    host().Instance<NetworkManager>()->CreateRoom();
  }
  if (!RunUntil(dt, 600, &LocalMatch::HostInRoom)) return failure_ = "the room could not be made", false;
  const std::string room = NetOf(host())->Room().name;
  for (size_t i = 1; i < clients_.size(); ++i) {
    Engine& e = *clients_[i].engine;
    {
      Engine::Scope scope(e);
      e.Instance<NetworkManager>()->AttemptJoinRoom(room);
    }
    for (int f = 0; f < 600 && !NetOf(e)->InRoom(); ++f) Step(dt);
    if (!NetOf(e)->InRoom()) return failure_ = "a bot could not join the room " + room, false;
  }
  if (!RunUntil(dt, 600, &LocalMatch::AllJoined)) return failure_ = "the room did not fill", false;
  {
    Engine::Scope scope(host());
    std::string map = options_.map;
    if (map.empty()) {
      auto maps = host().resources().List("Maps");
      map = maps.empty() ? "Meadow" : maps.front();
    }
    NetOf(host())->SetRoomProperties({{"map", map},
                                      {"gamemode", static_cast<int32_t>(options_.gamemode)},
                                      {"gamemodeprop", static_cast<int32_t>(options_.gamemodeprop)}});
  }
  Step(dt);
  StartAgain();
  if (!RunUntil(dt, 1200, &LocalMatch::Playing)) return failure_ = "the match did not begin", false;
  return true;
}

void LocalMatch::StartAgain() {
  Engine::Scope scope(host());
  if (NetView* view = NetOf(host())->FindView(view_ids::kNetworkManager)) view->RPC("HostStartGame", CallTarget::All);
}

void LocalMatch::Step(float dt) {
  for (auto& c : clients_) c.engine->Step(dt);
}

// --- the commands ---------------------------------------------------------------------

namespace {

// The line shown over the menu after a match: another one, or quit.
class AfterMatchPrompt {
 public:
  void Show(Engine& e) {
    if (text_ && text_->gameObject().activeInHierarchy()) return;
    GameObject& o = e.CreateObject("AfterMatchPrompt");
    auto& t = o.AddComponent<Text>();
    t.text = "Enter: another match      Escape: quit";
    t.size = {1100, 80};
    t.fontSize = 40;
    t.bold = true;
    text_ = Ref<Text>(&t);
  }

 private:
  Ref<Text> text_;
};

int PlayLocal(int bots, BotLevel level, const std::string& map, int mode, int prop, bool mobile, const std::string& profile,
              bool software) {
  ::setenv("ALSOFT_LOGLEVEL", "0", 0);
  auto keys = std::make_shared<ScriptedInput>();  // replaced by the window's keyboard
  LocalMatchOptions o;
  o.participants = bots + 1;
  o.botLevel = level;
  o.map = map;
  o.gamemode = mode;
  o.gamemodeprop = prop;
  o.hostProfileDir = profile;
  o.hostInput = keys;
  o.hostMobileControls = mobile;
  o.seed = static_cast<uint32_t>(::getpid());
  LocalMatch match(o);
  Engine& me = match.host();
  WindowSettings ws;
  ws.software = software;
  GameWindow* window = nullptr;
  {
    Engine::Scope scope(me);
    window = GameWindow::Open(me, ws);
    if (!window) {
      std::fprintf(stderr, "rumble: no window can be opened here; try `rumble --headless`\n");
      return 1;
    }
    me.SetAudio(MakeAudio(me.resources().root(), &me.log()));
  }
  if (!match.Start(1.0f / 60)) {
    std::fprintf(stderr, "rumble: the practice match could not start: %s\n", match.failure().c_str());
    return 1;
  }
  AfterMatchPrompt prompt;
  using clock = std::chrono::steady_clock;
  auto last = clock::now();
  while (!window->closed() && !me.quitRequested()) {
    const auto now = clock::now();
    const float dt = std::clamp(std::chrono::duration<float>(now - last).count(), 0.001f, 0.05f);
    last = now;
    match.Step(dt);
    // Back in the menu after a match: offer another one.
    if (me.sceneName() == "Menu" && !me.sceneLoadPending()) {
      Engine::Scope scope(me);
      prompt.Show(me);
      if (me.input().GetKeyDown(Key::Enter)) match.StartAgain();
      if (me.input().GetKeyDown(Key::Escape)) me.Quit();
    }
    const float spent = std::chrono::duration<float>(clock::now() - now).count();
    if (spent < 1.0f / 120) std::this_thread::sleep_for(std::chrono::duration<float>(1.0f / 120 - spent));
  }
  return 0;
}

int RunPractice(int argc, char** argv) {
  CLI::App cli{"Plays a match against bots in a window, on this machine."};
  int bots = 3;
  std::string map, mode = "score";
  int prop = 0;
  bool mobile = false, software = false;
  std::string profile;
  std::string level = "easy";
  cli.add_option("--bots", bots, "how many bots join you")->check(CLI::Range(1, 3));
  cli.add_option("--level", level, "how well the bots play")->check(CLI::IsMember({"easy", "hard"}));
  cli.add_option("--map", map, "the map (a name under assets/Maps)");
  cli.add_option("--mode", mode, "score: first to a number of kills; time: most kills when the time is up")
      ->check(CLI::IsMember({"score", "time"}));
  cli.add_option("--goal", prop, "kills to win, or seconds of a time match (default 5 kills, 120 s)")
      ->check(CLI::Range(1, 3600));
  cli.add_flag("--touch", mobile, "run with the on-screen buttons instead of the arrow keys");
  cli.add_flag("--software", software, "draw with the software renderer");
  cli.add_option("--profile", profile, "profile folder (settings and data)");
  CLI11_PARSE(cli, argc, argv);
  const int gamemode = mode == "time" ? 1 : 0;
  if (prop == 0) prop = gamemode == 1 ? 120 : 5;
  return PlayLocal(bots, level == "hard" ? BotLevel::Hard : BotLevel::Easy, map, gamemode, prop, mobile, profile,
                   software);
}

// `rumble` with no command: until the menus are part of the build, the window
// opens straight onto a practice match against three bots.
int RunWindow(int argc, char** argv) {
  CLI::App cli{"Opens the game in a window."};
  std::string profile;
  bool software = false;
  cli.add_option("--profile", profile, "profile folder (settings and data)");
  cli.add_flag("--software", software, "draw with the software renderer");
  CLI11_PARSE(cli, argc, argv);
  return PlayLocal(3, BotLevel::Easy, "", 0, 5, false, profile, software);
}

}  // namespace

RUMBLE_COMMAND("practice", "play a match against 1-3 bots in a window", RunPractice);
RUMBLE_COMMAND("window", "the game in a window", RunWindow);

}  // namespace rumble::app
