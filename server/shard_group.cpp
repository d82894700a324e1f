/*
 * Runs the room service as a set of shards, each with its own server, port and thread. Start
 * builds and binds the shards one after another, registers each with the directory when there is
 * one, and launches the threads only once all are bound. From then on a shard's server is driven
 * by its own thread in Run, which copies the figures into a status under that shard's mutex;
 * Status reads only these copies. Stop joins the threads before the shards are destroyed.
 */
#include "server/shard_group.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>

#include "base/text.h"
#include "protocol/messages.h"

namespace rumble::server {

bool IsPublicHostName(const std::string& host) {
  return host.size() <= protocol::kMaxHostName && text::IsHostName(host);
}

// Members are destroyed in reverse order, so the server goes before the door and the router it
// holds plain pointers to. The thread must have been joined by then, since destroying a joinable
// std::thread ends the process.
struct ShardGroup::Shard {
  std::unique_ptr<ShardRouter> router;
  std::unique_ptr<WebSocketDoor> door;  // outlives the server, which hands it packets
  std::unique_ptr<EnetServer> server;
  std::thread thread;
  mutable std::mutex statusMutex;
  ShardStatus status;
};

ShardGroup::ShardGroup(ShardGroupOptions options, std::shared_ptr<Directory> directory, ClusterKey key)
    : options_(std::move(options)), directory_(std::move(directory)), key_(key) {
  // A single shard without a directory keeps none, and then gets no router either.
  if (!directory_ && options_.shards > 1) directory_ = MakeLocalDirectory();
  if (directory_) directory_->SetShardFill(options_.shardFill);
}

ShardGroup::~ShardGroup() { Stop(); }

bool ShardGroup::Start() {
  Stop();
  std::string host = options_.publicHost;
  // Clients cannot connect to the wildcard address, so loopback stands in for it in redirects.
  if (host.empty()) host = options_.server.bindAddress == "0.0.0.0" ? "127.0.0.1" : options_.server.bindAddress;
  const int count = std::max(1, options_.shards);
  for (int i = 0; i < count; ++i) {
    auto shard = std::make_unique<Shard>();
    EnetServerOptions o = options_.server;
    // With ports {9000}, server.port 7000 and three shards, the ports are 9000, 7001 and 7002.
    // Port 0 is left as it is, so that each shard gets a free one.
    if (i < static_cast<int>(options_.ports.size())) o.port = options_.ports[i];
    else if (o.port != 0) o.port = static_cast<uint16_t>(o.port + i);
    if (directory_) shard->router = std::make_unique<ShardRouter>(*directory_, key_, options_.ticketSeconds, options_.seatsPerAddress);
    shard->server = std::make_unique<EnetServer>(o, shard->router.get());
    if (!shard->server->Start()) {
      // No thread runs yet, so the shards bound so far can be destroyed without a join.
      shards_.clear();
      addresses_.clear();
      return false;
    }
    if (options_.webSocket) {
      WebSocketDoorOptions w = *options_.webSocket;
      if (w.bindAddress.empty()) w.bindAddress = o.bindAddress;
      if (w.port != 0) w.port = static_cast<uint16_t>(w.port + i);
      w.maxPerAddress = o.maxPeersPerAddress;
      w.maxBacklogBytes = o.maxBacklogBytes;
      w.maxHandshakes = o.maxHalfOpen;
      shard->door = std::make_unique<WebSocketDoor>(w);
      if (!shard->door->Start()) {
        shards_.clear();
        addresses_.clear();
        return false;
      }
      shard->server->AttachDoor(shard->door.get());
    }
    // Built only after the server has started, because a port of 0 becomes a real number at
    // binding.
    const std::string address = host + ":" + std::to_string(shard->server->Port());
    if (shard->router) {
      EnetServer* server = shard->server.get();
      shard->router->Bind(address, [server](PeerId id) { return server->PeerAddress(id); });
      // Redirects send browsers to the door where the public ports say (or to its own port),
      // whichever server's front door they came in at.
      const auto& publicPorts = options_.webSocketPublicPorts;
      uint16_t door = 0;
      if (shard->door) door = i < static_cast<int>(publicPorts.size()) ? publicPorts[i] : shard->door->Port();
      directory_->AddShard(address, door);
    }
    shard->status.address = address;
    addresses_.push_back(address);
    shards_.push_back(std::move(shard));
  }
  // Set before the threads start: a Run that found it false would return at once.
  running_ = true;
  for (auto& shard : shards_) shard->thread = std::thread([this, s = shard.get()] { Run(*s); });
  return true;
}

void ShardGroup::Run(Shard& shard) {
  using Clock = std::chrono::steady_clock;
  // Due immediately, so the first round already publishes figures; later copies are at least 100
  // ms apart.
  auto nextStatus = Clock::now();
  while (running_) {
    shard.server->Service(20);
    if (Clock::now() < nextStatus) continue;
    nextStatus = Clock::now() + std::chrono::milliseconds(100);
    std::lock_guard lock(shard.statusMutex);
    shard.status.stats = shard.server->Stats();
    shard.status.rounds = shard.server->Rounds();
    shard.status.halfOpenDropped = shard.server->HalfOpenDropped();
    shard.status.connectsWithoutCookie = shard.server->ConnectsWithoutCookie();
    shard.status.closedForBacklog = shard.server->ClosedForBacklog();
    shard.status.pauseMicros = shard.server->PauseSeconds() * 1e6;
    shard.status.arrivalsPerSecond = shard.server->ArrivalsPerSecond();
    if (const DatagramBatch* b = shard.server->Batch()) {
      shard.status.datagramsIn = b->DatagramsIn();
      shard.status.datagramsOut = b->DatagramsOut();
      shard.status.systemCalls = b->ReceiveCalls() + b->SendCalls();
    }
  }
}

void ShardGroup::Stop() {
  // One flag ends every loop, so the shards wind down together while they are joined in turn.
  running_ = false;
  for (auto& shard : shards_)
    if (shard->thread.joinable()) shard->thread.join();
  shards_.clear();
  addresses_.clear();
}

std::vector<uint16_t> ShardGroup::Ports() const {
  std::vector<uint16_t> ports;
  for (const auto& shard : shards_) ports.push_back(shard->server->Port());
  return ports;
}

std::vector<uint16_t> ShardGroup::WebSocketPorts() const {
  std::vector<uint16_t> ports;
  // Start gives a door to every shard or to none, so these line up with Ports().
  for (const auto& shard : shards_) if (shard->door) ports.push_back(shard->door->Port());
  return ports;
}

std::vector<ShardStatus> ShardGroup::Status() const {
  std::vector<ShardStatus> all;
  for (const auto& shard : shards_) {
    // Locked one shard at a time, so the entries may stem from slightly different moments.
    std::lock_guard lock(shard->statusMutex);
    all.push_back(shard->status);
  }
  return all;
}

}  // namespace rumble::server
