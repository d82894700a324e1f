#pragma once
// The router of one shard: asks the directory where a room lives, seals a ticket for a client
// it sends elsewhere, and checks the tickets of clients sent here.

#include <cstdint>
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

  // ticketSeconds: how long a redirected client has to claim its seat.
  ShardRouter(Directory& directory, const ClusterKey& key, double ticketSeconds);

  // This shard's address as clients reach it ("host:port"), once bound; and how to find a
  // peer's address.
  void Bind(std::string self, PeerAddressFn peerAddress);
  const std::string& Self() const { return self_; }

  Route RouteCreate(PeerId peer, const std::string& appVersion, const std::string& room,
                    const RoomSettings& settings) override;
  Route RouteJoin(PeerId peer, const std::string& appVersion, const std::string& room) override;
  std::optional<Seat> Claim(PeerId peer, const std::string& appVersion, std::span<const uint8_t> ticket) override;
  void RoomChanged(const RoomKey& key, const RoomSettings& settings, int members, const std::string& usedSeat) override;
  std::optional<bool> UseOnce(const std::string& id, uint64_t expiresAtMs) override;
  uint64_t ListVersion(const std::string& appVersion) override;
  std::vector<protocol::RoomListEntry> RoomList(const std::string& appVersion) override;

 private:
  Route FromPlacement(const Placement& placed, PeerId peer, Ticket ticket, bool create);

  Directory& directory_;
  ClusterKey key_;
  uint64_t ticketMs_;
  std::string self_;
  PeerAddressFn peerAddress_;
  std::map<std::string, uint64_t> used_;  // claimed seat ids -> the expiry of their ticket
};

}  // namespace rumble::server
