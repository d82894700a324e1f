// `rumble bot`: one computer player on a room server, headless and at the wall clock's pace,
// so that people (in a window or a browser page) can play with it: it hosts a room and starts
// the match once enough players are in, or joins a room by its code, plays the match and
// says who won.
//   rumble bot --server HOST:PORT --host PLAYERS [--mode score|time] [--goal N] [--map NAME]
//   rumble bot --server HOST:PORT --join CODE
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "app/game_client.h"
#include "app/match_assembly.h"
#include "app/spell_templates.h"
#include "base/text.h"
#include "bots/bot.h"
#include "match/game_manager.h"
#include "match/player_manager.h"
#include "net/network_manager.h"
#include "net/room_properties.h"
#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/net/enet_transport.h"
#include "platform/net/network.h"
#include "platform/net/room_client.h"
#include "platform/resources/resources.h"
#include "platform/storage/settings.h"

namespace rumble::app {
namespace {

struct BotClient {
  std::unique_ptr<Engine> engine;
  double deadline = 0;  // engine seconds after which the bot gives up

  Network& net() const { return *Network::Of(*engine); }
  GameManager* game() const { return engine->sceneName() == "Game" ? engine->Instance<GameManager>() : nullptr; }

  // Frames at the wall clock's pace (people play in this room) until `done` or the deadline.
  bool RunUntil(const std::function<bool()>& done) {
    constexpr float kFrame = 1.0f / 60;
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    while (!done()) {
      if (engine->Now() > deadline) return false;
      engine->Step(kFrame);
      next += std::chrono::microseconds(16667);
      const auto now = clock::now();
      if (next > now) std::this_thread::sleep_until(next);
      else next = now;  // a slow frame is not made up in a rush
    }
    return true;
  }
  // RunUntil for at most `seconds` more.
  bool RunFor(const std::function<bool()>& done, double seconds) {
    const double kept = deadline;
    deadline = std::min(deadline, engine->Now() + seconds);
    const bool held = RunUntil(done);
    deadline = kept;
    return held;
  }
};

int RunBot(int argc, char** argv) {
  CLI::App cli{"One computer player on a room server, at the pace of people playing with it."};
  std::string server, join, map, name = "Bot", level = "hard", mode = "score";
  int players = 0, goal = 0;
  double seconds = 600;
  uint32_t seed = 0;
  cli.add_option("--server", server, "the room server's front door HOST:PORT")->required();
  auto* host = cli.add_option("--host", players, "make a room and start its match once this many players are in it")
                   ->check(CLI::Range(2, 4));
  auto* joinOption = cli.add_option("--join", join, "join the room of this code and play its match");
  host->excludes(joinOption);
  cli.add_option("--mode", mode, "as host: score: first to --goal kills; time: most kills after --goal seconds")
      ->check(CLI::IsMember({"score", "time"}));
  cli.add_option("--goal", goal, "as host: kills to win, or seconds of a time match (default 5 kills, 90 s)")
      ->check(CLI::Range(1, 3600));
  cli.add_option("--map", map, "as host: the map (a name under assets/Maps; default the first)");
  cli.add_option("--name", name, "the bot's nick name");
  cli.add_option("--level", level, "how well it plays")->check(CLI::IsMember({"easy", "hard"}));
  cli.add_option("--seconds", seconds, "give up after this many seconds")->check(CLI::Range(1.0, 86400.0));
  cli.add_option("--seed", seed, "seed of its random draws (default: a random one)");
  CLI11_PARSE(cli, argc, argv);
  if (players == 0 && join.empty()) {
    std::fprintf(stderr, "rumble bot: give --host PLAYERS or --join CODE\n");
    return 2;
  }
  const std::optional<text::HostPort> address = text::ParseHostPort(server);
  if (!address) {
    std::fprintf(stderr, "rumble bot: --server takes HOST:PORT, not %s\n", server.c_str());
    return 2;
  }
  if (seed == 0) seed = RandomSeed();
  const GameModeType gameMode = mode == "time" ? GameModeType::TimeBased : GameModeType::ScoreBased;
  if (goal == 0) goal = gameMode == GameModeType::TimeBased ? 90 : 5;

  BotOptions bo;
  bo.level = level == "easy" ? BotLevel::Easy : BotLevel::Hard;
  bo.seed = seed;
  GameClientOptions o;
  o.name = name;
  o.seed = seed;
  o.input = std::make_shared<Bot>(bo);
  net::EnetClientOptions link;
  link.host = address->host;
  link.port = address->port;
  o.transport = std::make_unique<net::EnetClientTransport>(link);
  o.pickupLifetime = PickupSpawnSettings::kBotMatchLifetime;
  BotClient me{MakeGameClient(std::move(o)), seconds};
  me.engine->log().SetConsole(std::getenv("RUMBLE_BOT_LOG") != nullptr);
  me.engine->settings().SetString(NetworkManager::kPlayerNameKey, name);

  if (players > 0) {
    // A wrong map is known before anyone waits for the match.
    const std::vector<std::string> maps = me.engine->resources().List("Maps");
    if (maps.empty()) {
      std::fprintf(stderr, "rumble bot: no maps in the assets at %s\n", me.engine->resources().root().c_str());
      return 1;
    }
    if (map.empty()) map = maps.front();
    if (std::find(maps.begin(), maps.end(), map) == maps.end()) {
      std::fprintf(stderr, "rumble bot: there is no map '%s'\n", map.c_str());
      return 2;
    }
  }

  MatchAssembly assembly;
  assembly.clients = {me.engine.get()};
  // The room service answers within the room client's own connection deadline, or not at all.
  const double connectSeconds = net::RoomClient::kConnectSeconds + 5;
  assembly.runUntil = [&me](const std::function<bool()>& done, double seconds) { return me.RunFor(done, seconds); };
  assembly.connectSeconds = connectSeconds;
  assembly.createAttempts = 3;
  if (players > 0) {
    std::string failure;
    const std::optional<std::string> room = EnterRoom(assembly, &failure);
    if (!room) {
      std::fprintf(stderr, "rumble bot: %s\n", failure.c_str());
      return 1;
    }
    std::printf("room %s\n", room->c_str());
    std::fflush(stdout);
    if (!me.RunUntil([&] { return me.net().Room().MemberCount() >= players; })) {
      std::fprintf(stderr, "rumble bot: the room %s did not fill to %d players in time\n", room->c_str(), players);
      return 1;
    }
    SetMatch(*me.engine, map, gameMode, goal);
    me.RunUntil([start = me.engine->Now() + 0.5f, &me] { return me.engine->Now() >= start; });
    StartMatch(*me.engine);
    std::printf("started with %d players\n", me.net().Room().MemberCount());
  } else {
    if (!me.RunFor([&] { return me.net().IsConnected() && me.engine->Instance<NetworkManager>(); }, connectSeconds)) {
      std::fprintf(stderr, "rumble bot: the room server %s did not answer\n", server.c_str());
      return 1;
    }
    {
      Engine::Scope scope(*me.engine);
      me.engine->Instance<NetworkManager>()->AttemptJoinRoom(join);
    }
    if (!me.RunFor([&] { return me.net().InRoom(); }, connectSeconds)) {
      std::fprintf(stderr, "rumble bot: could not join the room %s\n", join.c_str());
      return 1;
    }
    std::printf("joined %s\n", join.c_str());
  }
  std::fflush(stdout);
  // The match, until its winner; a match that ends without one (everyone else left) is over too.
  bool loaded = false;
  const bool ended = me.RunUntil([&] {
    loaded = loaded || me.game();
    return (me.game() && me.game()->gameState == GameState::EndGame) || (loaded && me.engine->sceneName() == "Menu");
  });
  if (!ended || !me.game()) {
    std::fprintf(stderr, "rumble bot: %s\n", ended ? "the match ended without a winner" : "the match did not end in time");
    return 1;
  }
  const std::optional<int32_t> winner = RoomInt(me.net(), room_keys::kWinner);
  const PlayerManager* roster = me.engine->Instance<PlayerManager>();
  std::string winnerName = "?";
  if (winner && roster && *winner >= 0 && static_cast<size_t>(*winner) < roster->players.size())
    winnerName = roster->players[static_cast<size_t>(*winner)].roomPlayer.nickName;
  std::printf("winner %s\n", winnerName.c_str());
  std::fflush(stdout);
  // Through the winner's screen back to the lobby, as every player goes: leaving at once
  // could take the win's own calls with it, and the others would play on alone.
  me.deadline = me.engine->Now() + 30;
  me.RunUntil([&] { return me.engine->sceneName() == "Menu" && !me.engine->sceneLoadPending(); });
  if (NetworkManager* nm = me.engine->Instance<NetworkManager>()) nm->ReportLeftRoom();
  return 0;
}

}  // namespace

RUMBLE_COMMAND("bot", "one computer player on a room server, hosting or joining a room", RunBot);

}  // namespace rumble::app
