#pragma once
// The room service on several cores: N shards, each a room server on its own thread with its
// own ENet host and UDP port, owning whole rooms. The first shard is the front door where
// clients arrive; a create or join for a room elsewhere is answered with a redirect and a
// seat ticket. One shard with no shared directory is exactly the one-thread server.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/directory.h"
#include "server/enet_server.h"
#include "server/shard_router.h"
#include "server/ticket.h"

namespace rumble::server {

// A name or IPv4 address that fits a redirect: 1 to kMaxHostName letters, digits, '.', '-'
// and '_'. A longer one or one with other characters would start a server whose every
// redirect fails.
bool IsPublicHostName(const std::string& host);

struct ShardGroupOptions {
  EnetServerOptions server;     // bind address, limits; the port of each shard is set below
  int shards = 1;
  // One port per shard, the front door first; empty: server.port and the ports after it
  // (with server.port 0, every shard takes a free port).
  std::vector<uint16_t> ports;
  // The address clients reach the shards at; empty: the bind address, or 127.0.0.1 when
  // bound to every address.
  std::string publicHost;
  double ticketSeconds = 5.0;   // how long a redirected client has to claim its seat
  size_t seatsPerAddress = 3;   // seats on their way in from one address at once (0: no limit)
  // Clients a shard takes before new rooms go to the next (see Directory::SetShardFill; 0:
  // every room to the least loaded shard). About a thousand players keep a shard's rounds a
  // few datagrams full under the short pause of a light load, well inside one core.
  int shardFill = 1000;
  // Browsers' WebSocket doors: set, each shard has one, at webSocket->port and the ports
  // after it (port 0: a free one each), bound at webSocket->bindAddress (empty: where the
  // ENet hosts are).
  std::optional<WebSocketDoorOptions> webSocket;
  // The ports browsers reach the doors at, the front door's first, when a front (a TLS proxy)
  // listens for them on ports of its own; empty: the doors' own ports.
  std::vector<uint16_t> webSocketPublicPorts;
};

struct ShardStatus {
  std::string address;  // "host:port"
  ServerStats stats;
  uint64_t rounds = 0;
  uint64_t datagramsIn = 0;
  uint64_t datagramsOut = 0;
  uint64_t systemCalls = 0;
  double pauseMicros = 0;        // the pause between its rounds now
  double arrivalsPerSecond = 0;  // ... and the datagram rate it follows
  uint64_t halfOpenDropped = 0;  // see EnetServer
  uint64_t connectsWithoutCookie = 0;
  uint64_t closedForBacklog = 0;
};

class ShardGroup {
 public:
  // directory: shared with other servers (Redis); null keeps rooms in this process (and
  // with one shard, no directory at all).
  ShardGroup(ShardGroupOptions options, std::shared_ptr<Directory> directory, ClusterKey key);
  ~ShardGroup();
  ShardGroup(const ShardGroup&) = delete;
  ShardGroup& operator=(const ShardGroup&) = delete;

  // Binds every shard and starts their threads. False (and a log line) when one cannot bind.
  bool Start();
  // Stops every thread and closes the sockets; safe to call twice.
  void Stop();

  // The bound ports, the front door first; valid after Start.
  std::vector<uint16_t> Ports() const;
  // The WebSocket doors' ports, in the same order; empty without doors.
  std::vector<uint16_t> WebSocketPorts() const;
  const std::vector<std::string>& Addresses() const { return addresses_; }
  // Each shard's figures as of its last round or so (copied by the shard's own thread).
  std::vector<ShardStatus> Status() const;

 private:
  struct Shard;
  void Run(Shard& shard);

  ShardGroupOptions options_;
  std::shared_ptr<Directory> directory_;
  ClusterKey key_;
  std::vector<std::unique_ptr<Shard>> shards_;
  std::vector<std::string> addresses_;
  std::atomic<bool> running_{false};
};

}  // namespace rumble::server
