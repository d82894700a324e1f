/*
 * Decides where a client that asks to create or join a room is seated: in this shard, or in
 * another one reached with a sealed ticket. A request passes MaySeat, gets a ticket with a fresh
 * seat id and goes through Ask to Place, which runs at once or on the worker thread; in the second
 * case the caller gets Later and collects the route with TakeRouted. Opened records the seats
 * handed out in redirects and Forget drops them, on the shard's thread and without a lock;
 * jobsMutex_ guards the two job queues and the stop flag. Claim is the receiving end, checking a
 * ticket brought here.
 */
#include "server/shard_router.h"

#include "base/text.h"
#include "server/websocket_door.h"

namespace rumble::server {

using protocol::ErrorCode;

ShardRouter::ShardRouter(Directory& directory, const ClusterKey& key, double ticketSeconds, size_t seatsPerAddress)
    : directory_(directory),
      key_(key),
      ticketMs_(static_cast<uint64_t>(ticketSeconds * 1000)),
      seatsPerAddress_(seatsPerAddress) {
  // Started in the body, when every member is constructed, because the thread uses the mutex,
  // queues and directory at once. Without a remote directory there is no thread, and Ask tests for
  // that with joinable().
  if (directory_.Remote()) worker_ = std::thread([this] { Work(); });
}

ShardRouter::~ShardRouter() {
  {
    // Setting the flag under the mutex keeps the worker from missing it between testing its
    // condition and going to sleep. A placement under way is finished before the join returns;
    // jobs still queued are dropped.
    std::lock_guard lock(jobsMutex_);
    stopping_ = true;
  }
  jobsWake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void ShardRouter::Work() {
  std::unique_lock lock(jobsMutex_);
  while (true) {
    jobsWake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // The directory call runs unlocked, so Ask and TakeRouted do not wait for it. The job is moved
    // out of the queue first, since jobs_ may change meanwhile.
    lock.unlock();
    Place(job);
    lock.lock();
    done_.push_back(std::move(job));
  }
}

void ShardRouter::Place(Job& job) {
  const RoomKey key{job.ticket.appVersion, job.ticket.room};
  const RoomSettings settings{job.ticket.maxPlayers, job.ticket.isVisible, job.ticket.isOpen};
  // The reservation gets the same expiry as the ticket. For a join the settings are just the
  // ticket's defaults, and ReserveSeat does not take them.
  const Placement placed = job.create ? directory_.PlaceRoom(key, settings, job.ticket.seat, job.ticket.expiresAtMs)
                                      : directory_.ReserveSeat(key, job.ticket.seat, job.ticket.expiresAtMs);
  job.route = FromPlacement(placed, job.peer, job.address, job.ticket, job.create);
  if (job.route.kind == Route::Kind::There) {
    // FromPlacement completed its own copy of the ticket, so the job's copy is filled in here. The
    // address has a value at this point: without one the route would be Refused, not There.
    job.ticket.clientAddress = *job.address;
    job.ticket.shard = placed.shard;
  }
}

RoomRouter::Route ShardRouter::Ask(PeerId peer, Ticket ticket, bool create) {
  // The address is looked up on the calling thread, so the worker does not call peerAddress_.
  Job job{peer, create, std::move(ticket), peerAddress_ ? peerAddress_(peer) : std::nullopt, {}};
  if (!worker_.joinable()) {
    Place(job);
    Opened(job);
    return std::move(job.route);
  }
  {
    std::lock_guard lock(jobsMutex_);
    jobs_.push_back(std::move(job));
  }
  jobsWake_.notify_all();
  // A placeholder: the real route comes out of TakeRouted later, under the same peer id.
  return {Route::Kind::Later, {}, {}, ErrorCode::NotReady, {}};
}

std::vector<RoomRouter::Routed> ShardRouter::TakeRouted() {
  std::deque<Job> done;
  {
    std::lock_guard lock(jobsMutex_);
    if (done_.empty()) return {};
    // The swap keeps the lock short. Opened then runs on the caller's thread, because the seat
    // maps it writes have no lock.
    done.swap(done_);
  }
  std::vector<Routed> routed;
  for (Job& job : done) {
    Opened(job);
    routed.push_back({job.peer, std::move(job.route)});
  }
  return routed;
}

void ShardRouter::Bind(std::string self, PeerAddressFn peerAddress) {
  // The worker reads self_ without a lock while placing, so Bind has to come before the first
  // request.
  self_ = std::move(self);
  peerAddress_ = std::move(peerAddress);
}

// Maps a status other than Placed to a refusal, a room on this shard to Here with the bare seat
// id, and a room elsewhere to There. The ticket is taken by value because it is completed before
// sealing.
RoomRouter::Route ShardRouter::FromPlacement(const Placement& placed, PeerId peer, std::optional<uint32_t> address,
                                             Ticket ticket, bool create) {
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
  if (placed.shard == self_) {
    route.kind = Route::Kind::Here;
    route.seat = ticket.seat;
    return route;
  }
  // A redirect needs a host that fits the protocol's limit and a client address to bind the ticket
  // to; lacking either, the client is refused.
  auto hostPort = text::ParseHostPort(placed.shard);
  if (!hostPort || hostPort->host.size() > protocol::kMaxHostName || !address)
    return {Route::Kind::Refused, {}, {}, ErrorCode::DirectoryDown, "The room's server cannot be named"};
  if (WebSocketDoor::IsDoorPeer(peer)) {
    // A browser speaks WebSocket only: it goes to the shard's door, as the shard's server
    // registered it, not to its UDP port.
    if (placed.webSocketPort == 0)
      return {Route::Kind::Refused, {}, {}, ErrorCode::DirectoryDown, "The room's server takes no browsers"};
    hostPort->port = placed.webSocketPort;
  }
  ticket.clientAddress = *address;
  ticket.shard = placed.shard;
  route.kind = Route::Kind::There;
  route.redirect.host = hostPort->host;
  route.redirect.port = hostPort->port;
  // Sealed last, since the MAC must cover the address and shard just set: Claim on the other shard
  // compares both.
  route.redirect.ticket = SealTicket(ticket, key_);
  return route;
}

bool ShardRouter::MaySeat(PeerId peer, std::optional<uint32_t> address, Route* refused) {
  const uint64_t now = WallClockMs();
  // Tickets live equally long, so the front expires first. Forget leaves entries behind in
  // openOrder_, which is why the lookup may find nothing.
  while (!openOrder_.empty() && openOrder_.front().first < now) {
    auto open = open_.find(openOrder_.front().second);
    openOrder_.pop_front();
    if (open != open_.end()) Forget(open);  // claimed or run out: the directory knows which
  }
  // One seat on the way in per connection: a client asking again gives up the last one at
  // once instead of holding a room's seats for the tickets' lives.
  if (auto mine = openOf_.find(peer); mine != openOf_.end()) Abandon(peer);
  // The peer's own old seat has left the count by now. With a limit of 3 and three seats open, one
  // of them this peer's, Abandon leaves 2, and 2 < 3 lets the request through.
  if (seatsPerAddress_ == 0 || !address) return true;
  auto from = openFrom_.find(*address);
  if (from == openFrom_.end() || from->second < seatsPerAddress_) return true;
  // At its share: the seats of the address that were claimed since count no longer (asked
  // only here, so an address well inside its share costs the directory nothing).
  for (auto open = open_.begin(); open != open_.end();) {
    // Taken before Forget, which erases the element and invalidates its iterator.
    auto next = std::next(open);
    if (open->second.address == *address && !directory_.SeatHeld(open->second.room, open->first)) Forget(open);
    open = next;
  }
  // Looked up afresh, because Forget erases the address's counter when it reaches zero.
  from = openFrom_.find(*address);
  if (from == openFrom_.end() || from->second < seatsPerAddress_) return true;
  *refused = {Route::Kind::Refused, {}, {}, ErrorCode::LimitReached,
              "Too many seats are on their way in from your address; try again in a moment"};
  return false;
}

// Counts a seat only for a There route; Here and Refused leave the maps untouched. It must read
// the job before its route is moved out.
void ShardRouter::Opened(const Job& job) {
  if (job.route.kind != Route::Kind::There) return;
  const Ticket& t = job.ticket;
  open_[t.seat] = {job.peer, *job.address, {t.appVersion, t.room}, t.expiresAtMs};
  openOf_[job.peer] = t.seat;
  ++openFrom_[*job.address];
  openOrder_.emplace_back(t.expiresAtMs, t.seat);
}

// Drops the local record of a seat without telling the directory. The peer's entry goes only if it
// still names this seat, as a later one may have replaced it. The iterator is invalid afterwards.
void ShardRouter::Forget(std::map<std::string, Open>::iterator open) {
  auto mine = openOf_.find(open->second.peer);
  if (mine != openOf_.end() && mine->second == open->first) openOf_.erase(mine);
  auto from = openFrom_.find(open->second.address);
  if (from != openFrom_.end() && --from->second == 0) openFrom_.erase(from);
  open_.erase(open);
}

void ShardRouter::Abandon(PeerId peer) {
  auto mine = openOf_.find(peer);
  if (mine == openOf_.end()) return;
  auto open = open_.find(mine->second);
  if (open == open_.end()) {
    openOf_.erase(mine);
    return;
  }
  // Released before Forget, which destroys the entry holding the room and seat id passed here.
  directory_.ReleaseSeat(open->second.room, open->first);
  Forget(open);
}

RoomRouter::Route ShardRouter::RouteCreate(PeerId peer, const std::string& appVersion, const std::string& room,
                                           const RoomSettings& settings) {
  Route refused;
  if (!MaySeat(peer, peerAddress_ ? peerAddress_(peer) : std::nullopt, &refused)) return refused;
  Ticket ticket;
  ticket.kind = Ticket::Kind::Create;
  ticket.appVersion = appVersion;
  ticket.room = room;
  ticket.maxPlayers = settings.maxPlayers;
  ticket.isVisible = settings.isVisible;
  ticket.isOpen = settings.isOpen;
  // The shard and client address stay unset until the directory has chosen a shard.
  ticket.expiresAtMs = WallClockMs() + ticketMs_;
  ticket.seat = NewSeatId();
  return Ask(peer, std::move(ticket), true);
}

RoomRouter::Route ShardRouter::RouteJoin(PeerId peer, const std::string& appVersion, const std::string& room) {
  Route refused;
  if (!MaySeat(peer, peerAddress_ ? peerAddress_(peer) : std::nullopt, &refused)) return refused;
  Ticket ticket;
  ticket.kind = Ticket::Kind::Join;
  ticket.appVersion = appVersion;
  ticket.room = room;
  ticket.expiresAtMs = WallClockMs() + ticketMs_;
  ticket.seat = NewSeatId();
  return Ask(peer, std::move(ticket), false);
}

std::optional<RoomRouter::Seat> ShardRouter::Claim(PeerId peer, const std::string& appVersion,
                                                   std::span<const uint8_t> bytes) {
  auto ticket = OpenTicket(bytes, key_);
  if (!ticket) return std::nullopt;
  const uint64_t now = WallClockMs();
  // An id is dropped once its expiry is below now, the same test that turns its ticket away on the
  // next line, so a forgotten id cannot be claimed again.
  std::erase_if(used_, [&](const auto& entry) { return entry.second < now; });
  if (ticket->expiresAtMs < now || ticket->shard != self_ || ticket->appVersion != appVersion) return std::nullopt;
  auto address = peerAddress_ ? peerAddress_(peer) : std::nullopt;
  if (!address || *address != ticket->clientAddress) return std::nullopt;
  // Recorded last, so that a ticket failing an earlier check is not used up.
  if (!used_.emplace(ticket->seat, ticket->expiresAtMs).second) return std::nullopt;  // a replay
  Seat seat;
  seat.create = ticket->kind == Ticket::Kind::Create;
  seat.room = ticket->room;
  seat.settings = {ticket->maxPlayers, ticket->isVisible, ticket->isOpen};
  seat.seat = ticket->seat;
  return seat;
}

void ShardRouter::LobbyChanged(int clients) { directory_.SetLobby(self_, clients); }

void ShardRouter::RoomChanged(const RoomKey& key, const RoomSettings& settings, int members,
                              const std::string& usedSeat) {
  directory_.UpdateRoom(self_, key, settings, members, usedSeat);
}

// Three outcomes pass through unchanged; a caller must tell nullopt from false.
std::optional<bool> ShardRouter::UseOnce(const std::string& id, uint64_t issuedAtMs, uint64_t expiresAtMs) {
  return directory_.UseOnce(id, issuedAtMs, expiresAtMs);
}

uint64_t ShardRouter::ListVersion(const std::string& appVersion) { return directory_.ListVersion(appVersion); }

std::vector<protocol::RoomListEntry> ShardRouter::RoomList(const std::string& appVersion) {
  return directory_.VisibleRooms(appVersion).rooms;
}

}  // namespace rumble::server
