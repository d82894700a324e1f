#include "server/room_server.h"

#include <algorithm>
#include <chrono>
#include <deque>

#include <sodium.h>
#include <spdlog/spdlog.h>

#include "protocol/invariant.h"
#include "protocol/reward_token.h"

namespace rumble::server {

using namespace rumble::protocol;

namespace {

bool InActorBlock(int32_t viewId, int32_t actor) {
  const int64_t first = int64_t{actor} * kViewIdsPerActor + 1;
  return viewId >= first && viewId < first + (kViewIdsPerActor - 1);
}

Bytes NewResumeToken() {
  if (sodium_init() < 0) throw InvariantBroken("no source of random bytes for resume tokens");
  Bytes token(kResumeTokenBytes);
  randombytes_buf(token.data(), token.size());
  return token;
}

}  // namespace

struct RoomServer::Outbox {
  BatchBuilder reliable;
  BatchBuilder sync;
};

struct RoomServer::Peer {
  PeerId id = 0;
  bool handshaken = false;
  bool closing = false;
  bool dirty = false;
  double connectedAt = 0;
  std::string appVersion;
  std::string nickName;
  double tokens = 0;
  double lastRefill = 0;
  double violationScore = 0;
  double lastViolation = 0;
  Room* room = nullptr;
  int32_t actor = 0;
  std::string rewardToken;  // the last one sent, until a create or join uses it
  Outbox out;
  // Resume: the secret of this place, and what the member has had of the room's history.
  Bytes resumeToken;
  bool quiet = false;
  double quietUntil = 0;
  uint64_t seenSeq = 0;      // the room's history up to here reached the member
  uint64_t heardSeq = 0;     // the history when the member was last heard from
};

struct RoomServer::Room {
  // What a later joiner must replay, in the order it happened: creations, ownership
  // changes and buffered calls, already encoded.
  struct HistoryEntry {
    enum class Kind : uint8_t { Created, Ownership, Call };
    Kind kind;
    int32_t viewId;
    std::vector<uint8_t> encoded;
    uint64_t seq = 0;  // grows with every entry: a returning member gets the ones after its own
    std::string method;  // a call's
  };
  struct Object {
    int32_t owner = 0;
    int32_t creator = 0;
    std::vector<uint8_t> lastSync;  // the owner's latest state, encoded, for a returning member
    uint64_t createdSeq = 0;        // the history entry of its creation
  };

  std::string appVersion;
  std::string name;
  uint8_t maxPlayers = 4;
  bool isVisible = true;
  bool isOpen = true;
  int32_t nextActor = 1;
  int32_t masterActor = 0;
  std::vector<Peer*> members;  // ascending actor numbers (actors only grow)
  Properties properties;
  std::vector<HistoryEntry> history;
  uint64_t historySeq = 0;
  double createdAt = 0;
  size_t bufferedCalls = 0;
  size_t bufferedBytes = 0;
  std::unordered_map<int32_t, Object> objects;

