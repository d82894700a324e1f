#include "app/demo_match.h"
#include "demo_commentary.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "app/game_client.h"
#include "app/match_assembly.h"
#include "app/spell_templates.h"
#include "match/game_manager.h"
#include "match/player_manager.h"
#include "net/room_properties.h"
#include "online/local_backend.h"
#include "platform/core/engine.h"
#include "platform/net/enet_transport.h"
#include "memory_hub/memory_hub.h"
#include "platform/net/network.h"
#include "platform/resources/resources.h"
#include "platform/storage/settings.h"
#include "player/player.h"
#include "server/enet_server.h"
#include "spells/pickup.h"

namespace rumble::app {

namespace fs = std::filesystem;

namespace {

// Each bot's profile folder and log prefix; the name the others see says it is a bot (BotNickName).
constexpr const char* kBotNames[] = {"Amber", "Birch", "Cobalt", "Dusk"};

// The most simulated seconds (wall seconds over ENet) that the calls in flight at the win get
// to land before the scores are read; it ends as soon as every client agrees. Over a lossy
// link a call lost twice comes again only seconds later. The pause after the win bounds it.
constexpr float kLandingWait = 10.0f;

// A profile folder of one bot, removed with it.
struct TempProfile {
  fs::path path;
  explicit TempProfile(const std::string& tag) {
    static int counter = 0;
    path = fs::temp_directory_path() / fmt::format("rumble-demo-{}-{}-{}", ::getpid(), tag, counter++);
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempProfile() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

bool DemoResult::ScoresAgree() const {
  for (const auto& s : scoresByClient) {
    if (s != scoresByClient.front()) return false;
  }
  return !scoresByClient.empty();
}

struct DemoMatch::Impl {
  struct Client {
    std::unique_ptr<TempProfile> profile;
    std::shared_ptr<Bot> bot;
    std::unique_ptr<Engine> engine;
    PlayerState lastOwnState = PlayerState::Idle;
    bool sawOwn = false;
    double playedFor = -1;
  };

  DemoOptions options;
  std::unique_ptr<server::BackgroundServer> server;
  std::unique_ptr<net::MemoryHub> hub;
  std::unique_ptr<TempProfile> backendFolder;
  std::unique_ptr<LocalBackend> backend;
  std::vector<Client> clients;
  DemoResult result;
  std::chrono::steady_clock::time_point wallStart;
  double simulated = 0;
  // The pacing's reference: simulated time runs at most `speed` times the wall clock since then.
  std::chrono::steady_clock::time_point paceWall;
  double paceSimulated = 0;
  DemoCommentator commentator{[this](const std::string& line) { Say(line); }};

  void Say(const std::string& line) {
    if (options.report) options.report(fmt::format("[{:6.1f}s] {}", simulated, line));
  }

  bool Start() {
    if (options.overEnet && !options.servers.empty()) {
      for (const auto& [host, port] : options.servers) Say(fmt::format("room server front door {}:{}", host, port));
    } else if (options.overEnet) {
      server = std::make_unique<server::BackgroundServer>();
      if (!server->Start()) {
        result.failure = "the room server could not start on 127.0.0.1";
        return false;
      }
      Say(fmt::format("room server on 127.0.0.1:{}", server->Port()));
    } else {
      hub = std::make_unique<net::MemoryHub>(server::ServerOptions{}, options.seed);
      Say("room service in memory");
    }
    if (!options.externalBackend.url.empty()) {
      Say(fmt::format("web backend at {}", options.externalBackend.url));
    } else if (options.backend) {
      backendFolder = std::make_unique<TempProfile>("backend");
      std::string error;
      backend = LocalBackend::Start(backendFolder->path.string(), &error);
      if (backend) Say(fmt::format("web backend on {}", backend->endpoint().url));
      else Say(fmt::format("playing without the web backend: {}", error));
    }
    for (int i = 0; i < options.bots; ++i) {
      Client c;
      c.profile = std::make_unique<TempProfile>(kBotNames[i]);
      BotOptions bo;
      bo.level = static_cast<size_t>(i) < options.levels.size() ? options.levels[static_cast<size_t>(i)]
                                                                 : (i % 2 == 0 ? BotLevel::Hard : BotLevel::Easy);
      bo.seed = options.seed * 131 + static_cast<uint32_t>(i);
      c.bot = std::make_shared<Bot>(bo);
      GameClientOptions o;
      o.name = kBotNames[i];
      o.profileDir = c.profile->path.string();
      o.seed = options.seed * 31 + static_cast<uint32_t>(i);
      o.input = c.bot;
      o.pickupLifetime = PickupSpawnSettings::kBotMatchLifetime;
      if (backend) o.backend = backend->endpoint();
      if (!options.externalBackend.url.empty()) o.backend = options.externalBackend;
      if (options.overEnet) {
        net::EnetClientOptions eo;
        if (options.servers.empty()) {
          eo.host = "127.0.0.1";
          eo.port = server->Port();
        } else {
          const auto& front = options.servers[static_cast<size_t>(i) % options.servers.size()];
          eo.host = front.first;
          eo.port = front.second;
        }
        if (options.linkTimeoutMs > 0) {
          eo.timeoutMinimumMs = options.linkTimeoutMs / 2;
          eo.timeoutMaximumMs = options.linkTimeoutMs;
        }
        o.transport = std::make_unique<net::EnetClientTransport>(eo);
      } else {
        net::LinkConditions link;
        link.reliableDelayMin = link.reliableDelayMax = options.latency;
        link.syncDelayMin = link.syncDelayMax = options.latency;
        o.transport = hub->CreateClient(link);
      }
      c.engine = MakeGameClient(std::move(o));
      c.engine->log().SetConsole(false);
      c.engine->settings().SetString("PlayerName", BotNickName(i));
      clients.push_back(std::move(c));
    }
    return true;
  }

  // One frame of every client, then the pacing and the report.
  void Step() {
    for (Client& c : clients) c.engine->Step(options.dt);
    simulated += options.dt;
    ++result.frames;
    if (options.overEnet) {
      // Loopback delivery needs real time; and the server limits each client's
      // messages per wall second, so the simulation may not run ahead of `speed`.
      // Time lost to a slow frame or a busy machine is not made up in a rush: a
      // burst of frames would outrun both the delivery and the server's limits.
      const auto now = std::chrono::steady_clock::now();
      const double speed = std::max(0.1f, options.speed);
      const double ahead = (simulated - paceSimulated) / speed - std::chrono::duration<double>(now - paceWall).count();
      if (ahead > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
      } else {
        if (-ahead > options.dt / speed) {
          paceWall = now;
          paceSimulated = simulated;
        }
        if (result.frames % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    WatchOwners();
    for (Client& c : clients) {
      GameManager* gm = Gm(c);
      if (!gm) continue;
      // The win reaches the last client a few network trips after the first: in wall time,
      // which a fast simulation or a busy machine turns into many seconds. The pause after the
      // win outlasts the run, so that nobody is back in the menu before the scores are read.
      if (options.overEnet) gm->endGameHangTime = std::max(gm->endGameHangTime, options.maxSimSeconds);
      if (c.playedFor < 0 && gm->gameState == GameState::EndGame) c.playedFor = c.engine->Now() - gm->startTime;
    }
    Report();
  }

  // Steps until `done`, for at most `seconds`; false when that ran out or a stop was asked for.
  template <class F> bool RunUntil(F done, float seconds) {
    const long frames = static_cast<long>(seconds / options.dt);
    for (long i = 0; i < frames; ++i) {
      if (done()) return true;
      if (Stopping()) return false;
      Step();
    }
    return done();
  }

  bool Stopping() {
    if (!result.stopped && options.stopRequested && options.stopRequested()) result.stopped = true;
    return result.stopped;
  }

  static GameManager* Gm(const Client& c) { return c.engine->Instance<GameManager>(); }
  static PlayerManager* Pm(const Client& c) { return c.engine->Instance<PlayerManager>(); }
  static Network* Net(const Client& c) { return Network::Of(*c.engine); }
  bool All(const std::function<bool(const Client&)>& pred) const {
    return std::all_of(clients.begin(), clients.end(), pred);
  }

  // Every death of a client's own character, with the attacker its client saw.
  void WatchOwners() {
    for (Client& c : clients) {
      PlayerManager* pm = Pm(c);
      NetworkPlayer* mine = pm && c.engine->sceneName() == "Game" ? pm->LocalPlayer() : nullptr;
      Player* me = mine ? mine->player.get() : nullptr;
      if (!me) {
        c.sawOwn = false;
        continue;
      }
      if (c.sawOwn && c.lastOwnState != PlayerState::Dead && me->curState == PlayerState::Dead) {
        if (Player* attacker = me->curAttacker.get()) {
          const int id = attacker->networkID();
          if (id >= 0 && static_cast<size_t>(id) < result.killsByOwners.size()) ++result.killsByOwners[static_cast<size_t>(id)];
        }
      }
      c.sawOwn = true;
      c.lastOwnState = me->curState;
    }
  }

  // The roster as the first client knows it: the nick names, and a kill count for each.
  void TrackRoster() {
    const Client& first = clients.front();
    GameManager* gm = Gm(first);
    PlayerManager* pm = Pm(first);
    if (first.engine->sceneName() != "Game" || !gm || !pm) return;
    if (result.names.size() < pm->players.size()) {
      result.names.clear();
      for (const NetworkPlayer& entry : pm->players) result.names.push_back(entry.roomPlayer.nickName);
      result.killsByOwners.assign(result.names.size(), 0);
    }
  }

  // The match as the first client sees it.
  void Report() {
    Engine& e = *clients.front().engine;
    Engine::Scope scope(e);
    TrackRoster();
    commentator.Watch(e, result.names);
  }

  DemoResult Run() {
    wallStart = paceWall = std::chrono::steady_clock::now();
    result.timeBased = options.timeBased;
    const bool ok = Start() && Play();
    if (ok && !options.externalBackend.url.empty()) SayIfTheBackendRefusedUs();
    result.ok = ok;
    result.secondsSimulated = simulated;
    result.secondsWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return result;
  }

  // A backend of one's own that turns the credential away still lets the match play, so
  // without this line a wrong credential would go unnoticed.
  void SayIfTheBackendRefusedUs() {
    for (const Client& c : clients) {
      for (const LogLine& l : c.engine->log().Lines()) {
        if (l.level == LogLevel::Error && l.text.starts_with("Backend request") && l.text.ends_with(" 401 Unauthorized")) {
          Say("the web backend refused the bots' requests (401): is the credential in the settings the backend's?");
          return;
        }
      }
    }
  }

  // The failure, with every client's error lines when they may tell why.
  bool Fail(const std::string& why, bool withLog = true) {
    if (result.stopped) {
      result.failure = "stopped before the match was over";
      return false;
    }
    result.failure = why;
    if (!withLog) return false;
    for (const Client& c : clients) {
      for (const LogLine& l : c.engine->log().Lines()) {
        if (l.level == LogLevel::Error) result.failure += "\n  " + c.engine->config().name + ": " + l.text;
      }
    }
    return false;
  }

  bool Play() {
    // Handshakes and joins take the network's time, which is wall time: their waits are
    // counted in wall seconds however fast the match is simulated.
    const float wall = options.overEnet ? std::max(1.0f, options.speed) : 1.0f;
    const std::vector<std::string> maps = clients.front().engine->resources().List("Maps");
    if (maps.empty()) return Fail("no maps in the assets", false);
    if (options.map.empty()) {
      options.map = maps[options.seed % maps.size()];
    } else if (std::find(maps.begin(), maps.end(), options.map) == maps.end()) {
      std::string known;
      for (const std::string& m : maps) known += (known.empty() ? "" : ", ") + m;
      return Fail(fmt::format("there is no map '{}' (maps: {})", options.map, known), false);
    }
    result.map = options.map;
    MatchAssembly assembly;
    for (const Client& c : clients) assembly.clients.push_back(c.engine.get());
    assembly.runUntil = [this](const std::function<bool()>& done, double seconds) {
      return RunUntil(done, static_cast<float>(seconds));
    };
    // A connection, or a create or join that goes to another shard, may take the room client's
    // whole connection deadline through a bad link.
    assembly.connectSeconds = (net::RoomClient::kConnectSeconds + 5) * wall;
    assembly.fillSeconds = 10 * wall;
    // A room of an earlier demo with the same seed may still hold its code on a shared server
    // (members of a run that was stopped keep their places for the resume window): a refused
    // create is tried again, and each try draws a fresh code.
    assembly.createAttempts = 3;
    std::string failure;
    if (!EnterRoom(assembly, &failure)) return Fail(failure);
    const GameModeType mode = options.timeBased ? GameModeType::TimeBased : GameModeType::ScoreBased;
    SetMatch(*clients.front().engine, options.map, mode, options.goal);
    Say(fmt::format("{} chooses {} on {}", BotNickName(0),
                    options.timeBased ? fmt::format("a {}-second match", options.goal) : fmt::format("first to {} kills", options.goal),
                    options.map));
    RunUntil([] { return false; }, 0.2f);
    StartMatch(*clients.front().engine);
    auto allIn = [](GameState s) {
      return [s](const Client& c) { return c.engine->sceneName() == "Game" && Gm(c) && Gm(c)->gameState == s; };
    };
    if (!RunUntil([&] { return All(allIn(GameState::Playing)); }, 30 * wall)) return Fail("the match did not start on every client");
    // From here a client whose place in the room is gone (its link was away for longer than
    // the resume window) has left the match; the others play it out.
    auto gone = [](const Client& c) { return !Net(c)->InRoom() && !Net(c)->Resuming(); };
    auto ended = [&](const Client& c) { return gone(c) || allIn(GameState::EndGame)(c); };
    auto heard = [&] { return std::any_of(clients.begin(), clients.end(), [&](const Client& c) { return !gone(c) && allIn(GameState::EndGame)(c); }); };
    if (!RunUntil([&] { return All(ended) || heard(); }, options.maxSimSeconds)) {
      return Fail(fmt::format("no winner after {:.0f} simulated seconds", options.maxSimSeconds));
    }
    // The win reaches the others a trip through the service later; a client whose link is
    // away hears of it when it takes its place back. One that is linked and still plays long
    // after has missed it: the match would go on without an end and report the wrong winner.
    for (float quiet = 0, waited = 0; !All(ended); waited += 1.0f) {
      if (waited > options.maxSimSeconds) return Fail("a client did not follow the win");
      const bool waiting = std::any_of(clients.begin(), clients.end(), [&](const Client& c) { return !ended(c) && Net(c)->Resuming(); });
      if (!waiting) quiet += 1.0f;
      if (quiet > kLandingWait) {
        std::string missed;
        for (size_t i = 0; i < clients.size(); ++i)
          if (!ended(clients[i])) missed += (missed.empty() ? "" : ", ") + BotNickName(static_cast<int>(i));
        return Fail(fmt::format("the match was won, but {} played on without hearing of it", missed));
      }
      RunUntil([&] { return All(ended); }, 1.0f * wall);
      if (Stopping()) return Fail("stopped");
    }
    // A kill sent around the win (its victim had not heard of the win yet, or a
    // spell still in flight landed) counts nowhere: each client takes the scores the
    // master had at the win with the win itself. The scores are read once every client
    // agrees, or when the wait runs out; either way before the end-of-match pause
    // returns anyone to the menu.
    auto scoresOf = [](const Client& c) {
      std::vector<int> scores;
      if (PlayerManager* pm = Pm(c)) {
        for (const NetworkPlayer& entry : pm->players) scores.push_back(entry.player.get() ? entry.player->score : -1);
      }
      return scores;
    };
    const Client* reader = nullptr;
    for (const Client& c : clients)
      if (!gone(c) && !reader) reader = &c;
    if (!reader) return Fail("every client lost its place in the room");
    auto settled = [&] {
      return All([&](const Client& c) { return gone(c) || scoresOf(c) == scoresOf(*reader); });
    };
    RunUntil(settled, std::min(kLandingWait * wall, Gm(*reader)->endGameHangTime / 2));
    if (!All(ended)) return Fail("a client left the finished match before the scores were read");
    for (size_t i = 0; i < clients.size(); ++i) {
      result.playedByClient.push_back(clients[i].playedFor);
      if (gone(clients[i])) result.gone.push_back(static_cast<int>(i));
      else result.scoresByClient.push_back(scoresOf(clients[i]));
    }
    // The winner the match declared (the one every client shows).
    const std::optional<int32_t> declared = RoomInt(*Net(*reader), room_keys::kWinner);
    result.winner = declared && *declared >= 0 ? *declared : Gm(*reader)->GetWinningPlayerID();
    return true;
  }
};

DemoMatch::DemoMatch(DemoOptions options) : impl_(std::make_unique<Impl>()) {
  options.bots = std::clamp(options.bots, 2, 4);
  impl_->options = std::move(options);
}

DemoMatch::~DemoMatch() {
  if (!impl_) return;
  impl_->clients.clear();
  if (impl_->server) impl_->server->Stop();
}

DemoResult DemoMatch::Run() { return impl_->Run(); }
int DemoMatch::clients() const { return static_cast<int>(impl_->clients.size()); }
Engine& DemoMatch::client(int i) const { return *impl_->clients[static_cast<size_t>(i)].engine; }

}  // namespace rumble::app
