// The directory of the shards of one process: a map under one mutex, touched only on
// creates, joins and member changes.

#include <map>
#include <mutex>

#include "server/directory.h"
#include "server/ticket.h"

namespace rumble::server {
namespace {

// Answers where a room lives and whether a seat is free from in-memory maps; each public method
// holds the one mutex from start to end. PlaceRoom and ReserveSeat put a seat into a room, and
// UpdateRoom later trades it for a member. Each shard's load moves along with these steps and
// steers the next placement. Seats run out lazily, when their room is next placed or reserved.
// Changes to visible rooms raise a version number, which tells VisibleRooms when its cached
// listing is stale.
class LocalDirectory final : public Directory {
 public:
  void AddShard(const std::string& shard) override {
    std::lock_guard lock(mutex_);
    // Adding a shard again leaves its load as it is, since emplace does not overwrite.
    load_.emplace(shard, 0);
  }

  Placement PlaceRoom(const RoomKey& key, const RoomSettings& settings, const std::string& seat,
                      uint64_t expiresAtMs) override {
    std::lock_guard lock(mutex_);
    const uint64_t now = WallClockMs();
    auto it = rooms_.find(key);
    if (it != rooms_.end()) {
      Expire(it->second, now);
      if (Alive(it->second)) return {Placement::Status::NameTaken, {}};
      // Only a room with no members and no unexpired seats gets here, so its name can be given out
      // anew.
      Drop(it);
    }
    if (load_.empty()) return {Placement::Status::Unavailable, {}};
    auto least = load_.begin();
    // The strict comparison settles ties for the first shard in address order: loads 2, 1, 1 pick
    // the second.
    for (auto s = load_.begin(); s != load_.end(); ++s)
      if (s->second < least->second) least = s;
    Room& room = rooms_[key];
    room.shard = least->first;
    room.settings = settings;
    room.seats.emplace(seat, expiresAtMs);
    ++least->second;
    Changed(key, room);
    return {Placement::Status::Placed, room.shard};
  }

  std::optional<bool> UseOnce(const std::string& id, uint64_t expiresAtMs) override {
    std::lock_guard lock(mutex_);
    const uint64_t now = WallClockMs();
    // Ids past their time are forgotten first, so the map holds only those still in force, and
    // emplace then fails exactly for a repeat.
    std::erase_if(used_, [&](const auto& entry) { return entry.second < now; });
    return used_.emplace(id, expiresAtMs).second;
  }

  Placement ReserveSeat(const RoomKey& key, const std::string& seat, uint64_t expiresAtMs) override {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(key);
    if (it == rooms_.end()) return {Placement::Status::NotFound, {}};
    Room& room = it->second;
    Expire(room, WallClockMs());
    if (!Alive(room)) {
      Drop(it);
      return {Placement::Status::NotFound, {}};
    }
    if (!room.settings.isOpen) return {Placement::Status::Closed, {}};
    // Held seats count like members: with maxPlayers 4, three members and one held seat are
    // already full.
    if (room.members + static_cast<int>(room.seats.size()) >= room.settings.maxPlayers)
      return {Placement::Status::Full, {}};
    room.seats.emplace(seat, expiresAtMs);
    ++load_[room.shard];
    return {Placement::Status::Placed, room.shard};
  }

  void UpdateRoom(const std::string& shard, const RoomKey& key, const RoomSettings& settings, int members,
                  const std::string& usedSeat) override {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(key);
    if (it == rooms_.end()) {
      if (members == 0) return;
      // A shard may report a room that has no entry here; it is adopted with that shard as its
      // holder.
      it = rooms_.emplace(key, Room{}).first;
      it->second.shard = shard;
    }
    Room& room = it->second;
    if (room.shard != shard) return;  // an older room of that name on a shard that lost it
    if (!usedSeat.empty() && room.seats.erase(usedSeat)) --load_[shard];
    // With two members and one held seat the load is 3; when the seat's holder arrives, the erase
    // takes 1 off and this adds 3 - 2, leaving 3.
    load_[shard] += members - room.members;
    const bool listed = room.members != members || room.settings.isVisible != settings.isVisible ||
                        room.settings.maxPlayers != settings.maxPlayers;
    room.members = members;
    room.settings = settings;
    // Members are already 0 here and off the load, so Drop takes off just the remaining seats.
    if (members == 0) return Drop(it);  // the shard closed it; seats on the way in are void
    if (listed) Changed(key, room);
  }

  uint64_t ListVersion(const std::string& appVersion) override {
    std::lock_guard lock(mutex_);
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
    // Relies on RoomKey sorting by appVersion first, so one version's rooms lie side by side.
    // Skipped rooms do not count towards the cap.
    for (auto it = rooms_.lower_bound({appVersion, std::string()});
         it != rooms_.end() && it->first.appVersion == appVersion && listing.rooms.size() < protocol::kMaxListedRooms;
         ++it) {
      const Room& r = it->second;
      if (!r.settings.isVisible || r.members == 0) continue;
      listing.rooms.push_back({it->first.name, static_cast<uint8_t>(r.members), r.settings.maxPlayers});
    }
    return listing;
  }

 private:
  struct Room {
    std::string shard;
    RoomSettings settings;
    int members = 0;
    std::map<std::string, uint64_t> seats;  // seat id -> expiry
  };

  // A room is there while it has members or someone holds a seat on the way in.
  static bool Alive(const Room& room) { return room.members > 0 || !room.seats.empty(); }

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

  void Drop(std::map<RoomKey, Room>::iterator it) {
    load_[it->second.shard] -= static_cast<int>(it->second.seats.size()) + it->second.members;
    // Must precede the erase, which destroys the key and room passed here.
    Changed(it->first, it->second);
    rooms_.erase(it);
  }

  void Changed(const RoomKey& key, const Room& room) {
    if (room.settings.isVisible) ++versions_[key.appVersion];
  }

  std::mutex mutex_;
  std::map<RoomKey, Room> rooms_;
  std::map<std::string, int> load_;  // members and held seats per shard
  std::map<std::string, uint64_t> versions_;
  std::map<std::string, RoomListing> listings_;  // per application version, as of its version
  std::map<std::string, uint64_t> used_;          // ids used once -> when they may be forgotten
};

}  // namespace

std::unique_ptr<Directory> MakeLocalDirectory() { return std::make_unique<LocalDirectory>(); }

}  // namespace rumble::server