  Peer* Member(int32_t actor) const {
    for (Peer* m : members)
      if (m->actor == actor) return m;
    return nullptr;
  }
};

RoomServer::RoomServer(const ServerOptions& options, PeerSink& sink, RoomRouter* router)
    : options_(options), sink_(sink), router_(router) {}

RoomServer::~RoomServer() = default;

bool RoomServer::OnConnect(PeerId peer, double now) {
  now_ = now;
  if (peers_.count(peer)) {
    // The transport handed out an id that is still connected: refuse the newcomer, keep the other.
    spdlog::error("room server: connection id {} reused while connected; refusing the new one", peer);
    return false;
  }
  if (options_.maxPendingPeers == 0) return false;
  while (pending_ >= options_.maxPendingPeers) EvictOldestPending();
  auto p = std::make_unique<Peer>();
  p->id = peer;
  p->connectedAt = now;
  p->tokens = options_.rateLimitBurst;
  p->lastRefill = now;
  peers_.emplace(peer, std::move(p));
  pendingOrder_.push_back(peer);
  ++pending_;
  stats_.peers = peers_.size();
  return true;
}

void RoomServer::ForgetPending(std::unordered_map<PeerId, std::unique_ptr<Peer>>::iterator it) {
  const PeerId id = it->first;
  --pending_;
  peers_.erase(it);  // not in a room before its hello; a dirty entry for it is skipped in Flush
  stats_.peers = peers_.size();
  sink_.Drop(id);
}

void RoomServer::EvictOldestPending() {
  while (!pendingOrder_.empty()) {
    auto it = peers_.find(pendingOrder_.front());
    pendingOrder_.pop_front();
    if (it == peers_.end() || it->second->handshaken) continue;
    ++stats_.evictedPending;
    ForgetPending(it);
    return;
  }
  // The count has gone wrong: start it again from what is known rather than loop.
  spdlog::error("room server: {} pending connections counted but none waiting; recounting", pending_);
  pending_ = 0;
}

void RoomServer::OnDisconnect(PeerId peer, bool dropped) {
  auto it = peers_.find(peer);
  if (it == peers_.end()) return;
  Peer& p = *it->second;
  if (!p.handshaken) --pending_;
  // A connection we closed ourselves ends its place too; only a link that vanished is waited for.
  if (dropped && p.room && !p.closing && options_.resumeSeconds > 0) return GoQuiet(it);
  RemoveFromRoom(p);
  peers_.erase(it);  // a dirty entry for it is skipped in Flush
  stats_.peers = peers_.size();
}

void RoomServer::OnReceive(PeerId peer, Channel channel, std::span<const uint8_t> packet, double now) {
  now_ = now;
  auto it = peers_.find(peer);
  if (it == peers_.end()) return;
  Peer& p = *it->second;
  if (p.closing) return;
  if (p.room) p.heardSeq = p.room->historySeq;
  (void)channel;  // both channels carry the same codec; what a message may do does not depend on it

  auto messages = DecodeClientPacket(packet);
  if (!messages) {
    ++stats_.messagesIn;
    Refuse(p, p.handshaken ? std::optional(ErrorCode::Malformed) : std::nullopt, "malformed packet", 4);
    return;
  }
  p.tokens = std::min(options_.rateLimitBurst, p.tokens + (now - p.lastRefill) * options_.rateLimitPerSecond);
  p.lastRefill = now;
  for (ClientMessage& msg : *messages) {
    ++stats_.messagesIn;
    if (p.closing) break;
    if (p.tokens < 1.0) {
      Refuse(p, std::nullopt, "rate limit", 1);  // no reply: answering a flood feeds it
      continue;
    }
    p.tokens -= 1.0;
    try {
      Handle(p, msg, now);
    } catch (const InvariantBroken& e) {
      CloseAfterFault(p, e.what());
      break;
    }
  }
}

void RoomServer::CloseAfterFault(Peer& p, const char* what) {
  // The room's state can no longer be trusted, so nobody stays in it; the other rooms go on.
  spdlog::error("room server: {}; closing {}", what, p.room ? "room '" + p.room->name + "'" : "the connection");
  const std::vector<Peer*> closing = p.room ? p.room->members : std::vector<Peer*>{&p};
  for (Peer* m : closing) {
    m->closing = true;
    if (m->quiet) {
      m->quietUntil = -1;  // its place goes with the room, at the next flush
      continue;
    }
    if (!m->dirty) {
      m->dirty = true;
      dirty_.push_back(m->id);
    }
  }
}

void RoomServer::Handle(Peer& p, ClientMessage& msg, double) {
  if (!p.handshaken) {
    if (auto* hello = std::get_if<c2s::Hello>(&msg)) {
      HandleHello(p, *hello);
    } else {
      // Nothing goes back before the handshake beyond what the peer itself sent.
      Refuse(p, std::nullopt, "request before handshake", 4);
    }
    return;
  }
  std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, c2s::Hello>) Refuse(p, ErrorCode::NotReady, "second handshake");
        else if constexpr (std::is_same_v<T, c2s::SetNickName>) HandleNick(p, m);
        else if constexpr (std::is_same_v<T, c2s::CreateRoom>) HandleCreate(p, m);
        else if constexpr (std::is_same_v<T, c2s::JoinRoom>) HandleJoin(p, m);
        else if constexpr (std::is_same_v<T, c2s::LeaveRoom>) HandleLeave(p);
        else if constexpr (std::is_same_v<T, c2s::SetProperties>) HandleProperties(p, m);
        else if constexpr (std::is_same_v<T, c2s::Rpc>) HandleRpc(p, m);
        else if constexpr (std::is_same_v<T, c2s::Instantiate>) HandleInstantiate(p, m);
        else if constexpr (std::is_same_v<T, c2s::TransferOwnership>) HandleTransfer(p, m);
        else if constexpr (std::is_same_v<T, c2s::Destroy>) HandleDestroy(p, m);
        else if constexpr (std::is_same_v<T, c2s::Sync>) HandleSync(p, m);
        else if constexpr (std::is_same_v<T, c2s::ClaimSeat>) HandleClaim(p, m);
        else if constexpr (std::is_same_v<T, c2s::RewardToken>) p.rewardToken = std::move(m.token);
        else if constexpr (std::is_same_v<T, c2s::Resume>) HandleResume(p, m);
        else if constexpr (std::is_same_v<T, c2s::RemoveBuffered>) HandleRemoveBuffered(p, m);
      },
      msg);
}

void RoomServer::HandleHello(Peer& p, const c2s::Hello& m) {
  if (m.protocolVersion != kProtocolVersion || m.appVersion.empty()) {
    // The reply (5 bytes) is never larger than the hello that asked for it.
    Queue(p, s2c::Error{static_cast<uint16_t>(ErrorCode::ProtocolMismatch), ""});
    p.closing = true;
    ++stats_.droppedByRule;
    return;
  }
  p.handshaken = true;
  p.appVersion = m.appVersion;
  --pending_;
  Queue(p, s2c::Welcome{});
  SendRoomList(p);
}

