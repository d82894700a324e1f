/*
 * Turns the directory's answer about a room into a route: stay on this shard, go to another with a
 * sealed ticket, or be refused. RouteCreate and RouteJoin prepare a ticket and reserve under its
 * seat id, then FromPlacement picks the route. The client brings the ticket to the other shard,
 * whose Claim checks it and gives back the seat. Bind has to come first, because both routing and
 * claiming compare against this shard's own address.
 */
#include "server/shard_router.h"

#include "base/text.h"

namespace rumble::server {

using protocol::ErrorCode;

ShardRouter::ShardRouter(Directory& directory, const ClusterKey& key, double ticketSeconds)
    : directory_(directory), key_(key), ticketMs_(static_cast<uint64_t>(ticketSeconds * 1000)) {}

void ShardRouter::Bind(std::string self, PeerAddressFn peerAddress) {
  self_ = std::move(self);
  peerAddress_ = std::move(peerAddress);
}

// The ticket is taken by value because it is completed here: the target shard is known only once
// the directory has placed the room.
RoomRouter::Route ShardRouter::FromPlacement(const Placement& placed, PeerId peer, Ticket ticket, bool create) {
  Route route;
  switch (placed.status) {
    case Placement::Status::Placed: break;
    case Placement::Status::NotFound:
      return {Route::Kind::Refused, {}, {}, ErrorCode::RoomNotFound, "Room does not exist"};
    case Placement::Status::NameTaken:
      return {Route::Kind::Refused, {}, {}, ErrorCode::RoomNameTaken, "A room with this name already exists"};
    case Placement::Status::Full: return {Route::Kind::Refused, {}, {}, ErrorCode::RoomFull, "Room is full"};
    case Placement::Status::Closed: return {Route::Kind::Refused, {}, {}, ErrorCode::RoomClosed, "Room is closed"};
    case Placement::Status::Unavailable:
      return {Route::Kind::Refused, {}, {}, ErrorCode::DirectoryDown,
              create ? "Rooms cannot be created just now" : "Rooms cannot be joined just now"};
  }
  // No ticket is sealed for a room on this shard; the seat id alone goes back to the caller.
  if (placed.shard == self_) {
    route.kind = Route::Kind::Here;
    route.seat = ticket.seat;
    return route;
  }
  auto hostPort = text::ParseHostPort(placed.shard);
  auto address = peerAddress_ ? peerAddress_(peer) : std::nullopt;
  if (!hostPort || hostPort->host.size() > protocol::kMaxHostName || !address)
    return {Route::Kind::Refused, {}, {}, ErrorCode::DirectoryDown, "The room's server cannot be named"};
  // Both fields must be set before sealing, as Claim compares them with the claiming peer's
  // address and its own shard.
  ticket.clientAddress = *address;
  ticket.shard = placed.shard;
  route.kind = Route::Kind::There;
  route.redirect.host = hostPort->host;
  route.redirect.port = hostPort->port;
  route.redirect.ticket = SealTicket(ticket, key_);
  return route;
}

RoomRouter::Route ShardRouter::RouteCreate(PeerId peer, const std::string& appVersion, const std::string& room,
                                           const RoomSettings& settings) {
  Ticket ticket;
  ticket.kind = Ticket::Kind::Create;
  ticket.appVersion = appVersion;
  ticket.room = room;
  // The settings travel in the ticket, so the shard that claims it learns them from there.
  ticket.maxPlayers = settings.maxPlayers;
  ticket.isVisible = settings.isVisible;
  ticket.isOpen = settings.isOpen;
  ticket.expiresAtMs = WallClockMs() + ticketMs_;
  ticket.seat = NewSeatId();
  // The directory and the ticket get the same seat id and expiry, so the reservation and the
  // ticket name the same seat and deadline.
  const Placement placed = directory_.PlaceRoom({appVersion, room}, settings, ticket.seat, ticket.expiresAtMs);
  return FromPlacement(placed, peer, std::move(ticket), true);
}

RoomRouter::Route ShardRouter::RouteJoin(PeerId peer, const std::string& appVersion, const std::string& room) {
  Ticket ticket;
  ticket.kind = Ticket::Kind::Join;
  ticket.appVersion = appVersion;
  ticket.room = room;
  ticket.expiresAtMs = WallClockMs() + ticketMs_;
  ticket.seat = NewSeatId();
  const Placement placed = directory_.ReserveSeat({appVersion, room}, ticket.seat, ticket.expiresAtMs);
  return FromPlacement(placed, peer, std::move(ticket), false);
}

std::optional<RoomRouter::Seat> ShardRouter::Claim(PeerId peer, const std::string& appVersion,
                                                   std::span<const uint8_t> bytes) {
  auto ticket = OpenTicket(bytes, key_);
  if (!ticket) return std::nullopt;
  const uint64_t now = WallClockMs();
  // Forgetting a used seat cannot revive its ticket: with expiry 10000, the entry is kept at
  // 10000, when the ticket still passes, and goes at 10001, when the next check rejects it.
  std::erase_if(used_, [&](const auto& entry) { return entry.second < now; });
  if (ticket->expiresAtMs < now || ticket->shard != self_ || ticket->appVersion != appVersion) return std::nullopt;
  auto address = peerAddress_ ? peerAddress_(peer) : std::nullopt;
  if (!address || *address != ticket->clientAddress) return std::nullopt;
  // Recorded last, so a ticket shown by the wrong peer or at the wrong shard is not used up.
  if (!used_.emplace(ticket->seat, ticket->expiresAtMs).second) return std::nullopt;  // a replay
  Seat seat;
  seat.create = ticket->kind == Ticket::Kind::Create;
  seat.room = ticket->room;
  seat.settings = {ticket->maxPlayers, ticket->isVisible, ticket->isOpen};
  seat.seat = ticket->seat;
  return seat;
}

void ShardRouter::RoomChanged(const RoomKey& key, const RoomSettings& settings, int members,
                              const std::string& usedSeat) {
  directory_.UpdateRoom(self_, key, settings, members, usedSeat);
}

std::optional<bool> ShardRouter::UseOnce(const std::string& id, uint64_t expiresAtMs) {
  return directory_.UseOnce(id, expiresAtMs);
}

uint64_t ShardRouter::ListVersion(const std::string& appVersion) { return directory_.ListVersion(appVersion); }

std::vector<protocol::RoomListEntry> ShardRouter::RoomList(const std::string& appVersion) {
  return directory_.VisibleRooms(appVersion).rooms;
}

}  // namespace rumble::server
