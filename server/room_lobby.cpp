// Creating and joining rooms, here or through the router, and the room list.

#include "room_state.h"

#include <chrono>

#include "protocol/invariant.h"
#include "protocol/reward_token.h"

namespace rumble::server {

using namespace rumble::protocol;

int64_t RoomServer::UnixMillis() const {
  return options_.unixMillis ? options_.unixMillis()
                             : std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
}

std::optional<RoomServer::Reward> RoomServer::CheckRewardToken(Peer& p, ErrorCode* code, std::string* why) {
  *code = ErrorCode::RewardRequired;
  std::string token = std::move(p.rewardToken);
  p.rewardToken.clear();
  if (token.empty()) {
    *why = "Watch the video first: this server needs a reward";
    return std::nullopt;
  }
  const auto claim = reward::Verify(token, options_.rewardKey);
  if (!claim) {
    *why = "The reward token is not one of our ad server's";
    return std::nullopt;
  }
  const int64_t now = UnixMillis();
  const auto maxAge = static_cast<int64_t>(options_.rewardTokenSeconds * 1000);
  if (claim->timeMs < now - maxAge || claim->timeMs > now + 60'000) {
    *why = "The reward token is too old; watch the video again";
    return std::nullopt;
  }
  return Reward{std::move(token), claim->id, claim->timeMs};
}

bool RoomServer::SpendRewardToken(Peer& p, Reward& reward, ErrorCode* code, std::string* why) {
  *code = ErrorCode::RewardRequired;
  const int64_t now = UnixMillis();
  const auto maxAge = static_cast<int64_t>(options_.rewardTokenSeconds * 1000);
  // A token is good once across every shard and server of the service.
  std::optional<bool> fresh;
  if (router_) {
    // Kept past its age by the minute a clock may be ahead, so no server takes it again.
    fresh = router_->UseOnce("reward:" + reward.id, static_cast<uint64_t>(reward.issuedAtMs),
                             static_cast<uint64_t>(reward.issuedAtMs + maxAge + 60'000));
  } else {
    std::erase_if(usedRewards_, [&](const auto& used) { return used.second < now - maxAge; });
    // What this server took before it started is not known: such a token may have been used.
    fresh = reward.issuedAtMs >= startedAtMs_ && usedRewards_.emplace(reward.id, reward.issuedAtMs).second;
  }
  if (!fresh) {
    // Still good: the player keeps it for the next try instead of watching the video again.
    p.rewardToken = std::move(reward.token);
    *code = ErrorCode::DirectoryDown;
    *why = "The reward cannot be checked just now; try again in a moment";
    return false;
  }
  if (!*fresh) {
    *why = "The reward token was used already";
    return false;
  }
  return true;
}

void RoomServer::RefuseEntry(Peer& p, bool create, ErrorCode code, const std::string& why) {
  ++stats_.droppedByRule;
  if (create) return Queue(p, s2c::Error{static_cast<uint16_t>(code), why});
  Queue(p, s2c::JoinFailed{static_cast<uint16_t>(code), why});
}

void RoomServer::HandleCreate(Peer& p, const c2s::CreateRoom& m) {
  Enter(p, {true, m.name, {m.maxPlayers, m.isVisible, m.isOpen}, {}});
}

void RoomServer::HandleJoin(Peer& p, const c2s::JoinRoom& m) { Enter(p, {false, m.name, {}, {}}); }

void RoomServer::Enter(Peer& p, Entry entry) {
  if (p.room) return Refuse(p, ErrorCode::AlreadyInRoom, "already in a room");
  if (p.entry) return Refuse(p, ErrorCode::NotReady, "a create or join is on its way already");
  ErrorCode code;
  std::string why;
  if (!options_.rewardKey.empty() && !(entry.reward = CheckRewardToken(p, &code, &why)))
    return RefuseEntry(p, entry.create, code, why);
  Reward* reward = entry.reward ? &*entry.reward : nullptr;
  if (!router_)
    return entry.create ? CreateHere(p, entry.name, entry.settings, {}, reward) : JoinHere(p, entry.name, {}, reward);
  RoomRouter::Route route = entry.create ? router_->RouteCreate(p.id, p.appVersion, entry.name, entry.settings)
                                         : router_->RouteJoin(p.id, p.appVersion, entry.name);
  if (route.kind == RoomRouter::Route::Kind::Later) {
    p.entry = std::move(entry);  // the answer comes with a later round (Flush)
    return;
  }
  FollowRoute(p, entry, route);
}

void RoomServer::FollowRoute(Peer& p, Entry& entry, RoomRouter::Route& route) {
  Reward* reward = entry.reward ? &*entry.reward : nullptr;
  ErrorCode code;
  std::string why;
  switch (route.kind) {
    case RoomRouter::Route::Kind::Here:
      return entry.create ? CreateHere(p, entry.name, entry.settings, route.seat, reward)
                          : JoinHere(p, entry.name, route.seat, reward);
    case RoomRouter::Route::Kind::There:
      if (reward && !SpendRewardToken(p, *reward, &code, &why)) {
        router_->Abandon(p.id);
        return RefuseEntry(p, entry.create, code, why);
      }
      ++stats_.redirects;
      return Queue(p, std::move(route.redirect));
    case RoomRouter::Route::Kind::Refused:
      if (reward) p.rewardToken = std::move(reward->token);  // refused before it was spent
      if (route.code == ErrorCode::LimitReached) ++stats_.seatsOverShare;
      return RefuseEntry(p, entry.create, route.code, route.message);
    case RoomRouter::Route::Kind::Later: throw InvariantBroken("a route answered later twice");
  }
}

void RoomServer::TakeRouted() {
  for (RoomRouter::Routed& done : router_->TakeRouted()) {
    auto it = peers_.find(done.peer);
    if (it == peers_.end() || !it->second->entry || it->second->closing || it->second->room) {
      router_->Abandon(done.peer);  // gone meanwhile: its seat is free again
      continue;
    }
    Peer& p = *it->second;
    Entry entry = std::move(*p.entry);
    p.entry.reset();
    try {
      FollowRoute(p, entry, done.route);
    } catch (const InvariantBroken& e) {
      CloseAfterFault(p, e.what());
    }
  }
}

void RoomServer::HandleClaim(Peer& p, const c2s::ClaimSeat& m) {
  if (p.room) return Refuse(p, ErrorCode::AlreadyInRoom, "already in a room");
  if (p.entry) return Refuse(p, ErrorCode::NotReady, "a create or join is on its way already");
  auto seat = router_ ? router_->Claim(p.id, p.appVersion, m.ticket) : std::nullopt;
  if (!seat) {
    // A bad ticket weighs like a malformed packet: guessing them must not be cheap.
    Refuse(p, std::nullopt, "seat ticket refused", 4);
    Queue(p, s2c::JoinFailed{static_cast<uint16_t>(ErrorCode::BadTicket), "The seat could not be claimed"});
    return;
  }
  // The front door that sealed the ticket took the reward already.
  if (seat->create) return CreateHere(p, seat->room, seat->settings, seat->seat, nullptr);
  JoinHere(p, seat->room, seat->seat, nullptr);
}

void RoomServer::CreateHere(Peer& p, const std::string& name, const RoomSettings& settings, const std::string& seat,
                            Reward* reward) {
  auto refuse = [&](ErrorCode code, const std::string& why) {
    if (reward && code != ErrorCode::RewardRequired && code != ErrorCode::DirectoryDown)
      p.rewardToken = std::move(reward->token);  // the room's own refusal costs the player no video
    ++stats_.droppedByRule;
    Queue(p, s2c::Error{static_cast<uint16_t>(code), why});
  };
  auto key = std::make_pair(p.appVersion, name);
  if (rooms_.count(key)) return refuse(ErrorCode::RoomNameTaken, "A room with this name already exists");
  if (rooms_.size() >= options_.maxRooms) return refuse(ErrorCode::ServerFull, "The server has no room for more rooms");
  ErrorCode code;
  std::string why;
  if (reward && !SpendRewardToken(p, *reward, &code, &why)) return refuse(code, why);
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

void RoomServer::JoinHere(Peer& p, const std::string& name, const std::string& seat, Reward* reward) {
  auto refuse = [&](ErrorCode code, const std::string& why) {
    if (reward && code != ErrorCode::RewardRequired && code != ErrorCode::DirectoryDown)
      p.rewardToken = std::move(reward->token);  // the room's own refusal costs the player no video
    ++stats_.droppedByRule;
    Queue(p, s2c::JoinFailed{static_cast<uint16_t>(code), why});
  };
  auto it = rooms_.find({p.appVersion, name});
  if (it == rooms_.end()) return refuse(ErrorCode::RoomNotFound, "Room does not exist");
  Room& r = *it->second;
  if (!r.isOpen) return refuse(ErrorCode::RoomClosed, "Room is closed");
  if (r.members.size() >= r.maxPlayers || r.nextActor > kMaxActorNumber) {
    if (!seat.empty()) TellRouter(r, seat);  // the seat is of no use now
    return refuse(ErrorCode::RoomFull, "Room is full");
  }
  // Every join is sent the room's history again: an address joining in a loop pays for it.
  size_t replay = 0;
  for (const auto& h : r.history) replay += h.encoded.size();
  if (replay > 0 && !TakeReplayBudget(p.source, static_cast<double>(replay))) {
    ++stats_.joinsOverReplay;
    return refuse(ErrorCode::LimitReached, "Too many joins from your address just now; try again in a moment");
  }
  ErrorCode code;
  std::string why;
  if (reward && !SpendRewardToken(p, *reward, &code, &why)) return refuse(code, why);
  EnterRoom(p, r, false, seat);
}

// Reports the room as it is now, with quiet members in the count; an empty usedSeat means that no
// seat was used up. RemoveFromRoom calls it before it erases an empty room, so the router hears of
// a count of zero.
void RoomServer::TellRouter(const Room& room, const std::string& usedSeat) {
  if (!router_) return;
  router_->RoomChanged({room.appVersion, room.name}, {room.maxPlayers, room.isVisible, room.isOpen},
                       static_cast<int>(room.members.size()), usedSeat);
}

// Only marks the version; Flush sends the list at its own interval, so many changes in between
// cost one push.
void RoomServer::QueueRoomListPush(const std::string& appVersion) { listDirty_[appVersion] = true; }

void RoomServer::SendRoomList(Peer& p) {
  s2c::RoomList list;
  if (router_) {
    list.rooms = router_->RoomList(p.appVersion);
    return Queue(p, list);
  }
  // An empty name sorts before all others, so the walk starts at the version's first room and ends
  // where the version changes. Hidden rooms do not use up the listing limit.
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
  // A version nobody waits in is forgotten: hellos may name any number of them.
  std::erase_if(routerListVersions_, [&](const auto& entry) { return !lobbies.count(entry.first); });
  for (const auto& [appVersion, unused] : lobbies) {
    const uint64_t version = router_->ListVersion(appVersion);
    // A version first seen may already be newer than the list its lobby was sent.
    auto [it, fresh] = routerListVersions_.emplace(appVersion, version);
    if (!fresh && it->second == version) continue;
    it->second = version;
    listDirty_[appVersion] = true;
  }
}

}  // namespace rumble::server
