// rumble-loadgen: R rooms x 4 clients against a running rumble-server. Every client sends
// state sync at 20 Hz (28 bytes) and one call to All twice a second, each stamped with its
// send time; the figures cover only messages sent inside the measured interval.
//
// The clients' steps and traffic are in load_clients.cpp, what is measured and printed in
// measurement.cpp; this file sets a run up and times its phases.
#include <CLI/CLI.hpp>
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include "base/option_checks.h"
#include "base/text.h"
#include "bench/loadgen/load_clients.h"
#include "bench/loadgen/measurement.h"

namespace {

using namespace rumble::loadgen;
using Clock = std::chrono::steady_clock;

// "HOST:PORT", or HOST alone for the default port.
bool ParseServer(const std::string& text, ServerAddress& out) {
  if (text.find(':') == std::string::npos) {
    out.host = text;
    return rumble::text::IsHostName(text);
  }
  const auto address = rumble::text::ParseHostPort(text);
  if (!address) return false;
  out.host = address->host;
  out.port = address->port;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rooms = 1;
  double seconds = 10.0;
  double warmup = 2.0;
  std::string server = "127.0.0.1:7777";
  std::vector<int> serverPids;
  bool json = false;
  int threads = 0;
  CLI::App app{"Load generator for rumble-server"};
  app.add_option("--rooms", rooms, "rooms of four clients")->check(CLI::Range(1, 8000));
  app.add_option("--seconds", seconds, "measured interval")->check(rumble::options::FiniteRange(0.1, 3600));
  app.add_option("--warmup", warmup, "seconds of traffic before measuring")->check(rumble::options::FiniteRange(0, 3600));
  app.add_option("--server", server, "HOST:PORT[,HOST:PORT...] of the room servers' front doors; clients spread over them");
  app.add_option("--server-pid", serverPids, "pids of the servers, for their CPU time and memory")->delimiter(',');
  app.add_option("--threads", threads, "client threads (0 picks one per 50 rooms, at most 16, enough for ENet's 4,095 peers each)")
      ->check(CLI::Range(0, 64));
  app.add_flag("--json", json, "print one JSON object");
  bool aligned = false;
  app.add_flag("--aligned", aligned, "send from all clients of a thread at the same tick");
  bool bare = false;
  app.add_flag("--bare", bare, "drive rumble-bare-relay instead of rumble-server");
  CLI11_PARSE(app, argc, argv);

  ClientThreadOptions options;
  options.spread = !aligned;
  options.bare = bare;
  for (size_t from = 0; from <= server.size();) {
    const size_t comma = std::min(server.find(',', from), server.size());
    ServerAddress address;
    const std::string one = server.substr(from, comma - from);
    if (!ParseServer(one, address)) {
      std::fprintf(stderr, "rumble-loadgen: --server must be HOST:PORT with a port from 1 to 65535: %s\n", one.c_str());
      return 2;
    }
    options.servers.push_back(address);
    from = comma + 1;
  }
  // A thousand clients keep one thread busy: more rooms than that measure the generator.
  if (threads <= 0) threads = std::clamp(rooms / 50, 1, 16);
  // One ENet host per thread holds at most 4,095 peers.
  threads = std::max(threads, (rooms * kClientsPerRoom + 4000) / 4000);
  threads = std::min(threads, rooms);
  options.pendingMax = std::max(1, 48 / threads);

  if (enet_initialize() != 0) return 1;
  std::vector<std::vector<LoadClient>> perThread(static_cast<size_t>(threads));
  for (int r = 0; r < rooms; ++r)
    for (int s = 0; s < kClientsPerRoom; ++s) {
      LoadClient c;
      c.room = r;
      c.slot = s;
      // Every front door takes creates and joins: a room's clients come in through several.
      c.server = (r * kClientsPerRoom + s) % static_cast<int>(options.servers.size());
      perThread[static_cast<size_t>(r % threads)].push_back(std::move(c));
    }
  LoadControl control;
  std::vector<Tally> tallies(static_cast<size_t>(threads));
  std::vector<ClientThreadOptions> threadOptions(static_cast<size_t>(threads), options);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    const size_t i = static_cast<size_t>(t);
    threadOptions[i].seed = 1234u + static_cast<unsigned>(t);
    pool.emplace_back([&, i] { RunClientThread(threadOptions[i], control, perThread[i], tallies[i]); });
  }

  const int total = rooms * kClientsPerRoom;
  // Setting up takes longer the more rooms there are, but a start that stops moving has failed.
  const auto setupEnd = Clock::now() + std::chrono::seconds(30 + rooms / 10);
  auto lastProgress = Clock::now();
  int seen = 0;
  while (seen < total && Clock::now() < setupEnd && Clock::now() - lastProgress < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (const int ready = control.ready.load(); ready != seen) {
      seen = ready;
      lastProgress = Clock::now();
    }
  }
  if (control.ready.load() < total) {
    if (control.ready.load() == 0)
      std::fprintf(stderr, "rumble-loadgen: no client got ready: is a rumble-server answering at %s?\n", server.c_str());
    else
      std::fprintf(stderr,
                   "rumble-loadgen: only %d of %d clients got ready (every client comes from this machine's one "
                   "address: start the servers with --max-peers-per-address and --max-peers above the clients)\n",
                   control.ready.load(), total);
    control.stop = true;
    for (auto& th : pool) th.join();
    int shown = 0;
    for (const auto& clients : perThread)
      for (const LoadClient& c : clients)
        if ((c.phase != LoadClient::Phase::InRoom || c.view == 0) && shown++ < 8)
          std::fprintf(stderr, "rumble-loadgen: room %d's client %d stopped at %s: %s\n", c.room, c.slot,
                       c.at.empty() ? "its first server" : c.at.c_str(), c.step.empty() ? "no answer" : c.step.c_str());
    return 1;
  }
  control.sending = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
  RunSamples samples;
  samples.serverBefore = ReadProcs(serverPids);
  samples.selfBefore = ReadProc(getpid());
  const int64_t start = NowNs();
  control.window.end = start + static_cast<int64_t>(seconds * 1e9);
  control.window.start = start;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  samples.serverAfter = ReadProcs(serverPids);
  samples.selfAfter = ReadProc(getpid());
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // let the last ones land
  control.stop = true;
  for (auto& th : pool) th.join();
  enet_deinitialize();

  Summary summary = Summarize(tallies, samples, rooms, total, seconds, threads);
  summary.serverMeasured = !serverPids.empty();
  if (json) {
    std::printf("%s\n", ToJson(summary).dump().c_str());
  } else {
    std::printf("%s", ToText(summary).c_str());
  }
  return 0;
}
