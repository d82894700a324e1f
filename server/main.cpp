// rumble-server: the room service on UDP, on one shard per thread.

#include <CLI/CLI.hpp>
#include <sched.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "base/option_checks.h"
#include "protocol/reward_token.h"
#include "server/shard_group.h"

namespace {
// Turns the command line into a ShardGroup, keeps it running until SIGINT or SIGTERM, and logs
// totals over its shards at intervals. Options are bound to fields of one ShardGroupOptions, so
// main fills in defaults first, parses, then derives and checks the values that depend on each
// other, and only then builds the group. Wrong combinations of options end with exit code 2, and a
// key, directory or start that fails ends with 1. After the start main only polls this flag, the
// one thing it shares with the signal handler, and reads the shards' status.
std::atomic<bool> gStop{false};
// Only stores the flag: logging, locking or stopping threads is not allowed inside a signal
// handler, so that work waits for the loop in main to see it.
void OnSignal(int) { gStop = true; }

// One shard per core this process may run on: a server started under taskset or in a
// container limited to some cores would otherwise run more shards than it has cores, and
// their threads would take turns on them.
int DefaultShards() {
  // May be 0 when the count is unknown; the clamp below turns that into one shard.
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t allowed;
  // The call fails when the kernel's CPU mask does not fit in cpu_set_t, and the count from
  // hardware_concurrency then stands.
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = CPU_COUNT(&allowed);
  // On a 64-core host, a process confined to 4 cores gets 4 shards and an unconfined one gets 16.
  // The cap holds for the default alone: --threads takes up to 64.
  return std::clamp(cores, 1, 16);
}
}  // namespace

