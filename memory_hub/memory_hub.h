#pragma once
// An in-process room service for deterministic tests: a hub that runs the room logic
// directly and links clients to it through queues. Link conditions can drop, delay and
// reorder sync packets and delay reliable ones (which keep their order), all drawn from
// the hub's seed and the clock that the caller passes to Service/Pump.

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "platform/net/transport.h"
#include "server/room_server.h"

namespace rumble::net {

struct LinkConditions {
  double syncDropRate = 0.0;        // 0..1
  double syncDelayMin = 0.0;        // seconds; different delays reorder sync packets
  double syncDelayMax = 0.0;
  double reliableDelayMin = 0.0;    // seconds; reliable packets stay in order
  double reliableDelayMax = 0.0;
};

class MemoryHub final : private server::PeerSink {
 public:
  explicit MemoryHub(const server::ServerOptions& options = {}, uint64_t seed = 1);
  ~MemoryHub() override;
  MemoryHub(const MemoryHub&) = delete;
  MemoryHub& operator=(const MemoryHub&) = delete;

  // A new client link; the hub must outlive it. Conditions apply in both directions.
  std::unique_ptr<ClientTransport> CreateClient(const LinkConditions& conditions = {});
  // Delivers what is due by now to the server and lets it flush. Clients call it from Service.
  void Pump(double now);
  // Cuts the link of the client made n-th (from 0) for `seconds` from the hub's time: both
  // ends see the connection drop without a goodbye, and connecting fails until it is over.
  void Cut(int client, double seconds);

  server::RoomServer& Server() { return server_; }

 private:
  class Transport;
  struct Item {
    protocol::Channel channel;
    std::vector<uint8_t> bytes;
  };
  struct Link {
    LinkConditions conditions;
    bool open = false;
    bool closedByServer = false;
    std::multimap<std::pair<double, uint64_t>, Item> toServer;
    std::multimap<std::pair<double, uint64_t>, Item> toClient;
    double lastReliableToServer = 0;
    double lastReliableToClient = 0;
    double cutUntil = -1;
  };

  void Send(server::PeerId peer, protocol::Channel channel, std::span<const uint8_t> packet) override;
  void Close(server::PeerId peer) override;
  void Enqueue(Link& link, bool toServer, protocol::Channel channel, std::span<const uint8_t> bytes);
  double Uniform(double lo, double hi);

  server::RoomServer server_;
  std::mt19937_64 rng_;
  std::map<server::PeerId, Link> links_;
  std::vector<server::PeerId> closing_;
  server::PeerId nextId_ = 1;
  uint64_t seq_ = 0;
  double now_ = 0;
};

}  // namespace rumble::net
