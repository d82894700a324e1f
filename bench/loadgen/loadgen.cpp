// rumble-loadgen: R rooms x 4 clients against a running rumble-server. Every client sends
// state sync at 20 Hz (28 bytes) and one call to All twice a second, each stamped with its
// send time; the figures cover only messages sent inside the measured interval.

#include <CLI/CLI.hpp>
#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "protocol/messages.h"

namespace {

using namespace rumble::protocol;
using Clock = std::chrono::steady_clock;

constexpr int kClientsPerRoom = 4;
constexpr int64_t kSyncPeriodNs = 50'000'000;   // 20 Hz
constexpr int64_t kRpcPeriodNs = 500'000'000;   // twice a second
constexpr size_t kSyncPayload = 28;

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

struct Window {
  std::atomic<int64_t> start{0};
  std::atomic<int64_t> end{0};
  bool Inside(int64_t t) const {
    const int64_t s = start.load(std::memory_order_relaxed);
    return s != 0 && t >= s && t < end.load(std::memory_order_relaxed);
  }
};

struct Client {
  int room = 0;
  int slot = 0;  // 0 creates the room
  ENetPeer* peer = nullptr;
  enum class Phase { Idle, Connecting, Hello, Lobby, Entering, InRoom } phase = Phase::Idle;
  int32_t actor = 0;
  int32_t view = 0;  // the object whose state this client sends
  int64_t nextSync = 0;
  int64_t nextRpc = 0;
  int64_t retryJoinAt = 0;
};

struct ThreadResult {
  uint64_t expected = 0;
  uint64_t delivered = 0;
  std::vector<uint32_t> latencyUs;
  int ready = 0;
  int failed = 0;
};

struct Shared {
  std::string host;
  uint16_t port = 7777;
  std::string app = "loadgen";
  Window window;
  std::atomic<int> ready{0};
  std::atomic<bool> sending{false};
  std::atomic<bool> stop{false};
  int pendingPerThread = 8;
  bool spread = true;  // every client its own random send phase; false: one tick per thread
  bool bare = false;   // talk to rumble-bare-relay: raw stamped packets, no room protocol
};

void SendMsg(ENetPeer* peer, const ClientMessage& msg, Channel ch = Channel::Reliable) {
  std::vector<uint8_t> bytes;
  Encode(msg, bytes);
  ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ch == Channel::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (enet_peer_send(peer, static_cast<uint8_t>(ch), p) != 0) enet_packet_destroy(p);
}

void SendRaw(ENetPeer* peer, const void* data, size_t size, Channel ch) {
  ENetPacket* p = enet_packet_create(data, size, ch == Channel::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (enet_peer_send(peer, static_cast<uint8_t>(ch), p) != 0) enet_packet_destroy(p);
}

int64_t StampOf(std::span<const uint8_t> b) {
  int64_t t = 0;
  if (b.size() >= 8) std::memcpy(&t, b.data(), 8);
  return t;
}

void RunThread(Shared& shared, std::vector<Client>& clients, ThreadResult& result, unsigned seed) {
  ENetHost* host = enet_host_create(nullptr, clients.size(), kChannelCount, 0, 0);
  if (!host) {
    std::fprintf(stderr, "rumble-loadgen: cannot open a socket\n");
    result.failed = static_cast<int>(clients.size());
    return;
  }
  ENetAddress address{};
  enet_address_set_host(&address, shared.host.c_str());
  address.port = shared.port;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int64_t> syncPhase(0, kSyncPeriodNs - 1), rpcPhase(0, kRpcPeriodNs - 1);
  std::vector<Client*> byRoomMaster(clients.size(), nullptr);
  bool started = false;

  auto clientOf = [&](ENetPeer* peer) { return static_cast<Client*>(peer->data); };
  auto markReady = [&](Client& c) {
    ++result.ready;
    shared.ready.fetch_add(1);
    (void)c;
  };

  while (!shared.stop.load()) {
    // Connect in small waves so that the server's pending-handshake cap is never hit.
    int connecting = 0;
    for (Client& c : clients) connecting += (c.phase == Client::Phase::Connecting || c.phase == Client::Phase::Hello);
    for (Client& c : clients) {
      if (connecting >= shared.pendingPerThread) break;
      if (c.phase != Client::Phase::Idle) continue;
      c.peer = enet_host_connect(host, &address, kChannelCount, 0);
      if (!c.peer) break;
      c.peer->data = &c;
      c.phase = Client::Phase::Connecting;
      ++connecting;
    }

    const int64_t now = NowNs();
    if (shared.sending.load(std::memory_order_relaxed)) {
      if (!started) {
        started = true;
        // By default every client keeps its own phase, as independent devices do;
        // --aligned ticks all clients of a thread together (bursts of one datagram each).
        for (Client& c : clients) {
          c.nextSync = now + (shared.spread ? syncPhase(rng) : 0);
          c.nextRpc = now + (shared.spread ? rpcPhase(rng) : 0);
        }
      }
      uint8_t payload[kSyncPayload] = {};
      for (Client& c : clients) {
        if (c.phase != Client::Phase::InRoom || c.view == 0) continue;
        if (now >= c.nextSync) {
          c.nextSync += kSyncPeriodNs;
          const int64_t t = NowNs();
          std::memcpy(payload, &t, 8);
          std::memcpy(payload + 8, &c.actor, 4);
          if (shared.bare)
            SendRaw(c.peer, payload, kSyncPayload, Channel::Sync);
          else
            SendMsg(c.peer, c2s::Sync{c.view, Bytes(payload, payload + kSyncPayload)}, Channel::Sync);
          if (shared.window.Inside(t)) result.expected += kClientsPerRoom - 1;
        }
        if (now >= c.nextRpc) {
          c.nextRpc += kRpcPeriodNs;
          const int64_t t = NowNs();
          Bytes stamp(8);
          std::memcpy(stamp.data(), &t, 8);
          if (shared.bare)
            SendRaw(c.peer, stamp.data(), stamp.size(), Channel::Reliable);
          else
            SendMsg(c.peer, c2s::Rpc{c.view, "LoadPing", RpcTarget::All(), {stamp}});
          if (shared.window.Inside(t)) result.expected += kClientsPerRoom - 1;
        }
      }
    }
    for (Client& c : clients) {
      if (c.phase == Client::Phase::Lobby && c.slot != 0 && c.retryJoinAt <= now) {
        SendMsg(c.peer, c2s::JoinRoom{"lg-" + std::to_string(c.room)});
        c.phase = Client::Phase::Entering;
      }
    }
    enet_host_flush(host);

    ENetEvent ev;
    int r = enet_host_service(host, &ev, 1);
    while (r > 0) {
      Client* c = ev.peer ? clientOf(ev.peer) : nullptr;
      if (ev.type == ENET_EVENT_TYPE_CONNECT && c) {
        enet_peer_throttle_configure(c->peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
        if (shared.bare) {
          // The relay's whole handshake: the room this client belongs to.
          SendRaw(c->peer, &c->room, sizeof c->room, Channel::Reliable);
          c->phase = Client::Phase::InRoom;
          c->view = 1;
          markReady(*c);
        } else {
          c->phase = Client::Phase::Hello;
          SendMsg(c->peer, c2s::Hello{kProtocolVersion, shared.app});
        }
      } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT && c) {
        std::fprintf(stderr, "rumble-loadgen: a client of room %d lost its connection\n", c->room);
        ++result.failed;
        c->phase = Client::Phase::Idle;
        c->peer = nullptr;
      } else if (ev.type == ENET_EVENT_TYPE_RECEIVE && c && shared.bare) {
        const int64_t at = NowNs();
        const int64_t sent = StampOf({ev.packet->data, ev.packet->dataLength});
        enet_packet_destroy(ev.packet);
        if (shared.window.Inside(sent)) {
          ++result.delivered;
          result.latencyUs.push_back(static_cast<uint32_t>(std::max<int64_t>(0, at - sent) / 1000));
        }
      } else if (ev.type == ENET_EVENT_TYPE_RECEIVE && c) {
        const int64_t at = NowNs();
        auto msgs = DecodeServerPacket({ev.packet->data, ev.packet->dataLength});
        enet_packet_destroy(ev.packet);
        if (!msgs) {
          std::fprintf(stderr, "rumble-loadgen: malformed packet from the server\n");
          msgs.emplace();
        }
        for (ServerMessage& m : *msgs) {
          auto count = [&](int64_t sent) {
            if (!shared.window.Inside(sent)) return;
            ++result.delivered;
            result.latencyUs.push_back(static_cast<uint32_t>(std::max<int64_t>(0, at - sent) / 1000));
          };
          if (auto* s = std::get_if<s2c::Sync>(&m)) {
            count(StampOf(s->data));
          } else if (auto* rpc = std::get_if<s2c::Rpc>(&m)) {
            if (!rpc->args.empty())
              if (auto* b = std::get_if<Bytes>(&rpc->args[0])) count(StampOf(*b));
          } else if (std::holds_alternative<s2c::Welcome>(m)) {
            c->phase = Client::Phase::Lobby;
            if (c->slot == 0) {
              SendMsg(c->peer, c2s::CreateRoom{"lg-" + std::to_string(c->room), kClientsPerRoom, false, true});
              c->phase = Client::Phase::Entering;
            } else {
              c->retryJoinAt = NowNs() + 20'000'000;
            }
          } else if (auto* entered = std::get_if<s2c::RoomEntered>(&m)) {
            c->phase = Client::Phase::InRoom;
            c->actor = entered->localActor;
            if (entered->created) {
              // The master creates one object per seat and hands them out as members arrive.
              for (int i = 1; i <= kClientsPerRoom; ++i)
                SendMsg(c->peer, c2s::Instantiate{c->actor * kViewIdsPerActor + i, "LoadBot", {}, {}, 0});
              c->view = c->actor * kViewIdsPerActor + 1;
              byRoomMaster[&*c - &clients[0]] = c;
              markReady(*c);
            }
          } else if (auto* joined = std::get_if<s2c::MemberJoined>(&m)) {
            if (c->slot == 0 && joined->member.actor <= kClientsPerRoom)
              SendMsg(c->peer, c2s::TransferOwnership{c->actor * kViewIdsPerActor + joined->member.actor, joined->member.actor});
          } else if (auto* owner = std::get_if<s2c::OwnershipChanged>(&m)) {
            if (owner->owner == c->actor && c->view == 0) {
              c->view = owner->viewId;
              markReady(*c);
            }
          } else if (auto* failed = std::get_if<s2c::JoinFailed>(&m)) {
            (void)failed;  // the room is not there yet: try again shortly
            c->phase = Client::Phase::Lobby;
            c->retryJoinAt = NowNs() + 20'000'000;
          } else if (auto* err = std::get_if<s2c::Error>(&m)) {
            std::fprintf(stderr, "rumble-loadgen: server error %u: %s\n", err->code, err->message.c_str());
          }
        }
      }
      r = enet_host_check_events(host, &ev);
    }
  }
  for (Client& c : clients)
    if (c.peer) enet_peer_disconnect_now(c.peer, 0);
  enet_host_flush(host);
  enet_host_destroy(host);
}

struct ProcSample {
  double cpuSeconds = 0;
  long rssKiB = 0;
};

ProcSample ReadProc(int pid) {
  ProcSample s;
  if (pid <= 0) return s;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (std::getline(stat, line)) {
    // Fields after the command name, which is in parentheses and may hold blanks.
    auto close = line.rfind(')');
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stoul(field);
      if (i == 15) stime = std::stoul(field);
    }
    s.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) s.rssKiB = std::stol(line.substr(6));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int rooms = 1;
  double seconds = 10.0;
  double warmup = 2.0;
  std::string server = "127.0.0.1:7777";
  int serverPid = 0;
  bool json = false;
  int threads = 0;
  CLI::App app{"Load generator for rumble-server"};
  app.add_option("--rooms", rooms, "rooms of four clients")->check(CLI::Range(1, 1000));
  app.add_option("--seconds", seconds, "measured interval")->check(CLI::PositiveNumber);
  app.add_option("--warmup", warmup, "seconds of traffic before measuring");
  app.add_option("--server", server, "HOST:PORT of the room server");
  app.add_option("--server-pid", serverPid, "pid of the server, for its CPU time and memory");
  app.add_option("--threads", threads, "client threads (0 picks one per 50 rooms, at most 8)");
  app.add_flag("--json", json, "print one JSON object");
  bool aligned = false;
  app.add_flag("--aligned", aligned, "send from all clients of a thread at the same tick");
  bool bare = false;
  app.add_flag("--bare", bare, "drive rumble-bare-relay instead of rumble-server");
  CLI11_PARSE(app, argc, argv);

  Shared shared;
  shared.spread = !aligned;
  shared.bare = bare;
  auto colon = server.rfind(':');
  shared.host = colon == std::string::npos ? server : server.substr(0, colon);
  if (colon != std::string::npos) shared.port = static_cast<uint16_t>(std::stoi(server.substr(colon + 1)));
  if (threads <= 0) threads = std::clamp(rooms / 50, 1, 8);
  threads = std::min(threads, rooms);
  shared.pendingPerThread = std::max(1, 48 / threads);

  if (enet_initialize() != 0) return 1;
  std::vector<std::vector<Client>> perThread(threads);
  for (int r = 0; r < rooms; ++r)
    for (int s = 0; s < kClientsPerRoom; ++s) perThread[r % threads].push_back(Client{r, s});
  std::vector<ThreadResult> results(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] { RunThread(shared, perThread[t], results[t], 1234u + t); });