void RoomServer::HandleNick(Peer& p, const c2s::SetNickName& m) {
  p.nickName = m.nickName;
  if (p.room) QueueToRoom(*p.room, s2c::NickNameChanged{p.actor, p.nickName}, &p);
}

bool RoomServer::TakeRewardToken(Peer& p, std::string* why) {
  const std::string token = std::move(p.rewardToken);
  p.rewardToken.clear();
  if (token.empty()) {
    *why = "Watch the video first: this server needs a reward";
    return false;
  }
  const auto claim = reward::Verify(token, options_.rewardKey);
  if (!claim) {
    *why = "The reward token is not one of our ad server's";
    return false;
  }
  const int64_t now = options_.unixMillis
                          ? options_.unixMillis()
                          : std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
  const auto maxAge = static_cast<int64_t>(options_.rewardTokenSeconds * 1000);
  std::erase_if(usedRewards_, [&](const auto& used) { return used.second < now - maxAge; });
  if (claim->timeMs < now - maxAge || claim->timeMs > now + 60'000) {
    *why = "The reward token is too old; watch the video again";
    return false;
  }
  if (!usedRewards_.emplace(claim->id, claim->timeMs).second) {
    *why = "The reward token was used already";
    return false;
  }
  return true;
}

void RoomServer::HandleCreate(Peer& p, const c2s::CreateRoom& m) {
  if (p.room) return Refuse(p, ErrorCode::AlreadyInRoom, "already in a room");
  if (std::string why; !options_.rewardKey.empty() && !TakeRewardToken(p, &why)) {
    ++stats_.droppedByRule;
    return Queue(p, s2c::Error{static_cast<uint16_t>(ErrorCode::RewardRequired), why});
  }
  const RoomSettings settings{m.maxPlayers, m.isVisible, m.isOpen};
  if (!router_) return CreateHere(p, m.name, settings, {});
  RoomRouter::Route route = router_->RouteCreate(p.id, p.appVersion, m.name, settings);
  switch (route.kind) {
    case RoomRouter::Route::Kind::Here: return CreateHere(p, m.name, settings, route.seat);
    case RoomRouter::Route::Kind::There:
      ++stats_.redirects;
      return Queue(p, std::move(route.redirect));
    case RoomRouter::Route::Kind::Refused:
      ++stats_.droppedByRule;
      return Queue(p, s2c::Error{static_cast<uint16_t>(route.code), route.message});
  }
}

void RoomServer::HandleJoin(Peer& p, const c2s::JoinRoom& m) {
  if (p.room) return Refuse(p, ErrorCode::AlreadyInRoom, "already in a room");
  if (std::string why; !options_.rewardKey.empty() && !TakeRewardToken(p, &why)) {
    ++stats_.droppedByRule;
    return Queue(p, s2c::JoinFailed{static_cast<uint16_t>(ErrorCode::RewardRequired), why});
  }
  if (!router_) return JoinHere(p, m.name, {});
  RoomRouter::Route route = router_->RouteJoin(p.id, p.appVersion, m.name);
  switch (route.kind) {
    case RoomRouter::Route::Kind::Here: return JoinHere(p, m.name, route.seat);
    case RoomRouter::Route::Kind::There:
      ++stats_.redirects;
      return Queue(p, std::move(route.redirect));
    case RoomRouter::Route::Kind::Refused:
      ++stats_.droppedByRule;
      return Queue(p, s2c::JoinFailed{static_cast<uint16_t>(route.code), route.message});
  }
}

void RoomServer::HandleClaim(Peer& p, const c2s::ClaimSeat& m) {
  if (p.room) return Refuse(p, ErrorCode::AlreadyInRoom, "already in a room");
  auto seat = router_ ? router_->Claim(p.id, p.appVersion, m.ticket) : std::nullopt;
  if (!seat) {
    // A bad ticket weighs like a malformed packet: guessing them must not be cheap.
    Refuse(p, std::nullopt, "seat ticket refused", 4);
    Queue(p, s2c::JoinFailed{static_cast<uint16_t>(ErrorCode::BadTicket), "The seat could not be claimed"});
    return;
  }
  if (seat->create) return CreateHere(p, seat->room, seat->settings, seat->seat);
  JoinHere(p, seat->room, seat->seat);
}

void RoomServer::CreateHere(Peer& p, const std::string& name, const RoomSettings& settings, const std::string& seat) {
  auto key = std::make_pair(p.appVersion, name);
  if (rooms_.count(key)) {
    ++stats_.droppedByRule;
    Queue(p, s2c::Error{static_cast<uint16_t>(ErrorCode::RoomNameTaken), "A room with this name already exists"});
    return;
  }
  if (rooms_.size() >= options_.maxRooms) {
    ++stats_.droppedByRule;
    Queue(p, s2c::Error{static_cast<uint16_t>(ErrorCode::ServerFull), "The server has no room for more rooms"});
    return;
  }
  auto room = std::make_unique<Room>();
  room->appVersion = p.appVersion;
  room->name = name;
  room->maxPlayers = settings.maxPlayers;
  room->isVisible = settings.isVisible;
  room->isOpen = settings.isOpen;
  Room& r = *room;
  rooms_.emplace(std::move(key), std::move(room));
  stats_.rooms = rooms_.size();
  EnterRoom(p, r, true, seat);
}

