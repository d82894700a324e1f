#pragma once
// The router of one shard: asks the directory where a room lives, seals a ticket for a client
// it sends elsewhere, and checks the tickets of clients sent here.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "server/directory.h"
#include "server/room_server.h"
#include "server/ticket.h"

namespace rumble::server {

class ShardRouter final : public RoomRouter {
 public:
  // Where a connected peer comes from (IPv4, network order), to bind its ticket to it.
  using PeerAddressFn = std::function<std::optional<uint32_t>(PeerId)>;

  // ticketSeconds: how long a redirected client has to claim its seat. A connection holds
  // at most one seat on the way in (asking again gives the last one up), and one address at
  // most seatsPerAddress until they are claimed or run out (0: no limit).
  // With a remote directory, creates and joins are placed on a thread of the router's own.
  ShardRouter(Directory& directory, const ClusterKey& key, double ticketSeconds, size_t seatsPerAddress = 3);
  ~ShardRouter() override;
  ShardRouter(const ShardRouter&) = delete;
  ShardRouter& operator=(const ShardRouter&) = delete;

  // This shard's address as clients reach it ("host:port"), once bound; and how to find a
  // peer's address.
  void Bind(std::string self, PeerAddressFn peerAddress);
  const std::string& Self() const { return self_; }

  Route RouteCreate(PeerId peer, const std::string& appVersion, const std::string& room,
                    const RoomSettings& settings) override;
  Route RouteJoin(PeerId peer, const std::string& appVersion, const std::string& room) override;
  std::optional<Seat> Claim(PeerId peer, const std::string& appVersion, std::span<const uint8_t> ticket) override;
  std::vector<Routed> TakeRouted() override;
  void Abandon(PeerId peer) override;
  void LobbyChanged(int clients) override;
  void RoomChanged(const RoomKey& key, const RoomSettings& settings, int members, const std::string& usedSeat) override;
  std::optional<bool> UseOnce(const std::string& id, uint64_t issuedAtMs, uint64_t expiresAtMs) override;
  uint64_t ListVersion(const std::string& appVersion) override;
  std::vector<protocol::RoomListEntry> RoomList(const std::string& appVersion) override;

 private:
  // A seat this front door reserved and handed out in a ticket, until it runs out.
  struct Open {
    PeerId peer = 0;
    uint32_t address = 0;
    RoomKey room;
    uint64_t expiresAtMs = 0;
  };

  // A placement to make, and what became of it.
  struct Job {
    PeerId peer = 0;
    bool create = false;
    Ticket ticket;
    std::optional<uint32_t> address;
    Route route;
  };

  Route Ask(PeerId peer, Ticket ticket, bool create);
  // Asks the directory and makes the route (any thread: it touches nothing of the shard's).
  void Place(Job& job);
  void Work();
  // The seat a route There hands out (shard thread).
  void Opened(const Job& job);
  Route FromPlacement(const Placement& placed, PeerId peer, std::optional<uint32_t> address, Ticket ticket,
                      bool create);
  // Before a peer asks for a seat: its last one is given up, and its address must have a
  // seat to spare. False (with the refusal in *refused) when it has none.
  bool MaySeat(PeerId peer, std::optional<uint32_t> address, Route* refused);
  void Forget(std::map<std::string, Open>::iterator open);

  Directory& directory_;
  ClusterKey key_;
  uint64_t ticketMs_;
  size_t seatsPerAddress_;
  std::map<std::string, Open> open_;              // seat id -> who holds it
  std::map<PeerId, std::string> openOf_;          // peer -> its seat
  std::map<uint32_t, size_t> openFrom_;           // address -> seats held
  std::deque<std::pair<uint64_t, std::string>> openOrder_;  // expiry, seat: tickets live alike
  // Placements off the shard's thread (remote directories only).
  std::mutex jobsMutex_;
  std::condition_variable jobsWake_;
  std::deque<Job> jobs_, done_;
  bool stopping_ = false;
  std::thread worker_;
  std::string self_;
  PeerAddressFn peerAddress_;
  std::map<std::string, uint64_t> used_;  // claimed seat ids -> the expiry of their ticket
};

}  // namespace rumble::server
