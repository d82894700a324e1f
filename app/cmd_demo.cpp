// `rumble demo`: bots play a whole match on this machine, headless, and the
// match log is printed as it goes. The room server (and the web backend, when
// it is built) run in-process on loopback; each bot is a full client of its own.
#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "base/option_checks.h"
#include "app/commands.h"
#include "app/demo_match.h"
#include "base/text.h"
#include "platform/config/config.h"

namespace rumble::app {
namespace {

// Ctrl-C (or a SIGTERM) stops the match at the next frame, and everything the demo started
// stops with it: the bots, the room server, the web backend and the bots' profile folders.
// A second one ends the program at once.
std::atomic<int> gStopSignal{0};
void OnStopSignal(int signal) {
  gStopSignal = signal;
  std::signal(signal, SIG_DFL);
}

int RunDemo(int argc, char** argv) {
  CLI::App cli{"Bots play a match against each other, headless, and the match log is printed."};
  DemoOptions options;
  std::string mode = "score";
  std::string transport = "enet";
  int goal = 0;
  bool json = false;
  cli.add_option("--seed", options.seed, "seed of every random draw");
  cli.add_option("--bots", options.bots, "bots in the match")->check(CLI::Range(2, 4));
  cli.add_option("--mode", mode, "score: first to --goal kills; time: most kills after --goal seconds")
      ->check(CLI::IsMember({"score", "time"}));
  cli.add_option("--goal", goal, "kills to win, or seconds of a time-based match (default 5 kills, 90 s)")
      ->check(CLI::Range(1, 3600));
  cli.add_option("--map", options.map, "map name (default: drawn by the seed)");
  cli.add_option("--transport", transport, "enet: a real room server on 127.0.0.1; memory: in-process, deterministic")
      ->check(CLI::IsMember({"enet", "memory"}));
  std::vector<std::string> servers;
  cli.add_option("--server", servers,
                 "over ENet: room servers' front doors HOST:PORT[,HOST:PORT...] to play on instead of one in-process; "
                 "the bots take them in turn")
      ->delimiter(',');
  std::string backendUrl;
  cli.add_option("--backend", backendUrl,
                 "a web backend's base address to use instead of one in-process (its credential from the settings)");
  cli.add_option("--speed", options.speed, "over ENet: simulated seconds per wall second")->check(rumble::options::FiniteRange(0.5, 16));
  cli.add_flag("--json", json, "print one JSON object with the result instead of the log");
  CLI11_PARSE(cli, argc, argv);

  // The in-process services' own information lines would mix into the match log.
  spdlog::set_level(spdlog::level::warn);
  options.timeBased = mode == "time";
  options.goal = goal > 0 ? goal : (options.timeBased ? 90 : 5);
  options.overEnet = transport == "enet";
  for (const std::string& s : servers) {
    const std::optional<text::HostPort> address = text::ParseHostPort(s);
    if (!address) {
      std::fprintf(stderr, "rumble demo: --server takes HOST:PORT, not %s\n", s.c_str());
      return 2;
    }
    options.servers.emplace_back(address->host, address->port);
  }
  if (!backendUrl.empty()) {
    while (!backendUrl.empty() && backendUrl.back() == '/') backendUrl.pop_back();
    if (backendUrl.rfind("http://", 0) != 0 && backendUrl.rfind("https://", 0) != 0) {
      std::fprintf(stderr, "rumble demo: --backend takes an http:// or https:// address, not %s\n", backendUrl.c_str());
      return 2;
    }
    const config::ConfigLoad settings = config::LoadConfig(config::DefaultConfigPath());
    for (const std::string& problem : settings.problems) std::fprintf(stderr, "rumble demo: %s\n", problem.c_str());
    options.externalBackend.url = backendUrl;
    options.externalBackend.credential = settings.config.backendCredential;
    if (settings.config.backendCredential.empty()) {
      std::fprintf(stderr, "rumble demo: no backend credential is set (backendCredential or RUMBLE_BACKEND_CREDENTIAL); "
                           "the backend will refuse the bots' requests\n");
    }
    options.externalBackend.timeout = settings.config.httpTimeout;
  }
  if (!json) {
    options.report = [](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    };
  }
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  options.stopRequested = [] { return gStopSignal != 0; };
  DemoResult r;
  {
    DemoMatch match(options);
    r = match.Run();
  }  // what the match started is gone from here on
  if (r.stopped) {
    std::fprintf(stderr, "rumble demo: stopped before the match was over; the bots and the servers it started are shut down\n");
    return 128 + gStopSignal;
  }
  if (!r.ok) {
    std::fprintf(stderr, "demo failed: %s\n", r.failure.c_str());
    return 1;
  }
  const std::string winner = r.names.at(static_cast<size_t>(r.winner));
  if (json) {
    nlohmann::json scores = nlohmann::json::object();
    for (size_t i = 0; i < r.names.size(); ++i) scores[r.names[i]] = r.scores().at(i);
    // Clients whose place in the room was gone before the end (away longer than the resume window).
    nlohmann::json left = nlohmann::json::array();
    for (int i : r.gone) left.push_back(r.names.at(static_cast<size_t>(i)));
    nlohmann::json out = {{"winner", winner},
                          {"scores", scores},
                          {"mode", r.timeBased ? "time" : "score"},
                          {"map", r.map},
                          {"seconds_simulated", r.secondsSimulated},
                          {"seconds_wall", r.secondsWall},
                          {"left", left}};
    std::printf("%s\n", out.dump().c_str());
  } else {
    std::string line;
    for (size_t i = 0; i < r.names.size(); ++i) line += (i ? ", " : "") + r.names[i] + " " + std::to_string(r.scores().at(i));
    std::printf("%s won on %s (%s): %.0f s simulated in %.1f s of wall time, %ld frames\n", winner.c_str(), r.map.c_str(),
                line.c_str(), r.secondsSimulated, r.secondsWall, r.frames);
  }
  return 0;
}

}  // namespace

RUMBLE_COMMAND("demo", "bots play a whole match headless and the match log is printed", RunDemo);

}  // namespace rumble::app