void RoomServer::JoinHere(Peer& p, const std::string& name, const std::string& seat) {
  auto refuse = [&](ErrorCode code, const char* message) {
    ++stats_.droppedByRule;
    Queue(p, s2c::JoinFailed{static_cast<uint16_t>(code), message});
  };
  auto it = rooms_.find({p.appVersion, name});
  if (it == rooms_.end()) return refuse(ErrorCode::RoomNotFound, "Room does not exist");
  Room& r = *it->second;
  if (!r.isOpen) return refuse(ErrorCode::RoomClosed, "Room is closed");
  if (r.members.size() >= r.maxPlayers || r.nextActor > kMaxActorNumber) {
    if (!seat.empty()) TellRouter(r, seat);  // the seat is of no use now
    return refuse(ErrorCode::RoomFull, "Room is full");
  }
  EnterRoom(p, r, false, seat);
}

void RoomServer::TellRouter(const Room& room, const std::string& usedSeat) {
  if (!router_) return;
  router_->RoomChanged({room.appVersion, room.name}, {room.maxPlayers, room.isVisible, room.isOpen},
                       static_cast<int>(room.members.size()), usedSeat);
}

void RoomServer::EnterRoom(Peer& p, Room& room, bool created, const std::string& seat) {
  p.room = &room;
  p.actor = room.nextActor++;
  room.members.push_back(&p);
  if (created) {
    room.masterActor = p.actor;
    room.createdAt = now_;
  }
  ++stats_.members;

  SendEntered(p, room, created, false);
  for (const auto& h : room.history) Queue(p, Channel::Reliable, h.encoded);

  QueueToRoom(room, s2c::MemberJoined{{p.actor, p.nickName}}, &p);
  if (room.isVisible) QueueRoomListPush(room.appVersion);
  TellRouter(room, seat);
}

size_t RoomServer::SendEntered(Peer& p, Room& room, bool created, bool resumed, uint64_t since) {
  p.resumeToken = NewResumeToken();
  s2c::RoomEntered entered;
  entered.created = created;
  entered.name = room.name;
  entered.maxPlayers = room.maxPlayers;
  entered.isVisible = room.isVisible;
  entered.isOpen = room.isOpen;
  entered.localActor = p.actor;
  entered.masterActor = room.masterActor;
  for (Peer* m : room.members) entered.members.push_back({m->actor, m->nickName, m->quiet});
  entered.properties = room.properties;
  entered.roomTime = static_cast<float>(now_ - room.createdAt);
  entered.resumeSeconds = static_cast<float>(options_.resumeSeconds);
  entered.resumeToken = p.resumeToken;
  entered.resumed = resumed;
  if (resumed)
    // Objects made since it went are made again by the history that follows: an id used
    // anew after a removal must not pass for the object the member knew.
    for (const auto& [viewId, obj] : room.objects)
      if (obj.createdSeq <= since) entered.liveObjects.push_back(viewId);
  std::vector<uint8_t> bytes;
  Encode(ServerMessage{std::move(entered)}, bytes);
  Queue(p, Channel::Reliable, bytes);
  return bytes.size();
}

int32_t RoomServer::NextMaster(const Room& room) {
  for (const Peer* m : room.members)
    if (!m->quiet) return m->actor;
  return room.members.empty() ? 0 : room.members.front()->actor;
}

void RoomServer::Remember(Room& room, int kind, int32_t viewId, std::span<const uint8_t> encoded, std::string method) {
  room.history.push_back({static_cast<Room::HistoryEntry::Kind>(kind), viewId, {encoded.begin(), encoded.end()},
                          ++room.historySeq, std::move(method)});
}

void RoomServer::GoQuiet(std::unordered_map<PeerId, std::unique_ptr<Peer>>::iterator it) {
  std::unique_ptr<Peer> owned = std::move(it->second);
  peers_.erase(it);  // a dirty entry for its id is skipped in Flush
  stats_.peers = peers_.size();
  Peer& p = *owned;
  Room& room = *p.room;
  p.quiet = true;
  p.quietUntil = now_ + options_.resumeSeconds;
  p.seenSeq = room.historySeq;
  p.id = 0;
  p.dirty = false;
  p.out.reliable.Clear();
  p.out.sync.Clear();
  away_.push_back(std::move(owned));
  ++stats_.wentQuiet;
  QueueToRoom(room, s2c::MemberQuiet{p.actor}, &p);
  // A quiet master cannot carry the match: the role moves to a member who is still here.
  if (room.masterActor == p.actor) {
    const int32_t next = NextMaster(room);
    if (next != room.masterActor) {
      room.masterActor = next;
      QueueToRoom(room, s2c::MasterChanged{next}, nullptr);
    }
  }
}

