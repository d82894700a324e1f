#pragma once
// A whole match of bots on this machine: a room service started in-process
// (a real rumble-server on 127.0.0.1 over ENet, or the in-memory hub), the web
// backend in-process when it is built, and one full game client per bot, each an
// engine of its own with its own profile. The first client creates the room, the
// others join, the first sets map and mode and starts; the clients are stepped in
// turn until the match is won. A commentator (demo_commentary.h) tells the match
// as it goes, from the first client's point of view; the runner here only runs it and
// keeps its result.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bots/bot.h"
#include "online/backend_endpoint.h"

namespace rumble {
class Engine;
}

namespace rumble::app {

struct DemoOptions {
  int bots = 4;                   // 2..4
  bool timeBased = false;         // score-based (first to `goal` kills) or time-based (`goal` seconds)
  int goal = 5;
  std::string map;                // empty: drawn from the maps by the seed
  uint32_t seed = 1;
  bool overEnet = true;           // false: the in-memory hub (deterministic for a seed)
  // Over ENet: room servers' front doors to use instead of one in-process, host and port;
  // the bots take them in turn.
  std::vector<std::pair<std::string, uint16_t>> servers;
  float latency = 0;              // in memory: simulated seconds every message takes each way
  float speed = 12;               // over ENet: simulated seconds per wall second at most
  uint32_t linkTimeoutMs = 0;     // over ENet: a silent server is taken for lost after this (0: ENet's own)
  float dt = 1.0f / 60.0f;        // simulated frame
  float maxSimSeconds = 900;      // a match that has not ended by then fails
  bool backend = true;            // run the web backend in-process when it is built
  BackendEndpoint externalBackend;  // url set: this backend instead of one in-process
  std::vector<BotLevel> levels;   // per bot; empty: hard and easy by turns
  std::function<void(const std::string&)> report;  // the match log, a line at a time; null: quiet
  // Asked before every frame: true ends the run there (someone pressed Ctrl-C); null: never.
  std::function<bool()> stopRequested;
};

struct DemoResult {
  bool ok = false;
  bool stopped = false;           // stopRequested ended the run before the match was over
  std::string failure;            // why the match did not end, when !ok
  std::string map;
  bool timeBased = false;
  int winner = -1;                // roster index
  std::vector<std::string> names; // nick names by roster index
  // Each client's view of every character's score, by client and roster index (the clients
  // still in the room at the end: one whose link was gone for longer than the resume
  // window has left the match, and is listed in `gone`).
  std::vector<std::vector<int>> scoresByClient;
  std::vector<int> gone;
  // Per client: simulated seconds from its match's start time to the frame it ended (-1: not ended).
  std::vector<double> playedByClient;
  // Kills as the victims' own clients gave them: the attacker of each death. A kill given
  // around the win, which the master heard of only after it, is here but in no score.
  std::vector<int> killsByOwners;
  double secondsSimulated = 0;
  double secondsWall = 0;
  long frames = 0;

  const std::vector<int>& scores() const { return scoresByClient.front(); }
  bool ScoresAgree() const;
};

class DemoMatch {
 public:
  explicit DemoMatch(DemoOptions options);
  ~DemoMatch();
  DemoMatch(const DemoMatch&) = delete;
  DemoMatch& operator=(const DemoMatch&) = delete;

  // Runs the match from connecting to the winner; every loop is bounded.
  DemoResult Run();

  int clients() const;
  Engine& client(int i) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rumble::app