int main(int argc, char** argv) {
  rumble::server::ShardGroupOptions group;
  // A reference into group, not a copy: what the parser writes through options reaches the
  // ShardGroup with group itself.
  rumble::server::EnetServerOptions& options = group.server;
  // Defaults must be in place before the options are registered, because capture_default_str
  // copies the value of that moment into the help text.
  group.shards = DefaultShards();
  options.maxPeers = 4095;  // ENet's most; a slot not in use costs its memory alone
  double statusSeconds = 5.0;
  std::string clusterKeyFile;
  std::string directoryUrl;
  CLI::App app{"Rune Rumble room service"};
  // add_option keeps a reference to its variable and writes to it during the parse, so each bound
  // variable must live until CLI11_PARSE, and none holds the user's value before it.
  app.add_option("--port", options.port, "UDP port of the front door; further shards take the ports after it")
      ->capture_default_str();
  app.add_option("--bind", options.bindAddress, "address to bind")->capture_default_str();
  app.add_option("--threads", group.shards, "shards, one thread and one UDP port each (default: the cores it may run on, at most 16)")
      ->capture_default_str()->check(CLI::Range(1, 64));
  // The delimiter splits one argument, so 7777,7780 makes two entries. The number of entries later
  // replaces --threads.
  app.add_option("--shard-ports", group.ports, "the shards' ports, the front door first (instead of --port and the ports after it)")
      ->delimiter(',');
  app.add_option("--public-host", group.publicHost,
                 "the address clients reach this server at, for redirects (default: the bind address, or 127.0.0.1)");
  app.add_option("--cluster-key", clusterKeyFile,
                 "file with the secret every server of the service shares for seat tickets (default: made at start)");
  app.add_option("--directory", directoryUrl, "where rooms are found across servers: redis://HOST:PORT (default: this process)");
  app.add_option("--ticket-seconds", group.ticketSeconds, "how long a redirected client has to claim its seat")
      ->capture_default_str()->check(rumble::options::FiniteRange(0.5, 60));
  // With the in-process directory, a new room goes to the fullest shard whose load is still below
  // this number. At 100, loads of 40 and 70 send it to the second shard, and loads of 100 and 70
  // do too. When no shard is below it, as with 0, the least loaded one is taken, counting its
  // lobby connections as well.
  app.add_option("--shard-fill", group.shardFill,
                 "clients a shard takes before new rooms go to the next (0: each room to the least loaded shard)")
      ->capture_default_str()->check(CLI::Range(0, 1 << 20));
  app.add_option("--max-seats-per-address", group.seatsPerAddress,
                 "seats on their way to another shard from one address at once (0: no limit)")
      ->capture_default_str();
  app.add_option("--max-peers", options.maxPeers, "connections per shard")
      ->capture_default_str()->check(CLI::Range(1, 4095));
  app.add_option("--max-peers-per-address", options.maxPeersPerAddress, "connections from one IP address")
      ->capture_default_str()->check(CLI::Range(1, 4095));
  app.add_option("--max-pending", options.room.maxPendingPeers,
                 "connections that have not said hello (the oldest of the address holding the most make way)")
      ->capture_default_str();
  app.add_option("--max-pending-per-address", options.room.maxPendingPerAddress,
                 "connections from one address that have not said hello (its oldest makes way; 0: no share)")
      ->capture_default_str();
  app.add_option("--max-half-open", options.maxHalfOpen,
                 "connections in ENet's own handshake (the oldest of the address holding the most make way)")
      ->capture_default_str();
  app.add_option("--max-half-open-per-address", options.maxHalfOpenPerAddress,
                 "connections from one address in ENet's own handshake (its oldest makes way; 0: no share)")
      ->capture_default_str();
  app.add_option("--half-open-without-cookie", options.halfOpenWithoutCookie,
                 "connections in ENet's handshake from which a new one needs the cookie the game's client asks "
                 "first (more than --max-half-open: never)")
      ->capture_default_str();
  app.add_option("--half-open-timeout-ms", options.halfOpenTimeoutMs, "time to finish ENet's handshake")
      ->capture_default_str();
  app.add_option("--max-backlog-bytes", options.maxBacklogBytes,
                 "bytes queued for one client before it is cut off")->capture_default_str();
  app.add_option("--max-waiting-bytes", options.maxWaitingBytes,
                 "bytes received from one client and not yet handled (hold its whole window)")->capture_default_str();
  app.add_option("--max-buffered-bytes", options.room.maxBufferedBytes, "bytes of a room's buffered calls")
      ->capture_default_str();
  app.add_option("--rate", options.room.rateLimitPerSecond, "messages per second per client, sustained")
      ->capture_default_str()->check(rumble::options::FinitePositive());
  app.add_option("--burst", options.room.rateLimitBurst, "messages per client at once")
      ->capture_default_str()->check(rumble::options::FiniteRange(1, 1e9));
  app.add_option("--byte-rate", options.room.byteRatePerSecond, "bytes per second per client, sustained")
      ->capture_default_str()->check(rumble::options::FinitePositive());
  app.add_option("--byte-burst", options.room.byteBurst, "bytes per client at once (at least one packet)")
      ->capture_default_str()->check(rumble::options::FiniteRange(rumble::protocol::kMaxClientPacketBytes, 1e12));
  app.add_option("--replay-rate", options.room.replayBytesPerSecond,
                 "bytes of room history per second sent to the joins of one address, sustained")
      ->capture_default_str()->check(rumble::options::FinitePositive());
  app.add_option("--replay-burst", options.room.replayBurst,
                 "bytes of room history the joins of one address may take at once (at least a full room's)")
      ->capture_default_str()->check(rumble::options::FiniteRange(0, 1e12));
  app.add_option("--resume-seconds", options.room.resumeSeconds,
                 "how long a member whose link dropped keeps its place (0: it leaves at once)")
      ->capture_default_str()->check(rumble::options::FiniteRange(0, 86400));
  app.add_option("--timeout-ms", options.timeoutMaximumMs, "time after which a silent client is dropped")
      ->capture_default_str();
  // Optional, so that a pause given as 0 differs from none given. It is bound here and copied into
  // the pacing options after the parse.
  std::optional<uint32_t> fixedPauseMicros;
  app.add_option("--min-round-us", fixedPauseMicros,
                 "a fixed pause between two rounds of a shard, whatever its load (default: none while the shard "
                 "is quiet, growing to --max-pause-us as it gets busy)")
      ->check(CLI::Range(0u, 50000u));
  app.add_option("--max-pause-us", options.pacing.maxPauseMicros, "longest pause between two rounds of a busy shard")
      ->capture_default_str()->check(CLI::Range(0u, 50000u));
  app.add_option("--socket-buffer", options.socketBufferBytes, "socket receive and send buffer bytes (0: ENet's)")
      ->capture_default_str();
  app.add_option("--status-seconds", statusSeconds, "seconds between status lines")
      ->capture_default_str()->check(rumble::options::FiniteRange(0.1, 86400));
  std::string rewardKeyFile;
  app.add_option("--reward-key", rewardKeyFile,
                 "file with the ad server's public key (base64, as /ads/key gives it): creating or joining "
                 "a room needs a fresh, unused reward token signed by it");
  // Whether the option was given decides if there is a door, not its value, since 0 is within the
  // accepted range.
  std::optional<uint16_t> wsPort;
  app.add_option("--ws-port", wsPort,
                 "TCP port of the front door's WebSocket door for browsers; further shards take the ports after it "
                 "(default: no WebSocket door)")->check(CLI::Range(0, 65535));
  std::vector<std::string> wsOrigins;
  app.add_option("--ws-origin", wsOrigins,
                 "a page origin allowed to open the WebSocket door, as the browser sends it "
                 "(\"https://play.example.com\"); repeat or separate by commas (default: any)")->delimiter(',');
  std::vector<std::string> wsTrustedProxies;
  app.add_option("--ws-trusted-proxy", wsTrustedProxies,
                 "address of a front (a TLS proxy) whose WebSocket connections name the browser's address in "
                 "X-Real-IP, which then counts for the limits per address; repeat or separate by commas")
      ->delimiter(',')
      ->check(rumble::options::IpAddress());
  std::string wsBind;
  app.add_option("--ws-bind", wsBind,
                 "address the WebSocket doors listen on (default: --bind's); 127.0.0.1 behind a TLS front");
  app.add_option("--ws-public-ports", group.webSocketPublicPorts,
                 "the ports browsers reach the WebSocket doors at, the front door's first, when a front such as "
                 "a TLS proxy listens for them (default: the doors' own)")->delimiter(',');
  // Returns from main on a parse error, and also after --help, with the exit code CLI11 chooses.
  // Everything below can rely on final values that passed their single-option checks.
  CLI11_PARSE(app, argc, argv);
  if (wsPort) {
    rumble::server::WebSocketDoorOptions door;
    door.bindAddress = wsBind;  // empty: where the ENet hosts are
    door.port = *wsPort;
    door.allowedOrigins = wsOrigins;
    door.trustedProxies = wsTrustedProxies;
    // The door takes over the time limit of ENet's handshake, in seconds and never under half a
    // second: 2000 ms gives 2.0, and 200 ms gives 0.5 instead of 0.2. Dividing by 1000.0 keeps the
    // fraction.
    door.handshakeSeconds = std::max(0.5, options.halfOpenTimeoutMs / 1000.0);
    group.webSocket = door;
  } else if (!wsOrigins.empty() || !wsBind.empty() || !group.webSocketPublicPorts.empty() ||
             !wsTrustedProxies.empty()) {
    // Without a door these options would have no effect, so the start is refused instead of
    // leaving them silently ignored.
    spdlog::error("rumble-server: --ws-origin, --ws-bind, --ws-public-ports and --ws-trusted-proxy need --ws-port");
    return 2;
  }
  if (!rewardKeyFile.empty()) {
    std::error_code error;
    std::ifstream in(rewardKeyFile);
    // On Linux a directory can be opened as an input stream and fails only when read, so the
    // stream test alone would let one through. The overload with an error code keeps is_directory
    // from throwing.
    if (!in || std::filesystem::is_directory(rewardKeyFile, error)) {
      spdlog::error("rumble-server: cannot read the reward key file '{}'", rewardKeyFile);
      return 2;
    }
    std::string text;
    in >> text;  // the key, without the white space around it
    // A key that does not decode ends the start. Carrying on would run the server without the
    // token requirement the operator asked for.
    const auto rewardKey = rumble::reward::DecodePublicKey(text);
    if (!rewardKey) {
      spdlog::error("rumble-server: the reward key file '{}' holds no Ed25519 public key in base64", rewardKeyFile);
      return 2;
    }
    options.room.rewardKey = *rewardKey;
    spdlog::info("rumble-server: creating or joining a room needs a reward token");
  }
  // Keeps the minimum from exceeding the maximum when --timeout-ms is low: 3000 brings the default
  // minimum of 5000 down to 3000, while 60000 leaves it at 5000.
  options.timeoutMinimumMs = std::min(options.timeoutMinimumMs, options.timeoutMaximumMs);
  // The list of ports wins over --threads: two ports make two shards even with --threads 8. This
  // must come before the checks below, which compare against the final number of shards.
  if (!group.ports.empty()) group.shards = static_cast<int>(group.ports.size());
  options.pacing.fixedPauseMicros = fixedPauseMicros;
  // Shards take consecutive ports, so the last is port + shards - 1: from 65530, six shards end at
  // 65535 and pass, and seven are refused. The sum is done in int, so it cannot wrap at 16 bits.
  // Port 0 is left out because it asks for free ports, not a run of them.
  if (group.ports.empty() && options.port != 0 && options.port + group.shards - 1 > 65535) {
    spdlog::error("rumble-server: {} shards from the port {} would need ports past 65535; give a lower --port or "
                  "--shard-ports", group.shards, options.port);
    return 2;
  }
  // Ports are matched to shards by position, the front door's first, so a list of another length
  // would leave a shard without one or name one too many.
  if (!group.webSocketPublicPorts.empty() && group.webSocketPublicPorts.size() != static_cast<size_t>(group.shards)) {
    spdlog::error("rumble-server: --ws-public-ports names {} ports for {} shards", group.webSocketPublicPorts.size(),
                  group.shards);
    return 2;
  }
  if (!group.publicHost.empty() && !rumble::server::IsPublicHostName(group.publicHost)) {
    spdlog::error("rumble-server: --public-host '{}' is no host name or IPv4 address of at most {} characters",
                  group.publicHost, rumble::protocol::kMaxHostName);
    return 2;
  }
  // Each port is compared only with those after it, which finds every pair once. For the last
  // entry the search starts at end() and finds nothing.
  for (size_t i = 0; i < group.ports.size(); ++i) {
    // Two shards cannot share a port; 0 (a free one each) may repeat.
    if (group.ports[i] != 0 &&
        std::find(group.ports.begin() + static_cast<std::ptrdiff_t>(i) + 1, group.ports.end(), group.ports[i]) != group.ports.end()) {
      spdlog::error("rumble-server: --shard-ports names the port {} twice", group.ports[i]);
      return 2;
    }
  }

  // A random key lasts for this run only, so tickets made under it mean nothing to another server
  // or after a restart. FromFile gives an empty optional on failure, which ends the start below.
  std::optional<rumble::server::ClusterKey> key =
      clusterKeyFile.empty() ? rumble::server::ClusterKey::Random() : rumble::server::ClusterKey::FromFile(clusterKeyFile);
  if (!key) return 1;
  // Stays null unless --directory names a shared one.
  std::shared_ptr<rumble::server::Directory> directory;
  if (!directoryUrl.empty()) {
    directory = rumble::server::MakeDirectoryFromUrl(directoryUrl);
    if (!directory) return 1;
    // Only a warning: the server still starts, with the random key made above.
    if (clusterKeyFile.empty())
      spdlog::warn("rumble-server: a shared directory without --cluster-key: other servers cannot honour this one's tickets");
  }

  // Installed before the start, so a signal that arrives while the shards come up sets the flag,
  // the status loop is skipped and Stop still runs.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  rumble::server::ShardGroup server(group, directory, *key);
  if (!server.Start()) return 1;
  const auto& addresses = server.Addresses();
  spdlog::info("rumble-server listening on {}:{} with {} shard{} ({})", options.bindAddress, server.Ports().front(),
               addresses.size(), addresses.size() == 1 ? "" : "s", fmt::join(addresses, ", "));
  if (group.webSocket) {
    spdlog::info("rumble-server: WebSocket door{} on TCP {} ({})", addresses.size() == 1 ? "" : "s",
                 fmt::join(server.WebSocketPorts(), ", "),
                 wsOrigins.empty() ? std::string("any page origin") : fmt::format("{}", fmt::join(wsOrigins, ", ")));
  }

  using Clock = std::chrono::steady_clock;
  // The cast turns fractional seconds into whole ticks of the clock, which the time point below
  // needs. The steady clock keeps the interval unaffected by changes to the system time.
  const auto statusEvery = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(statusSeconds));
  auto nextStatus = Clock::now() + statusEvery;
  while (!gStop) {
    // Bounds how long a stop request goes unnoticed to about 50 ms, however long the status
    // interval is. It is also shorter than the smallest interval allowed, 0.1 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (Clock::now() < nextStatus) continue;
    // Steps from the planned time, not from now, so late wake-ups do not add up. After a stall of
    // several intervals, the overdue lines come out on successive passes until the plan is ahead
    // again.
    nextStatus += statusEvery;
    // Made anew for each report, so one report's sums do not run into the next. The fields are
    // added one by one: a new counter in ServerStats shows up here only once it gets its own line
    // below.
    rumble::server::ServerStats s;
    uint64_t rounds = 0, datagramsIn = 0, datagramsOut = 0, calls = 0, halfOpen = 0, noCookie = 0, backlog = 0;
    double longestPause = 0, busiestRate = 0;
    for (const auto& shard : server.Status()) {
      s.rooms += shard.stats.rooms;
      s.members += shard.stats.members;
      s.peers += shard.stats.peers;
      s.messagesIn += shard.stats.messagesIn;
      s.messagesOut += shard.stats.messagesOut;
      s.packetsOut += shard.stats.packetsOut;
      s.droppedByRule += shard.stats.droppedByRule;
      s.redirects += shard.stats.redirects;
      s.evictedPending += shard.stats.evictedPending;
      s.overByteRate += shard.stats.overByteRate;
      s.joinsOverReplay += shard.stats.joinsOverReplay;
      s.seatsOverShare += shard.stats.seatsOverShare;
      halfOpen += shard.halfOpenDropped;
      noCookie += shard.connectsWithoutCookie;
      backlog += shard.closedForBacklog;
      rounds += shard.rounds;
      datagramsIn += shard.datagramsIn;
      datagramsOut += shard.datagramsOut;
      calls += shard.systemCalls;
      // Pause and arrival rate describe a single shard, so the largest is reported and not the
      // sum: pauses of 200 and 0 microseconds give 200. The two maxima may come from different
      // shards.
      longestPause = std::max(longestPause, shard.pauseMicros);
      busiestRate = std::max(busiestRate, shard.arrivalsPerSecond);
    }
    spdlog::info(
        "status: rooms {} members {} peers {} messages in {} out {} packets out {} dropped by rule {} redirects {} "
        "rounds {} datagrams in {} out {} in {} system calls; busiest shard {:.0f} datagrams/s, longest pause {:.0f} us",
        s.rooms, s.members, s.peers, s.messagesIn, s.messagesOut, s.packetsOut, s.droppedByRule, s.redirects, rounds,
        datagramsIn, datagramsOut, calls, busiestRate, longestPause);
    // Refusals and cuts have their own line, apart from the traffic above.
    spdlog::info(
        "status: refused idle connections {} unfinished handshakes {} connects without cookie {} backlog cuts {} "
        "packets over byte rate {} joins over replay budget {} seats over address share {}",
        s.evictedPending, halfOpen, noCookie, backlog, s.overByteRate, s.joinsOverReplay, s.seatsOverShare);
  }
  spdlog::info("rumble-server stopping");
  // Runs on the main thread, outside the signal handler, where waiting and locking are allowed.
  server.Stop();
  return 0;
}