void RoomServer::ExpireQuiet() {
  for (size_t i = 0; i < away_.size();) {
    Peer& p = *away_[i];
    if (p.room && now_ <= p.quietUntil) {
      ++i;
      continue;
    }
    std::unique_ptr<Peer> gone = std::move(away_[i]);
    away_.erase(away_.begin() + static_cast<std::ptrdiff_t>(i));
    RemoveFromRoom(*gone);
  }
}

void RoomServer::HandleResume(Peer& p, const c2s::Resume& m) {
  if (p.room) return Refuse(p, ErrorCode::AlreadyInRoom, "already in a room");
  auto refuse = [&](const char* why) {
    ++stats_.resumesRefused;
    // A wrong token weighs like a malformed packet: guessing them must not be cheap.
    Refuse(p, std::nullopt, why, 4);
    Queue(p, s2c::JoinFailed{static_cast<uint16_t>(ErrorCode::ResumeRefused), "The room could not be resumed"});
  };
  auto found = rooms_.find({p.appVersion, m.room});
  if (found == rooms_.end()) return refuse("resume of a room that is gone");
  Room& room = *found->second;
  Peer* old = room.Member(m.actor);
  if (!old || old->resumeToken.size() != m.token.size() ||
      sodium_memcmp(old->resumeToken.data(), m.token.data(), m.token.size()) != 0)
    return refuse("resume with a token that is not the place's");
  if (old->quiet && now_ > old->quietUntil) {
    ExpireQuiet();
    return refuse("resume after the window");
  }
  // The place is taken over by the new connection; an old connection still open is
  // the same client's half-dead link, which goes without a word.
  std::unique_ptr<Peer> holder;
  if (old->quiet) {
    auto at = std::find_if(away_.begin(), away_.end(), [&](const auto& a) { return a.get() == old; });
    RUMBLE_INVARIANT(at != away_.end(), "a quiet member that is not kept");
    holder = std::move(*at);
    away_.erase(at);
  } else {
    auto at = peers_.find(old->id);
    RUMBLE_INVARIANT(at != peers_.end() && at->second.get() == old, "a member without its connection");
    holder = std::move(at->second);
    peers_.erase(at);
    stats_.peers = peers_.size();
    sink_.Drop(old->id);
  }
  const uint64_t since = old->quiet ? old->seenSeq : old->heardSeq;
  p.room = &room;
  p.actor = old->actor;
  if (p.nickName.empty()) p.nickName = old->nickName;
  const bool renamed = p.nickName != old->nickName;
  *std::find(room.members.begin(), room.members.end(), old) = &p;
  holder.reset();
  if (room.Member(room.masterActor)->quiet) {
    room.masterActor = NextMaster(room);
    QueueToRoom(room, s2c::MasterChanged{room.masterActor}, &p);
  }

  size_t bytes = SendEntered(p, room, false, true, since);
  for (const auto& h : room.history) {
    if (h.seq <= since) continue;
    Queue(p, Channel::Reliable, h.encoded);
    bytes += h.encoded.size();
  }
  for (const auto& [viewId, obj] : room.objects) {
    if (obj.lastSync.empty()) continue;
    Queue(p, Channel::Sync, obj.lastSync);
    bytes += obj.lastSync.size();
  }
  stats_.resumeBytes += bytes;
  ++stats_.resumed;
  QueueToRoom(room, s2c::MemberBack{p.actor}, &p);
  if (renamed) QueueToRoom(room, s2c::NickNameChanged{p.actor, p.nickName}, &p);
}

void RoomServer::HandleLeave(Peer& p) {
  if (!p.room) return Refuse(p, ErrorCode::NotInRoom, "not in a room", 0);
  RemoveFromRoom(p);
  Queue(p, s2c::LeftRoom{});
  SendRoomList(p);
}

void RoomServer::RemoveFromRoom(Peer& p) {
  if (!p.room) return;
  Room& room = *p.room;
  const int32_t actor = p.actor;
  p.room = nullptr;
  p.actor = 0;
  room.members.erase(std::find(room.members.begin(), room.members.end(), &p));
  --stats_.members;
  if (room.isVisible) QueueRoomListPush(room.appVersion);
  TellRouter(room, {});

  if (room.members.empty()) {
    rooms_.erase({room.appVersion, room.name});
    stats_.rooms = rooms_.size();
    return;
  }
  int32_t newMaster = 0;
  if (room.masterActor == actor) {
    room.masterActor = NextMaster(room);  // the lowest actor number still connected
    newMaster = room.masterActor;
  }
  QueueToRoom(room, s2c::MemberLeft{actor, newMaster}, nullptr);
  // What the leaver owned falls to the master, so every object keeps an owner in the room.
  for (auto& entry : room.objects) {
    Room::Object& obj = entry.second;
    const int32_t viewId = entry.first;
    if (obj.owner != actor) continue;
    obj.owner = room.masterActor;
    s2c::OwnershipChanged changed{viewId, obj.owner};
    scratch_.clear();
    Encode(ServerMessage{changed}, scratch_);
    std::erase_if(room.history, [&](const Room::HistoryEntry& h) {
      return h.viewId == viewId && h.kind == Room::HistoryEntry::Kind::Ownership;
    });
    Remember(room, static_cast<int>(Room::HistoryEntry::Kind::Ownership), viewId, scratch_);
    for (Peer* m : room.members) Queue(*m, Channel::Reliable, scratch_);
  }
}

