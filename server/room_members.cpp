// A room's members: entering, leaving, the master's hand-over, and the resume window.

#include "room_state.h"

#include <algorithm>

#include <sodium.h>

#include "protocol/invariant.h"

namespace rumble::server {

using namespace rumble::protocol;

namespace {

Bytes NewResumeToken() {
  // sodium_init gives 1 when it has run already, so it may be called for each token and only a
  // negative result is a failure.
  if (sodium_init() < 0) throw InvariantBroken("no source of random bytes for resume tokens");
  Bytes token(kResumeTokenBytes);
  randombytes_buf(token.data(), token.size());
  return token;
}

}  // namespace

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
  QueueHistorySince(p, room, 0);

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
  // The client counts what follows from here; it has the history up to `since` already.
  p.sentCount = 0;
  p.marks.clear();
  p.knownFloor = {0, since};
  return bytes.size();
}

// Takes the first member who is not quiet, which is the one with the lowest number. If all are
// quiet it falls back on the first of them, and 0 means the room is empty.
int32_t RoomServer::NextMaster(const Room& room) {
  for (const Peer* m : room.members)
    if (!m->quiet) return m->actor;
  return room.members.empty() ? 0 : room.members.front()->actor;
}

void RoomServer::GoQuiet(std::unordered_map<PeerId, std::unique_ptr<Peer>>::iterator it) {
  // Only ownership moves, first here and then into away_: the Peer stays at its address, so the
  // pointer in room.members still holds.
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
    // p is quiet by now and is passed over: with members 1, 2 and 3 and 1 gone quiet, 2 takes
    // over. A lone member gets its own number back and nothing is announced.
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
    // The last moment still counts, as it does in HandleResume. CloseAfterFault sets quietUntil to
    // -1 to make a place expire here.
    if (p.room && now_ <= p.quietUntil) {
      ++i;
      continue;
    }
    // Taken out of the list first, so that the Peer lives until RemoveFromRoom has removed its
    // pointer from the room. i stays, since the next entry slides into its place.
    std::unique_ptr<Peer> gone = std::move(away_[i]);
    away_.erase(away_.begin() + static_cast<std::ptrdiff_t>(i));
    RemoveFromRoom(*gone);
  }
}

void RoomServer::HandleResume(Peer& p, const c2s::Resume& m) {
  if (p.room) return Refuse(p, ErrorCode::AlreadyInRoom, "already in a room");
  if (p.entry) return Refuse(p, ErrorCode::NotReady, "a create or join is on its way already");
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
  // The place leaves its old connection, or the quiet ones; an old connection still open is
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
  // From where the client says it got to; an older client, which does not say, from what
  // was last queued to it.
  const std::optional<uint64_t> since = m.received ? old->KnownSeq(*m.received)
                                        : std::optional(old->quiet ? old->seenSeq : old->heardSeq);
  if (!since) {
    // It lost more than the room can give back (or names a count it was never sent): half a
    // resume would leave it out of step, so the place ends as if its window were over.
    RemoveFromRoom(*holder);
    return refuse("resume from further back than the room keeps");
  }
  // The new connection takes the place over.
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

  size_t bytes = SendEntered(p, room, false, true, *since);
  bytes += QueueHistorySince(p, room, *since);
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
    MarkHistory(room);
  }
}

void RoomServer::HandleProperties(Peer& p, const c2s::SetProperties& m) {
  if (!p.room) return Refuse(p, ErrorCode::NotInRoom, "not in a room", 0);
  Room& room = *p.room;
  if (room.masterActor != p.actor) return Refuse(p, ErrorCode::NotMaster, "only the master client writes room properties");
  // Only keys not stored yet count towards the limit: one key below it, a request may change many
  // and add one. The check comes before the first write, so a refused request changes nothing.
  size_t newKeys = 0;
  for (const auto& [key, value] : m.values) newKeys += room.properties.count(key) ? 0 : 1;
  if (room.properties.size() + newKeys > kMaxProperties)
    return Refuse(p, ErrorCode::LimitReached, "too many room properties");
  for (const auto& [key, value] : m.values) room.properties[key] = value;
  QueueToRoom(room, s2c::PropertiesChanged{p.actor, m.values}, &p);  // the writer has it already
}

}  // namespace rumble::server
