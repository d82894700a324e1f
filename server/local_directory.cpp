// The directory of the shards of one process: a map under one mutex, touched only on
// creates, joins and member changes.

#include <map>
#include <mutex>

#include "server/directory.h"
#include "server/ticket.h"

namespace rumble::server {
namespace {

class LocalDirectory final : public Directory {
 public:
  LocalDirectory() : epochMs_(WallClockMs()) {}

  void AddShard(const std::string& shard, uint16_t webSocketPort) override {
    std::lock_guard lock(mutex_);
    load_.emplace(shard, 0);
    if (webSocketPort != 0) doors_[shard] = webSocketPort;
    else doors_.erase(shard);
  }

  Placement PlaceRoom(const RoomKey& key, const RoomSettings& settings, const std::string& seat,
                      uint64_t expiresAtMs) override {
    std::lock_guard lock(mutex_);
    const uint64_t now = WallClockMs();
    Sweep(now);
    auto it = rooms_.find(key);
    if (it != rooms_.end()) {
      if (it->second.seats.count(seat)) return Placed(it->second.shard);  // asked again
      Expire(it->second, now);
      if (Alive(it->second)) return {Placement::Status::NameTaken, {}};
      Drop(it);
    }
    if (load_.empty()) return {Placement::Status::Unavailable, {}};
    Room& room = rooms_[key];
    room.shard = Choose();
    room.settings = settings;
    Hold(key, room, seat, expiresAtMs);
    Changed(key, room);
    return Placed(room.shard);
  }

  Placement ReserveSeat(const RoomKey& key, const std::string& seat, uint64_t expiresAtMs) override {
    std::lock_guard lock(mutex_);
    const uint64_t now = WallClockMs();
    Sweep(now);
    auto it = rooms_.find(key);
    if (it == rooms_.end()) return {Placement::Status::NotFound, {}};
    Room& room = it->second;
    if (room.seats.count(seat)) return Placed(room.shard);  // asked again
    Expire(room, now);
    if (!Alive(room)) {
      Drop(it);
      return {Placement::Status::NotFound, {}};
    }
    if (!room.settings.isOpen) return {Placement::Status::Closed, {}};
    if (room.members + static_cast<int>(room.seats.size()) >= room.settings.maxPlayers)
      return {Placement::Status::Full, {}};
    Hold(key, room, seat, expiresAtMs);
    return Placed(room.shard);
  }

  void SetLobby(const std::string& shard, int clients) override {
    std::lock_guard lock(mutex_);
    if (load_.count(shard)) lobby_[shard] = clients;
  }

  void ReleaseSeat(const RoomKey& key, const std::string& seat) override {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(key);
    if (it == rooms_.end() || !it->second.seats.erase(seat)) return;
    --load_[it->second.shard];
    if (!Alive(it->second)) Drop(it);
  }

  bool SeatHeld(const RoomKey& key, const std::string& seat) override {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(key);
    if (it == rooms_.end()) return false;
    auto held = it->second.seats.find(seat);
    return held != it->second.seats.end() && held->second >= WallClockMs();
  }

  std::optional<bool> UseOnce(const std::string& id, uint64_t issuedAtMs, uint64_t expiresAtMs) override {
    std::lock_guard lock(mutex_);
    // What was used before this process began is not known here: it may have been used.
    if (issuedAtMs < epochMs_) return false;
    const uint64_t now = WallClockMs();
    std::erase_if(used_, [&](const auto& entry) { return entry.second < now; });
    return used_.emplace(id, expiresAtMs).second;
  }

  void UpdateRoom(const std::string& shard, const RoomKey& key, const RoomSettings& settings, int members,
                  const std::string& usedSeat) override {
    std::lock_guard lock(mutex_);
    Sweep(WallClockMs());
    auto it = rooms_.find(key);
    if (it == rooms_.end()) {
      if (members == 0) return;
      it = rooms_.emplace(key, Room{}).first;
      it->second.shard = shard;
    }
    Room& room = it->second;
    if (room.shard != shard) return;  // an older room of that name on a shard that lost it
    if (!usedSeat.empty() && room.seats.erase(usedSeat)) --load_[shard];
    load_[shard] += members - room.members;
    const bool listed = room.members != members || room.settings.isVisible != settings.isVisible ||
                        room.settings.maxPlayers != settings.maxPlayers;
    room.members = members;
    room.settings = settings;
    if (members == 0) return Drop(it);  // the shard closed it; seats on the way in are void
    if (listed) Changed(key, room);
  }

  uint64_t ListVersion(const std::string& appVersion) override {
    std::lock_guard lock(mutex_);
    Sweep(WallClockMs());
    auto it = versions_.find(appVersion);
    return it == versions_.end() ? 0 : it->second;
  }