void RoomServer::HandleProperties(Peer& p, const c2s::SetProperties& m) {
  if (!p.room) return Refuse(p, ErrorCode::NotInRoom, "not in a room", 0);
  Room& room = *p.room;
  if (room.masterActor != p.actor) return Refuse(p, ErrorCode::NotMaster, "only the master client writes room properties");
  size_t newKeys = 0;
  for (const auto& [key, value] : m.values) newKeys += room.properties.count(key) ? 0 : 1;
  if (room.properties.size() + newKeys > kMaxProperties)
    return Refuse(p, ErrorCode::LimitReached, "too many room properties");
  for (const auto& [key, value] : m.values) room.properties[key] = value;
  QueueToRoom(room, s2c::PropertiesChanged{p.actor, m.values}, &p);  // the writer has it already
}

void RoomServer::HandleRpc(Peer& p, c2s::Rpc& m) {
  if (!p.room) return Refuse(p, ErrorCode::NotInRoom, "not in a room", 0);
  Room& room = *p.room;
  // A call for an object that is already gone is a race, not an offence.
  if (m.viewId > kMaxSceneViewId && !room.objects.count(m.viewId)) return Refuse(p, std::nullopt, "unknown view", 0);

  const bool buffered = m.target.kind == TargetKind::AllBuffered;
  std::string method = buffered ? m.method : std::string();
  scratch_.clear();
  Encode(ServerMessage{s2c::Rpc{p.actor, m.viewId, std::move(m.method), std::move(m.args)}}, scratch_);
  switch (m.target.kind) {
    case TargetKind::AllBuffered:
      if (room.bufferedCalls < kMaxBufferedCalls && room.bufferedBytes + scratch_.size() <= options_.maxBufferedBytes) {
        Remember(room, static_cast<int>(Room::HistoryEntry::Kind::Call), m.viewId, scratch_, std::move(method));
        ++room.bufferedCalls;
        room.bufferedBytes += scratch_.size();
      } else {
        // The sender has run the call already: the members get it too, so that the room stays
        // in step, and the sender hears that no later joiner will.
        const std::string why = "buffered calls full; " + method + " not kept for later joiners";
        Refuse(p, ErrorCode::LimitReached, why.c_str(), 0);
      }
      [[fallthrough]];
    case TargetKind::All:
    case TargetKind::Others:
      for (Peer* other : room.members)
        if (other != &p) Queue(*other, Channel::Reliable, scratch_);
      break;
    case TargetKind::Actor: {
      if (m.target.actor == p.actor) return;  // the sender ran it already
      Peer* to = room.Member(m.target.actor);
      if (!to) return Refuse(p, std::nullopt, "call for a member who is not in the room", 0);
      Queue(*to, Channel::Reliable, scratch_);
      break;
    }
  }
}

void RoomServer::HandleInstantiate(Peer& p, const c2s::Instantiate& m) {
  if (!p.room) return Refuse(p, ErrorCode::NotInRoom, "not in a room", 0);
  Room& room = *p.room;
  if (room.masterActor != p.actor) return Refuse(p, ErrorCode::NotMaster, "only the master client creates objects");
  if (!InActorBlock(m.viewId, p.actor)) return Refuse(p, ErrorCode::BadViewId, "view id outside the sender's block");
  if (room.objects.count(m.viewId)) return Refuse(p, ErrorCode::ViewIdTaken, "view id already used in the room");
  if (room.objects.size() >= kMaxObjects) return Refuse(p, ErrorCode::LimitReached, "the room's objects are full");
  if (m.group != 0) return Refuse(p, ErrorCode::Malformed, "only interest group 0 exists");
  room.objects[m.viewId] = {p.actor, p.actor, {}, room.historySeq + 1};
  scratch_.clear();
  Encode(ServerMessage{s2c::ObjectCreated{m.viewId, m.templatePath, m.pos, m.rot, m.group, p.actor, p.actor}},
         scratch_);
  Remember(room, static_cast<int>(Room::HistoryEntry::Kind::Created), m.viewId, scratch_);
  for (Peer* other : room.members)
    if (other != &p) Queue(*other, Channel::Reliable, scratch_);
}

