// A room's networked objects, their state and their buffered calls.

#include "room_state.h"

#include <algorithm>

namespace rumble::server {

using namespace rumble::protocol;

namespace {

// Each actor may use one id fewer than the block size: with a block of 1000, actor 2 gets 2001 to
// 2999, and 3000 is refused. The product is taken in 64 bits so that a large actor number cannot
// overflow.
bool InActorBlock(int32_t viewId, int32_t actor) {
  const int64_t first = int64_t{actor} * kViewIdsPerActor + 1;
  return viewId >= first && viewId < first + (kViewIdsPerActor - 1);
}

}  // namespace

// Appends at the end with the next sequence number, so the history stays in ascending order;
// erasing entries leaves gaps, and a number is not given out again. The bytes are copied because
// callers pass scratch_, which the next message overwrites. Counting buffered calls and sending to
// members are left to the caller.
void RoomServer::Remember(Room& room, int kind, int32_t viewId, std::span<const uint8_t> encoded, std::string method) {
  room.history.push_back({static_cast<Room::HistoryEntry::Kind>(kind), viewId, {encoded.begin(), encoded.end()},
                          ++room.historySeq, std::move(method)});
}

// Notes that once the peer has been sent `sentCount` reliable messages, it has the room's history
// up to `seq`. HandleResume relies on this to turn a client's received count into a place in the
// history.
void RoomServer::Mark(Peer& p, uint64_t seq) {
  // Several entries at one point of the stream (a sender's own, one after another) take one mark.
  if (!p.marks.empty() && p.marks.back().count == p.sentCount) {
    // With a last mark of count 7 and seq 40, a further entry 41 that sends this peer nothing
    // turns the mark into 7 and 41.
    p.marks.back().seq = seq;
    return;
  }
  p.marks.push_back({p.sentCount, seq});
  if (p.marks.size() > options_.resumeMarks) {
    // The oldest quarter goes at once, so that a long match does not move the rest each time.
    const size_t drop = std::min(p.marks.size(), std::max<size_t>(1, options_.resumeMarks / 4));
    // The last dropped mark becomes the floor, so it must be read before the erase. With
    // resumeMarks at 100, the 101st mark drops 25: the floor takes the 25th and 76 remain.
    p.knownFloor = p.marks[drop - 1];
    p.marks.erase(p.marks.begin(), p.marks.begin() + static_cast<std::ptrdiff_t>(drop));
  }
}

// Call this after the entry has been queued to the members, or the mark would pair the new
// sequence number with a count that does not include its message. Quiet members are passed over:
// Queue sends them nothing, so a mark would claim history they missed.
void RoomServer::MarkHistory(Room& room) {
  for (Peer* m : room.members)
    if (!m->quiet) Mark(*m, room.historySeq);
}

// Replays what is left of the history after `since`, oldest first; EnterRoom passes 0 to get all
// of it. SendEntered must run before this, as it resets the count and the marks that the replay
// builds on. The returned size feeds the resume statistics.
size_t RoomServer::QueueHistorySince(Peer& p, const Room& room, uint64_t since) {
  size_t bytes = 0;
  for (const auto& h : room.history) {
    if (h.seq <= since) continue;
    Queue(p, Channel::Reliable, h.encoded);
    // One mark per entry, so a link lost halfway through the replay can resume from the last entry
    // that arrived.
    Mark(p, h.seq);
    bytes += h.encoded.size();
  }
  return bytes;
}

void RoomServer::HandleRpc(Peer& p, c2s::Rpc& m) {
  if (!p.room) return Refuse(p, ErrorCode::NotInRoom, "not in a room", 0);
  Room& room = *p.room;
  // A call for an object that is already gone is a race, not an offence.
  if (m.viewId > kMaxSceneViewId && !room.objects.count(m.viewId)) return Refuse(p, std::nullopt, "unknown view", 0);

  const bool buffered = m.target.kind == TargetKind::AllBuffered;
  bool remembered = false;
  // Copied before the encoding below moves `m.method` away; the history entry needs the name so
  // that HandleRemoveBuffered can match it.
  std::string method = buffered ? m.method : std::string();
  scratch_.clear();
  Encode(ServerMessage{s2c::Rpc{p.actor, m.viewId, std::move(m.method), std::move(m.args)}}, scratch_);
  switch (m.target.kind) {
    case TargetKind::AllBuffered:
      // The byte limit may be met exactly: with 900 of 1000 bytes held, a call of 100 encoded
      // bytes is kept and one of 101 is not.
      if (room.bufferedCalls < kMaxBufferedCalls && room.bufferedBytes + scratch_.size() <= options_.maxBufferedBytes) {
        Remember(room, static_cast<int>(Room::HistoryEntry::Kind::Call), m.viewId, scratch_, std::move(method));
        remembered = true;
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
      if (remembered) MarkHistory(room);
      break;
    case TargetKind::Actor: {
      if (m.target.actor == p.actor) return;  // the sender ran it already
      Peer* to = room.Member(m.target.actor);
      if (!to) return Refuse(p, std::nullopt, "call for a member who is not in the room", 0);
      // A call to one actor never enters the history, so a quiet target does not get it on resume
      // either.
      Queue(*to, Channel::Reliable, scratch_);
      break;
    }
  }
}

void RoomServer::HandleInstantiate(Peer& p, const c2s::Instantiate& m) {
  if (!p.room) return Refuse(p, ErrorCode::NotInRoom, "not in a room", 0);
  Room& room = *p.room;
  if (room.masterActor != p.actor) return Refuse(p, ErrorCode::NotMaster, "only the master client creates objects");
  // Actor numbers count upwards within a room, so objects made by successive masters cannot
  // collide on an id.
  if (!InActorBlock(m.viewId, p.actor)) return Refuse(p, ErrorCode::BadViewId, "view id outside the sender's block");
  if (room.objects.count(m.viewId)) return Refuse(p, ErrorCode::ViewIdTaken, "view id already used in the room");
  if (room.objects.size() >= kMaxObjects) return Refuse(p, ErrorCode::LimitReached, "the room's objects are full");
  if (m.group != 0) return Refuse(p, ErrorCode::Malformed, "only interest group 0 exists");
  // The extra one foretells the number Remember gives the creation entry below, so nothing may be
  // remembered in between. SendEntered compares it with a resuming member's position: at
  // historySeq 12 the object gets 13, and a member resuming from 12 is sent the creation instead
  // of finding the id among its live objects.
  room.objects[m.viewId] = {p.actor, p.actor, {}, room.historySeq + 1};
  scratch_.clear();
  Encode(ServerMessage{s2c::ObjectCreated{m.viewId, m.templatePath, m.pos, m.rot, m.group, p.actor, p.actor}},
         scratch_);
  Remember(room, static_cast<int>(Room::HistoryEntry::Kind::Created), m.viewId, scratch_);
  for (Peer* other : room.members)
    if (other != &p) Queue(*other, Channel::Reliable, scratch_);
  MarkHistory(room);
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
  // Only the latest owner matters to a later joiner, so an object keeps at most one ownership
  // entry. The new one goes to the end with a higher number, after the creation, and so also
  // reaches members resuming from before the transfer.
  std::erase_if(room.history, [&](const Room::HistoryEntry& h) {
    return h.viewId == m.viewId && h.kind == Room::HistoryEntry::Kind::Ownership;
  });
  Remember(room, static_cast<int>(Room::HistoryEntry::Kind::Ownership), m.viewId, scratch_);
  for (Peer* other : room.members)
    if (other != &p) Queue(*other, Channel::Reliable, scratch_);
  MarkHistory(room);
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
  // The predicate also settles the counters, which works because erase_if tests each entry once.
  // An empty method name removes all of the view's calls. Members are told nothing, since this
  // only changes what is replayed later.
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

// Leaves no entry for the removal itself: a resuming member learns of it because the id is absent
// from the live objects in SendEntered. Telling the present members is up to the caller.
void RoomServer::DestroyObject(Room& room, int32_t viewId) {
  room.objects.erase(viewId);
  // The object takes its creation, its ownership changes and its buffered calls along.
  std::erase_if(room.history, [&](const Room::HistoryEntry& h) {
    if (h.viewId != viewId) return false;
    // Only calls count towards the buffer limits, so creation and ownership entries must not lower
    // them.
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
  // Each state replaces the one before, already encoded, and HandleResume sends the last one after
  // the history. Scene views have no object here, so theirs is passed on but not kept.
  if (object) object->lastSync.assign(scratch_.begin(), scratch_.end());
  for (Peer* other : room.members)
    if (other != &p) Queue(*other, Channel::Sync, scratch_);
}

}  // namespace rumble::server
