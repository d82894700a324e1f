#pragma once
// Several full game clients side by side, each an engine from MakeGameClient
// with its own profile and scripted keys, over the in-memory room service or
// a real rumble-server on 127.0.0.1. The clients are stepped in turn on
// simulated clocks; every loop is bounded by a frame count.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/game_client.h"
#include "app/match_assembly.h"
#include "match/game_manager.h"
#include "match/player_manager.h"
#include "net/network_manager.h"
#include "net/remote_calls.h"
#include "net/room_properties.h"
#include "net/view_ids.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/net/enet_transport.h"
#include "memory_hub/memory_hub.h"
#include "platform/net/network.h"
#include "player/player.h"
#include "server/enet_server.h"
#include "spells/hit_record.h"
#include "tests/support/test_engine.h"

namespace rumble::test {

struct HarnessOptions {
  int clients = 2;
  bool overEnet = false;
  net::LinkConditions link;  // in-memory links only
  server::ServerOptions serverOptions;  // the in-memory service's
  uint32_t seed = 7;
  float dt = 1.0f / 60.0f;
  // Over ENet: real time left for loopback delivery every few frames.
  int sleepEveryFrames = 2;
  std::chrono::microseconds sleep{300};
  // Puts something between a client and its transport (a counter, a fault); null: nothing.
  std::function<std::unique_ptr<net::ClientTransport>(int client, std::unique_ptr<net::ClientTransport>)>
      wrapTransport;
  // Every client plays by touch: the on-screen buttons are built and drive its character.
  bool touchControls = false;
  // Drives a client's keys instead of its scripted input (a bot); null, or null for a client: scripted.
  std::function<std::shared_ptr<InputSource>(int client)> input;
};

struct HarnessClient {
  std::unique_ptr<TempDir> profile;
  std::shared_ptr<ScriptedInput> keys;
  std::unique_ptr<Engine> engine;
  Network* net() const { return Network::Of(*engine); }
  GameManager* gm() const { return engine->Instance<GameManager>(); }
  PlayerManager* pm() const { return engine->Instance<PlayerManager>(); }
  NetworkManager* nm() const { return engine->Instance<NetworkManager>(); }
  // The character of a roster index on this client, or null.
  Player* character(int networkID) const {
    PlayerManager* roster = pm();
    if (!roster || networkID < 0 || static_cast<size_t>(networkID) >= roster->players.size()) return nullptr;
    return roster->players[static_cast<size_t>(networkID)].player.get();
  }
  // This client's own roster index, -1 before the roster exists.
  int localID() const {
    PlayerManager* roster = pm();
    if (!roster) return -1;
    for (const NetworkPlayer& p : roster->players) if (p.roomPlayer.isLocal) return p.networkID;
    return -1;
  }
  bool InScene(const std::string& name) const { return engine->sceneName() == name && !engine->sceneLoadPending(); }
};

// Calls fn with the engine of client c current.
template <class F>
void On(HarnessClient& c, F&& fn) {
  Engine::Scope scope(*c.engine);
  fn();
}

// The "Hit" call that a spell of `attacker` makes on `victim`, sent from client `from` as a
// projectile would send it; false when that client has no such character.
inline bool SendHit(HarnessClient& from, int attacker, int victim, const std::string& spell, float hitDirX = 0,
                    float hitDirY = 0) {
  Engine::Scope scope(*from.engine);
  Player* target = from.character(victim);
  if (!target) return false;
  calls::Hit.Send(*target->netView, CallTarget::All, Serializer::Serialize({spell, attacker, hitDirX, hitDirY}));
  return true;
}

class MatchHarness {
 public:
  explicit MatchHarness(HarnessOptions options = {}) : options_(options) {
    if (options_.overEnet) {
      server_ = std::make_unique<server::BackgroundServer>();
      serverUp_ = server_->Start();
    } else {
      hub_ = std::make_unique<net::MemoryHub>(options_.serverOptions, options_.seed);
    }
    for (int i = 0; i < options_.clients; ++i) AddClient();
  }
  ~MatchHarness() {
    clients.clear();
    if (server_) server_->Stop();
  }

  bool serverUp() const { return !options_.overEnet || serverUp_; }
  // The in-memory service (null over ENet): links can be cut through it.
  net::MemoryHub* hub() { return hub_.get(); }