void RoomServer::HandleTransfer(Peer& p, const c2s::TransferOwnership& m) {
  if (!p.room) return Refuse(p, ErrorCode::NotInRoom, "not in a room", 0);
  Room& room = *p.room;
  if (room.masterActor != p.actor) return Refuse(p, ErrorCode::NotMaster, "only the master client transfers ownership");
  auto it = room.objects.find(m.viewId);
  if (it == room.objects.end()) return Refuse(p, ErrorCode::UnknownView, "no such object", 0);
  if (!room.Member(m.actor)) return Refuse(p, ErrorCode::NotInRoom, "the new owner is not in the room", 0);
  it->second.owner = m.actor;
  scratch_.clear();
  Encode(ServerMessage{s2c::OwnershipChanged{m.viewId, m.actor}}, scratch_);
  std::erase_if(room.history, [&](const Room::HistoryEntry& h) {
    return h.viewId == m.viewId && h.kind == Room::HistoryEntry::Kind::Ownership;
  });
  Remember(room, static_cast<int>(Room::HistoryEntry::Kind::Ownership), m.viewId, scratch_);
  for (Peer* other : room.members)
    if (other != &p) Queue(*other, Channel::Reliable, scratch_);
}

void RoomServer::HandleRemoveBuffered(Peer& p, const c2s::RemoveBuffered& m) {
  if (!p.room) return Refuse(p, ErrorCode::NotInRoom, "not in a room", 0);
  Room& room = *p.room;
  if (m.viewId <= kMaxSceneViewId) {
    // Scene views belong to the master client.
    if (room.masterActor != p.actor) return Refuse(p, ErrorCode::NotMaster, "only the master client removes a scene view's calls");
  } else {
    auto it = room.objects.find(m.viewId);
    if (it == room.objects.end()) return Refuse(p, std::nullopt, "no such object", 0);  // gone, and its calls with it
    if (room.masterActor != p.actor && it->second.owner != p.actor)
      return Refuse(p, ErrorCode::NotOwner, "only the master client or the owner removes an object's calls");
  }
  std::erase_if(room.history, [&](const Room::HistoryEntry& h) {
    if (h.kind != Room::HistoryEntry::Kind::Call || h.viewId != m.viewId) return false;
    if (!m.method.empty() && h.method != m.method) return false;
    --room.bufferedCalls;
    room.bufferedBytes -= h.encoded.size();
    return true;
  });
}

void RoomServer::HandleDestroy(Peer& p, const c2s::Destroy& m) {
  if (!p.room) return Refuse(p, ErrorCode::NotInRoom, "not in a room", 0);
  Room& room = *p.room;
  auto it = room.objects.find(m.viewId);
  if (it == room.objects.end()) return Refuse(p, std::nullopt, "no such object", 0);
  if (room.masterActor != p.actor && it->second.owner != p.actor)
    return Refuse(p, ErrorCode::NotOwner, "only the master client or the owner removes an object");
  DestroyObject(room, m.viewId);
  QueueToRoom(room, s2c::ObjectDestroyed{m.viewId}, &p);
}

void RoomServer::DestroyObject(Room& room, int32_t viewId) {
  room.objects.erase(viewId);
  // The object takes its creation, its ownership changes and its buffered calls along.
  std::erase_if(room.history, [&](const Room::HistoryEntry& h) {
    if (h.viewId != viewId) return false;
    if (h.kind == Room::HistoryEntry::Kind::Call) {
      --room.bufferedCalls;
      room.bufferedBytes -= h.encoded.size();
    }
    return true;
  });
}

void RoomServer::HandleSync(Peer& p, c2s::Sync& m) {
  if (!p.room) return Refuse(p, std::nullopt, "not in a room", 0);
  Room& room = *p.room;
  bool owner;
  Room::Object* object = nullptr;
  if (m.viewId <= kMaxSceneViewId) {
    owner = room.masterActor == p.actor;  // scene views belong to the master client
  } else {
    auto it = room.objects.find(m.viewId);
    owner = it != room.objects.end() && it->second.owner == p.actor;
    if (owner) object = &it->second;
  }
  // Ownership can move while state is in flight, so a stray sync is dropped, not punished.
  if (!owner) return Refuse(p, std::nullopt, "state from a client that does not own the object", 0);
  scratch_.clear();
  Encode(ServerMessage{s2c::Sync{p.actor, m.viewId, std::move(m.data)}}, scratch_);
  if (object) object->lastSync.assign(scratch_.begin(), scratch_.end());
  for (Peer* other : room.members)
    if (other != &p) Queue(*other, Channel::Sync, scratch_);
}

void RoomServer::Refuse(Peer& p, std::optional<ErrorCode> code, const char* message, int weight) {
  ++stats_.droppedByRule;
  if (code && p.handshaken) Queue(p, s2c::Error{static_cast<uint16_t>(*code), message});
  if (weight == 0) return;
  p.violationScore = std::max(0.0, p.violationScore - (now_ - p.lastViolation) * options_.violationDecayPerSecond);
  p.lastViolation = now_;
  p.violationScore += weight;
  if (p.violationScore >= options_.violationLimit || !p.handshaken) {
    if (!p.closing) ++stats_.closedForViolations;
    p.closing = true;
    if (!p.dirty) {
      p.dirty = true;
      dirty_.push_back(p.id);
    }
  }
}