  const int total = rooms * kClientsPerRoom;
  const auto setupEnd = Clock::now() + std::chrono::seconds(30 + rooms / 10);
  while (shared.ready.load() < total && Clock::now() < setupEnd) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (shared.ready.load() < total) {
    std::fprintf(stderr, "rumble-loadgen: only %d of %d clients got ready\n", shared.ready.load(), total);
    shared.stop = true;
    for (auto& th : pool) th.join();
    return 1;
  }
  shared.sending = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
  const ProcSample before = ReadProc(serverPid);
  const ProcSample selfBefore = ReadProc(getpid());
  const int64_t start = NowNs();
  shared.window.end = start + static_cast<int64_t>(seconds * 1e9);
  shared.window.start = start;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const ProcSample after = ReadProc(serverPid);
  const ProcSample selfAfter = ReadProc(getpid());
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // let the last ones land
  shared.stop = true;
  for (auto& th : pool) th.join();
  enet_deinitialize();

  uint64_t expected = 0, delivered = 0;
  std::vector<uint32_t> lat;
  for (auto& r : results) {
    expected += r.expected;
    delivered += r.delivered;
    lat.insert(lat.end(), r.latencyUs.begin(), r.latencyUs.end());
  }
  std::sort(lat.begin(), lat.end());
  auto pct = [&](double p) -> uint32_t {
    if (lat.empty()) return 0;
    return lat[std::min(lat.size() - 1, static_cast<size_t>(p * static_cast<double>(lat.size())))];
  };
  const double msgsPerS = static_cast<double>(delivered) / seconds;
  const double cpu = after.cpuSeconds - before.cpuSeconds;
  const double cpuPerMillion = delivered ? cpu / (static_cast<double>(delivered) / 1e6) : 0.0;
  // The generator's own load, in cores: near its thread count it would be measuring itself.
  const double selfCores = (selfAfter.cpuSeconds - selfBefore.cpuSeconds) / seconds;
  if (json) {
    std::printf(
        "{\"rooms\": %d, \"delivered\": %llu, \"expected\": %llu, \"msgs_per_s\": %.1f, \"p50_us\": %u, "
        "\"p99_us\": %u, \"max_us\": %u, \"server_cpu_s_per_million\": %.2f, \"server_rss_kib\": %ld, "
        "\"loadgen_threads\": %d, \"loadgen_cores\": %.2f}\n",
        rooms, static_cast<unsigned long long>(delivered), static_cast<unsigned long long>(expected), msgsPerS, pct(0.5),
        pct(0.99), lat.empty() ? 0 : lat.back(), cpuPerMillion, after.rssKiB, threads, selfCores);
  } else {
    std::printf("rooms %d, clients %d, measured %.1f s\n", rooms, total, seconds);
    std::printf("delivered %llu of %llu expected (%.1f msgs/s)\n", static_cast<unsigned long long>(delivered),
                static_cast<unsigned long long>(expected), msgsPerS);
    std::printf("one-way latency p50 %u us, p99 %u us, max %u us\n", pct(0.5), pct(0.99), lat.empty() ? 0 : lat.back());
    if (serverPid > 0)
      std::printf("server: %.2f CPU s per million delivered, RSS %ld KiB\n", cpuPerMillion, after.rssKiB);
    std::printf("load generator: %d threads, %.2f cores busy\n", threads, selfCores);
  }
  return 0;
}
