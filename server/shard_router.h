#pragma once
// The router of one shard: asks the directory where a room lives, seals a ticket for a client
// it sends elsewhere, and checks the tickets of clients sent here.

#include <cstdint>
#include <deque>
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
  ShardRouter(Directory& directory, const ClusterKey& key, double ticketSeconds, size_t seatsPerAddress = 3);

  // This shard's address as clients reach it ("host:port"), once bound; and how to find a
  // peer's address.
  void Bind(std::string self, PeerAddressFn peerAddress);
  const std::string& Self() const { return self_; }

  Route RouteCreate(PeerId peer, const std::string& appVersion, const std::string& room,
                    const RoomSettings& settings) override;
  Route RouteJoin(PeerId peer, const std::string& appVersion, const std::string& room) override;
  std::optional<Seat> Claim(PeerId peer, const std::string& appVersion, std::span<const uint8_t> ticket) override;
  void Abandon(PeerId peer) override;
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

  Route FromPlacement(const Placement& placed, PeerId peer, Ticket ticket, bool create);
  // Before a peer asks for a seat: its last one is given up, and its address must have a
  // seat to spare. False (with the refusal in *refused) when it has none.
  bool MaySeat(PeerId peer, std::optional<uint32_t> address, Route* refused);
  void Opened(PeerId peer, uint32_t address, const RoomKey& room, const std::string& seat, uint64_t expiresAtMs);
  void Forget(std::map<std::string, Open>::iterator open);

  Directory& directory_;
  ClusterKey key_;
  uint64_t ticketMs_;
  size_t seatsPerAddress_;
  std::map<std::string, Open> open_;              // seat id -> who holds it
  std::map<PeerId, std::string> openOf_;          // peer -> its seat
  std::map<uint32_t, size_t> openFrom_;           // address -> seats held
  std::deque<std::pair<uint64_t, std::string>> openOrder_;  // expiry, seat: tickets live alike
  std::string self_;
  PeerAddressFn peerAddress_;
  std::map<std::string, uint64_t> used_;  // claimed seat ids -> the expiry of their ticket
};

}  // namespace rumble::server