void RoomServer::QueueRoomListPush(const std::string& appVersion) { listDirty_[appVersion] = true; }

void RoomServer::SendRoomList(Peer& p) {
  s2c::RoomList list;
  if (router_) {
    list.rooms = router_->RoomList(p.appVersion);
    return Queue(p, list);
  }
  for (auto it = rooms_.lower_bound({p.appVersion, std::string()});
       it != rooms_.end() && it->first.first == p.appVersion && list.rooms.size() < kMaxListedRooms; ++it) {
    const Room& r = *it->second;
    if (!r.isVisible) continue;
    list.rooms.push_back({r.name, static_cast<uint8_t>(r.members.size()), r.maxPlayers});
  }
  Queue(p, list);
}

void RoomServer::PollRouterList() {
  // Rooms on other shards change the list too: push when the service's listing moved.
  std::map<std::string, bool> lobbies;
  for (auto& [id, p] : peers_)
    if (p->handshaken && !p->room && !p->closing) lobbies[p->appVersion] = true;
  for (const auto& [appVersion, unused] : lobbies) {
    const uint64_t version = router_->ListVersion(appVersion);
    auto [it, fresh] = routerListVersions_.emplace(appVersion, version);
    if (fresh || it->second == version) continue;
    it->second = version;
    listDirty_[appVersion] = true;
  }
}

void RoomServer::Queue(Peer& p, const ServerMessage& msg) {
  std::vector<uint8_t> bytes;
  Encode(msg, bytes);
  Queue(p, Channel::Reliable, bytes);
}

void RoomServer::QueueToRoom(Room& room, const ServerMessage& msg, const Peer* except) {
  std::vector<uint8_t> bytes;
  Encode(msg, bytes);
  for (Peer* m : room.members)
    if (m != except) Queue(*m, Channel::Reliable, bytes);
}

void RoomServer::Queue(Peer& p, Channel channel, std::span<const uint8_t> encoded) {
  if (p.quiet) return;  // what a quiet member misses of the room comes back with its resume
  BatchBuilder& batch = channel == Channel::Sync ? p.out.sync : p.out.reliable;
  if (!batch.Empty() && !batch.Fits(encoded.size(), options_.maxPacketBytes)) {
    sink_.Send(p.id, channel, batch.Packet());
    ++stats_.packetsOut;
    batch.Clear();
  }
  batch.Add(encoded);
  ++stats_.messagesOut;
  if (!p.dirty) {
    p.dirty = true;
    dirty_.push_back(p.id);
  }
}

void RoomServer::FlushPeer(Peer& p) {
  if (!p.out.reliable.Empty()) {
    sink_.Send(p.id, Channel::Reliable, p.out.reliable.Packet());
    ++stats_.packetsOut;
    p.out.reliable.Clear();
  }
  if (!p.out.sync.Empty()) {
    sink_.Send(p.id, Channel::Sync, p.out.sync.Packet());
    ++stats_.packetsOut;
    p.out.sync.Clear();
  }
}

void RoomServer::Flush(double now) {
  now_ = now;
  // Handshake time-outs: a connection may not sit in a pending place for long. The order
  // is the connection order, so the timed-out ones (and the stale entries) are at its front.
  while (!pendingOrder_.empty()) {
    auto it = peers_.find(pendingOrder_.front());
    if (it != peers_.end() && !it->second->handshaken) {
      if (now - it->second->connectedAt <= options_.handshakeTimeoutSeconds) break;
      ++stats_.droppedByRule;
      ForgetPending(it);
    }
    pendingOrder_.pop_front();
  }
  if (!away_.empty()) ExpireQuiet();
  if (router_ && now - lastListPush_ >= options_.roomListIntervalSeconds) PollRouterList();
  if (!listDirty_.empty() && now - lastListPush_ >= options_.roomListIntervalSeconds) {
    lastListPush_ = now;
    for (auto& [id, p] : peers_)
      if (p->handshaken && !p->room && !p->closing && listDirty_.count(p->appVersion)) {
        try {
          SendRoomList(*p);
        } catch (const InvariantBroken& e) {
          CloseAfterFault(*p, e.what());
        }
      }
    listDirty_.clear();
  }
  // Swapped, not moved: both lists keep their capacity from round to round.
  flushing_.swap(dirty_);
  for (PeerId id : flushing_) {
    auto it = peers_.find(id);
    if (it == peers_.end()) continue;
    Peer& p = *it->second;
    p.dirty = false;
    FlushPeer(p);
    if (p.closing) sink_.Close(id);
  }
  flushing_.clear();
}

}  // namespace rumble::server
