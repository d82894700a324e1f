// The backend's data: accounts with points and login sessions, and open rooms with their
// player counts.
// One interface so that another database can take SQLite's place; every implementation
// must be safe to call from many request threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rumble::backend {

enum class StoreStatus {
  Ok,
  NotFound,    // no such user or (fresh) room
  Conflict,    // the user name is taken
  OutOfRange,  // the new points total would not fit a 32-bit integer
  TooEarly,    // a reward claimed before its video's watch time has passed
  Denied,      // no live session of this user has that token
  TooSoon,     // the user was credited less than the award interval ago
  Failed,      // the database refused; the reason is in the log
};

template <class T>
struct StoreResult {
  StoreStatus status = StoreStatus::Failed;
  T value{};
  bool ok() const { return status == StoreStatus::Ok; }
};

struct UserRecord {
  std::string passwordHash;  // libsodium's crypto_pwhash_str form
  int64_t points = 0;
};

struct LeaderboardRow {
  std::string name;
  int64_t points = 0;
};

struct RoomRow {
  std::string code;
  int64_t players = 0;
  std::string map;  // as its master last reported it; empty until then
};

// What the ad server counts, per unit and per day.
enum class AdEvent { BannerImpression, VideoImpression, CompletedView, Reward };

struct AdCounts {
  int64_t bannerImpressions = 0;
  int64_t videoImpressions = 0;
  int64_t completedViews = 0;
  int64_t rewards = 0;
};

// A rewarded video as it was served: what a later claim of its reward is checked against.
struct ServedVideo {
  std::string id;        // random, unique
  std::string unit;
  std::string user;      // may be empty
  std::string creative;  // the inventory's id of the video
  int64_t servedAtMs = 0;
  int64_t watchMs = 0;   // the reward is due this long after servedAtMs
  double rewardAmount = 0;
  std::string rewardType;
  int64_t rewardedAtMs = 0;  // set by a successful claim
};

class Storage {
 public:
  virtual ~Storage() = default;

  // Accounts. Names are compared byte for byte (case counts).
  // Conflict when the name exists; exactly one of two racing calls for one name succeeds.
  virtual StoreStatus CreateUser(std::string_view name, std::string_view passwordHash) = 0;
  virtual StoreResult<UserRecord> FindUser(std::string_view name) = 0;
  virtual StoreStatus SetPasswordHash(std::string_view name, std::string_view passwordHash) = 0;
  // Adds delta to the user's points and returns the new total; OutOfRange leaves it unchanged.
  virtual StoreResult<int64_t> AddPoints(std::string_view name, int64_t delta) = 0;
  // The best `limit` users, most points first; ties go to the older account.
  virtual StoreResult<std::vector<LeaderboardRow>> TopUsers(int limit) = 0;

  // Sessions. A session is known only by the hash of its token (the token itself is never
  // stored) and lives until its expiry; times are seconds on the service's clock.
  // Starts a session of the user that lives while now < expiresAt. Also drops every session
  // that has expired by `now` and, past kSessionsPerUser, the user's sessions that expire
  // first. NotFound when there is no such user.
  static constexpr int kSessionsPerUser = 16;
  virtual StoreStatus CreateSession(std::string_view name, std::string_view tokenHash,
                                    int64_t expiresAt, int64_t now) = 0;
  // Credits a win: adds `points` to the user's total and returns the new total, only when
  // `tokenHash` names a live session of that very user (Denied otherwise, also for an unknown
  // user) and, with interval > 0, the user's last award is at least `interval` seconds
  // before `now` (TooSoon otherwise). Check and credit are one step: of racing awards for
  // one user within the interval exactly one succeeds, across processes too. A refusal
  // changes nothing.
  virtual StoreResult<int64_t> AwardPoints(std::string_view name, std::string_view tokenHash,
                                           int64_t points, int64_t now, int64_t interval) = 0;
  // Ok when `tokenHash` names a session of that very user that is live at `now`; Denied
  // otherwise (also for an unknown user). Changes nothing.
  virtual StoreStatus ConfirmSession(std::string_view name, std::string_view tokenHash, int64_t now) = 0;

  // Rooms. Times are seconds on the service's clock; a room whose last count is older than
  // `freshSince` counts as gone.
  // Registers a code as an open room with no players (a code used again starts afresh).
  virtual StoreStatus RegisterRoom(std::string_view code, int64_t now) = 0;
  // Adds delta (-1, 0 or +1) to the room's count, never below 0, and returns the count.
  // A non-zero delta also marks the room as counted at `now`.
  virtual StoreResult<int64_t> CountPlayers(std::string_view code, int delta, int64_t now,
                                            int64_t freshSince) = 0;
  // Records the map a fresh room plays on; NotFound when there is no such fresh room. A code
  // registered again starts with no map.
  virtual StoreStatus SetRoomMap(std::string_view code, std::string_view map, int64_t freshSince) = 0;
  // Fresh rooms in the order they were registered.
  virtual StoreResult<std::vector<RoomRow>> OpenRooms(int64_t freshSince) = 0;
  // Deletes rooms older than freshSince; returns how many went.
  virtual StoreResult<int64_t> ExpireRooms(int64_t freshSince) = 0;

  // Advertising. `day` is whole days since the Unix epoch (UTC).
  virtual StoreStatus CountAdEvent(std::string_view unit, int64_t day, AdEvent event) = 0;
  // NotFound never: a unit with nothing counted has all counts 0.
  virtual StoreResult<AdCounts> AdCountsFor(std::string_view unit, int64_t day) = 0;
  // Conflict when the id is taken.
  virtual StoreStatus RecordServedVideo(const ServedVideo& video) = 0;
  // Marks the video rewarded at `nowMs` and returns it: NotFound for an unknown id, TooEarly
  // before servedAtMs + watchMs, Conflict when it was rewarded already. Of racing claims of
  // one id exactly one gets Ok.
  virtual StoreResult<ServedVideo> ClaimReward(std::string_view id, int64_t nowMs) = 0;
  // Deletes the videos served before `servedBeforeMs`, claimed or not; returns how many went.
  virtual StoreResult<int64_t> ExpireServedVideos(int64_t servedBeforeMs) = 0;
  // The ad server's signing key: stores `candidate` when no key is stored yet and returns
  // the stored one, so every process on one database signs with the same key.
  virtual StoreResult<std::string> SigningKey(std::string_view candidate) = 0;
};

}  // namespace rumble::backend
