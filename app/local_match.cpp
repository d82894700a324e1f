// A match on this machine: the room service in memory, one game client per
// participant (the person's, then bots), on the web backend the caller hands over.
#include "app/local_match.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "app/game_client.h"
#include "app/match_assembly.h"
#include "bots/bot.h"
#include "match/game_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/storage/settings.h"
#include "memory_hub/memory_hub.h"
#include "platform/resources/resources.h"

namespace rumble::app {

namespace fs = std::filesystem;

// Runs a whole match in one process by stepping several engines in turn. The constructor sets up
// the in-memory hub, the shared backend and one engine per participant, with the host at index 0.
// Start then walks through fixed stages: connect, create the room, join the bots, write the match
// properties and send the start call. Each wait steps every client through RunUntil or Step, with
// a frame limit, so a stalled stage ends in a failure text instead of a hang.
struct LocalMatch::Client {
  std::string tempProfile;  // removed with the client; empty for the person's own profile
  std::unique_ptr<Engine> engine;
};

LocalMatch::LocalMatch(LocalMatchOptions options) : options_(std::move(options)) {
  options_.participants = std::clamp(options_.participants, 2, 4);
  hub_ = std::make_unique<net::MemoryHub>(server::ServerOptions{}, options_.seed);
  for (int i = 0; i < options_.participants; ++i) {
    Client c;
    GameClientOptions o;
    o.name = i == 0 ? "player" : "bot" + std::to_string(i);
    o.seed = options_.seed * 31 + static_cast<uint32_t>(i);
    o.assetsDir = options_.assetsDir;
    o.transport = hub_->CreateClient({});
    o.backend = options_.backend;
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
    if (i > 0) c.engine->settings().SetString("PlayerName", BotNickName(i - 1));  // the host is the person
    clients_.push_back(std::move(c));
  }
}

LocalMatch::~LocalMatch() {
  for (auto& c : clients_) {
    c.engine.reset();
    std::error_code ec;
    if (!c.tempProfile.empty()) fs::remove_all(c.tempProfile, ec);
  }
}

Engine& LocalMatch::host() const { return *clients_.front().engine; }
Engine& LocalMatch::participant(int index) const {
  return index >= 0 && index < participants() ? *clients_[static_cast<size_t>(index)].engine : host();
}
int LocalMatch::participants() const { return static_cast<int>(clients_.size()); }
bool LocalMatch::Playing() const {
  for (auto& c : clients_) {
    auto* gm = c.engine->Instance<GameManager>();
    if (!gm || gm->gameState == GameState::Initiation) return false;
  }
  return true;
}

// Gives -1 while the host has no GameManager, which keeps "no match" apart from state 0.
int LocalMatch::hostState() const {
  auto* gm = host().Instance<GameManager>();
  return gm ? static_cast<int>(gm->gameState) : -1;
}
bool LocalMatch::hostInGame() const { return host().sceneName() == "Game" && !host().sceneLoadPending(); }

// Tests before each step and once more after the last, so 600 frames allow up to 600 steps and 601
// tests. A condition that already holds costs no step.
bool LocalMatch::RunUntil(float dt, int maxFrames, bool (LocalMatch::*done)() const) {
  for (int i = 0; i < maxFrames; ++i) {
    if ((this->*done)()) return true;
    Step(dt);
  }
  return (this->*done)();
}

bool LocalMatch::Start(float dt) {
  // A missing or unknown map is known before anyone connects; waiting for the match to
  // begin would only delay the same failure and hide its cause.
  const std::vector<std::string> maps = host().resources().List("Maps");
  if (maps.empty()) return failure_ = "no maps in the assets at " + host().resources().root(), false;
  if (!options_.map.empty() && std::find(maps.begin(), maps.end(), options_.map) == maps.end()) {
    std::string known;
    for (const std::string& m : maps) known += (known.empty() ? "" : ", ") + m;
    return failure_ = "there is no map '" + options_.map + "' (maps: " + known + ")", false;
  }
  MatchAssembly assembly;
  for (auto& c : clients_) assembly.clients.push_back(c.engine.get());
  assembly.runUntil = [this, dt](const std::function<bool()>& done, double seconds) {
    for (double t = 0; t < seconds; t += dt) {
      if (done()) return true;
      Step(dt);
    }
    return done();
  };
  if (!EnterRoom(assembly, &failure_)) return false;
  SetMatch(host(), options_.map.empty() ? maps.front() : options_.map, options_.gameMode, options_.gameModeProp);
  Step(dt);
  StartAgain();
  if (!RunUntil(dt, 1200, &LocalMatch::Playing)) {
    // The host's own errors (a map file that cannot be read, ...) say why.
    failure_ = "the match did not begin";
    for (const LogLine& line : host().log().Lines()) {
      if (line.level == LogLevel::Error) failure_ += "\n  " + line.text;
    }
    return false;
  }
  return true;
}

void LocalMatch::StartAgain() { StartMatch(host()); }

void LocalMatch::Step(float dt) {
  for (auto& c : clients_) c.engine->Step(dt);
}

}  // namespace rumble::app