  HarnessClient& AddClient() {
    const int i = static_cast<int>(clients.size());
    HarnessClient c;
    c.profile = std::make_unique<TempDir>("rr-match");
    c.keys = std::make_shared<ScriptedInput>();
    app::GameClientOptions o;
    o.name = "client" + std::to_string(i);
    o.profileDir = c.profile->str();
    o.seed = options_.seed * 31 + static_cast<uint32_t>(i);
    o.input = c.keys;
    o.mobileControls = options_.touchControls;
    if (options_.input) {
      if (std::shared_ptr<InputSource> other = options_.input(i)) o.input = std::move(other);
    }
    if (options_.overEnet) {
      net::EnetClientOptions eo;
      eo.host = "127.0.0.1";
      eo.port = server_->Port();
      o.transport = std::make_unique<net::EnetClientTransport>(eo);
    } else {
      o.transport = hub_->CreateClient(options_.link);
    }
    if (options_.wrapTransport) o.transport = options_.wrapTransport(i, std::move(o.transport));
    c.engine = app::MakeGameClient(std::move(o));
    // The in-memory service runs on its clients' clocks: a client that comes late
    // starts at the others' time, so that what is due reaches it.
    if (!options_.overEnet && !clients.empty()) c.engine->Step(clients[0].engine->Now());
    clients.push_back(std::move(c));
    return clients.back();
  }

  // Steps every client one frame, in turn.
  void Step() {
    for (auto& c : clients) c.engine->Step(options_.dt);
    if (options_.overEnet && ++frames_ % options_.sleepEveryFrames == 0) std::this_thread::sleep_for(options_.sleep);
  }
  void Run(int frames) { for (int i = 0; i < frames; ++i) Step(); }
  // Steps until `done` holds, at most `maxFrames` frames; true when it held.
  bool RunUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      Step();
    }
    return done();
  }
  // Over ENet the server and the sockets keep real time, and on a busy machine the frames can
  // outrun them: a connection's wait also gets its length in real time, one frame per dt.
  bool RunInRealTime(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      Step();
      std::this_thread::sleep_for(std::chrono::duration<double>(options_.dt));
    }
    return done();
  }
  bool All(const std::function<bool(HarnessClient&)>& pred) {
    for (auto& c : clients) if (!pred(c)) return false;
    return true;
  }

  // Every client connected; the first creates a room, the others join it.
  bool EnterRoom() {
    app::MatchAssembly assembly;
    for (auto& c : clients) assembly.clients.push_back(c.engine.get());
    assembly.runUntil = [this](const std::function<bool()>& done, double seconds) {
      if (RunUntil(done, static_cast<int>(seconds / options_.dt + 0.5))) return true;
      return options_.overEnet && RunInRealTime(done, seconds);
    };
    const std::optional<std::string> room = app::EnterRoom(assembly, &failure);
    if (room) roomName = *room;
    return room.has_value();
  }

  // The host writes the lobby's choice of map and mode.
  void SetMatch(const std::string& map, int gamemode, int gamemodeprop) {
    app::SetMatch(*clients[0].engine, map, static_cast<GameModeType>(gamemode), gamemodeprop);
  }

  // The host's start button: "HostStartGame" to everyone.
  void HostStartGame() { app::StartMatch(*clients[0].engine); }

  // Room, settings, start, countdown: true once every client is playing.
  bool ReachPlaying(const std::string& map, GameModeType mode, int prop) {
    if (!EnterRoom()) return false;
    SetMatch(map, static_cast<int>(mode), prop);
    Run(5);
    HostStartGame();
    if (!RunUntilState(GameState::PreGame, 600)) {
      failure = "the match set-up did not finish";
      return false;
    }
    if (!RunUntilState(GameState::Playing, 400)) {
      failure = "the countdown did not end";
      return false;
    }
    Run(5);  // the first "Spawn" and "GiveSpell" echoes arrive
    return true;
  }

  // Runs until every client's match is in `state`.
  bool RunUntilState(GameState state, int maxFrames) {
    return RunUntil([&] { return All([state](HarnessClient& c) { return c.gm() && c.gm()->gameState == state; }); },
                    maxFrames);
  }

  // Every client's error lines, for a failing test's message.
  std::string Errors() const {
    std::string out = failure + "\n";
    for (const auto& c : clients) {
      for (const LogLine& l : c.engine->log().Lines()) {
        if (l.level == LogLevel::Error) out += c.engine->config().name + ": " + l.text + "\n";
      }
    }
    return out;
  }

  std::vector<HarnessClient> clients;
  std::string roomName;
  std::string failure;

 private:
  HarnessOptions options_;
  std::unique_ptr<net::MemoryHub> hub_;
  std::unique_ptr<server::BackgroundServer> server_;
  bool serverUp_ = false;
  long frames_ = 0;
};

}  // namespace rumble::test
