#pragma once
// The load's clients and the thread that drives them. Each client goes through the steps a
// player's client would: connect, say hello, create its room (the first of the room) or join
// it, and own one networked object; then it sends state sync at 20 Hz (28 bytes) and one call
// to All twice a second, each stamped with its send time, and counts what reaches it.
// Against the bare relay there is no room protocol: one packet names the room, then raw
// stamped packets go back and forth.
#include <enet/enet.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/loadgen/measurement.h"

namespace rumble::loadgen {

inline constexpr int kClientsPerRoom = 4;
inline constexpr int64_t kSyncPeriodNs = 50'000'000;   // 20 Hz
inline constexpr int64_t kRpcPeriodNs = 500'000'000;   // twice a second
inline constexpr size_t kSyncPayload = 28;
// A joiner asks again this long after its room was not there yet.
inline constexpr int64_t kJoinRetryNs = 20'000'000;

struct LoadClient {
  enum class Phase { Idle, Connecting, Hello, Lobby, Entering, InRoom };

  int room = 0;
  int slot = 0;    // 0 creates the room
  int server = 0;  // index into the thread's servers
  ENetPeer* peer = nullptr;
  std::vector<uint8_t> ticket;  // the seat a redirect holds, claimed once the shard greets us
  std::string at;               // the shard the client ended up on, "host:port"
  ShardTally* shard = nullptr;  // its figures, once in the room
  Phase phase = Phase::Idle;
  int32_t actor = 0;
  int32_t view = 0;  // the object whose state this client sends
  int64_t nextSync = 0;
  int64_t nextRpc = 0;
  int64_t retryJoinAt = 0;
  std::string step;  // the last thing the server told it, to say where a client that never got ready stopped
};

// Where the clients connect.
struct ServerAddress {
  std::string host;
  uint16_t port = 7777;
};

// What the main thread tells every client thread, and learns from them.
struct LoadControl {
  std::atomic<int> ready{0};         // clients ready to send, over all threads
  std::atomic<bool> sending{false};  // the traffic runs
  std::atomic<bool> stop{false};
  Window window;                     // the measured interval
};

struct ClientThreadOptions {
  std::vector<ServerAddress> servers;
  std::string app = "loadgen";
  int pendingMax = 8;    // handshakes in flight at once, so that the server's cap is never hit
  bool spread = true;    // every client its own random send phase; false: one tick per thread
  bool bare = false;     // talk to rumble-bare-relay
  unsigned seed = 1234;  // the send phases' draws
};

// Runs `clients` on one ENet host until `control.stop`; counts into `tally`. A client sent
// to another shard follows the redirect as the game's client does.
void RunClientThread(const ClientThreadOptions& options, LoadControl& control, std::vector<LoadClient>& clients,
                     Tally& tally);

}  // namespace rumble::loadgen