  RoomListing VisibleRooms(const std::string& appVersion) override {
    std::lock_guard lock(mutex_);
    auto v = versions_.find(appVersion);
    const uint64_t version = v == versions_.end() ? 0 : v->second;
    // Every client in a lobby asks for it: made again only when it changed.
    auto [cached, fresh] = listings_.try_emplace(appVersion);
    if (!fresh && cached->second.version == version) return cached->second;
    RoomListing& listing = cached->second;
    listing.version = version;
    listing.rooms.clear();
    for (auto it = rooms_.lower_bound({appVersion, std::string()});
         it != rooms_.end() && it->first.appVersion == appVersion && listing.rooms.size() < protocol::kMaxListedRooms;
         ++it) {
      const Room& r = it->second;
      if (!r.settings.isVisible || r.members == 0) continue;
      listing.rooms.push_back({it->first.name, static_cast<uint8_t>(r.members), r.settings.maxPlayers});
    }
    RoomListing copy = listing;
    if (listing.rooms.empty()) listings_.erase(cached);  // an application version with no rooms costs nothing
    return copy;
  }

 private:
  struct Room {
    std::string shard;
    RoomSettings settings;
    int members = 0;
    std::map<std::string, uint64_t> seats;  // seat id -> expiry
  };

  // The shard for a new room (see Directory::SetShardFill); ties go to the first in order.
  const std::string& Choose() const {
    const int fill = ShardFill();
    auto withLobby = [&](const auto& s) {
      auto lobby = lobby_.find(s.first);
      return s.second + (lobby == lobby_.end() ? 0 : lobby->second);
    };
    const std::pair<const std::string, int>* least = nullptr;
    const std::pair<const std::string, int>* fullest = nullptr;
    for (const auto& s : load_) {
      if (!least || withLobby(s) < withLobby(*least)) least = &s;
      if (s.second < fill && (!fullest || s.second > fullest->second)) fullest = &s;
    }
    return (fullest ? fullest : least)->first;
  }

  Placement Placed(const std::string& shard) const {
    auto door = doors_.find(shard);
    return {Placement::Status::Placed, shard, door == doors_.end() ? uint16_t{0} : door->second};
  }

  // A room is there while it has members or someone holds a seat on the way in.
  static bool Alive(const Room& room) { return room.members > 0 || !room.seats.empty(); }

  void Hold(const RoomKey& key, Room& room, const std::string& seat, uint64_t expiresAtMs) {
    room.seats.emplace(seat, expiresAtMs);
    ++load_[room.shard];
    due_.emplace(expiresAtMs, std::make_pair(key, seat));
  }

  // Call with the mutex held. A seat whose expiry equals now still counts.
  void Expire(Room& room, uint64_t now) {
    for (auto s = room.seats.begin(); s != room.seats.end();) {
      if (s->second < now) {
        --load_[room.shard];
        s = room.seats.erase(s);
      } else {
        ++s;
      }
    }
  }

  // Seats that ran out unclaimed give their load back, and a room only they held goes, even
  // when nobody asks for it again.
  void Sweep(uint64_t now) {
    while (!due_.empty() && due_.begin()->first < now) {
      auto node = due_.extract(due_.begin());
      auto it = rooms_.find(node.mapped().first);
      if (it == rooms_.end()) continue;
      auto seat = it->second.seats.find(node.mapped().second);
      if (seat == it->second.seats.end() || seat->second != node.key()) continue;  // taken or given up
      it->second.seats.erase(seat);
      --load_[it->second.shard];
      if (!Alive(it->second)) Drop(it);
    }
  }

  void Drop(std::map<RoomKey, Room>::iterator it) {
    load_[it->second.shard] -= static_cast<int>(it->second.seats.size()) + it->second.members;
    Changed(it->first, it->second);
    const std::string app = it->first.appVersion;
    rooms_.erase(it);
    // An application version whose last room went is forgotten: hellos may name any number.
    auto next = rooms_.lower_bound({app, std::string()});
    if (next == rooms_.end() || next->first.appVersion != app) {
      versions_.erase(app);
      listings_.erase(app);
    }
  }

  // Versions come from one counter, so one that is forgotten and made again never repeats
  // a number a lobby has seen.
  void Changed(const RoomKey& key, const Room& room) {
    if (room.settings.isVisible) versions_[key.appVersion] = ++changes_;
  }

  const uint64_t epochMs_;  // when this directory began to remember used ids
  std::mutex mutex_;
  std::map<RoomKey, Room> rooms_;
  std::map<std::string, int> load_;   // members and held seats per shard
  std::map<std::string, int> lobby_;  // connections outside any room per shard
  std::map<std::string, uint16_t> doors_;  // shard -> its WebSocket door's public port, where it has one
  std::multimap<uint64_t, std::pair<RoomKey, std::string>> due_;  // seat expiry -> room and seat
  std::map<std::string, uint64_t> versions_;
  uint64_t changes_ = 0;
  std::map<std::string, RoomListing> listings_;  // per application version, as of its version
  std::map<std::string, uint64_t> used_;          // ids used once -> when they may be forgotten
};

}  // namespace

std::unique_ptr<Directory> MakeLocalDirectory() { return std::make_unique<LocalDirectory>(); }

}  // namespace rumble::server
