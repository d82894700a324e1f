#include "server/redis_directory.h"

#include <hiredis/hiredis.h>
#include <sodium.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/text.h"
#include "server/shard_router.h"
#include "server/ticket.h"

namespace rumble::server {
namespace {

// Keys. Application versions and room codes are outside input: they enter keys only as hex,
// and every value travels as a binary-safe argument.
const std::string kServerKeyPrefix = "rumble:srv:";
const std::string kLoadKey = "rumble:load";          // shard -> members and seats
const std::string kShardServerKey = "rumble:shardsrv";  // shard -> server id
const std::string kLobbyKey = "rumble:lobby";        // shard -> its connections outside any room
// shard -> the port browsers reach its WebSocket door at; a shard without a door, or one of a
// server that does not say, has none here and takes desktop players alone.
const std::string kShardDoorKey = "rumble:shardws";

std::string Hex(const std::string& s) {
  std::string out(s.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()), s.size());
  out.pop_back();
  return out;
}

std::optional<std::string> Unhex(const std::string& hex) {
  std::string out(hex.size() / 2, '\0');
  size_t len = 0;
  if (sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), hex.data(), hex.size(), nullptr, &len,
                     nullptr) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string RoomKeyOf(const RoomKey& k) { return "rumble:room:" + Hex(k.appVersion) + ":" + Hex(k.name); }
std::string SeatsKeyOf(const RoomKey& k) { return "rumble:seats:" + Hex(k.appVersion) + ":" + Hex(k.name); }
std::string RoomSetOf(const std::string& app) { return "rumble:rooms:" + Hex(app); }

// Redis's own clock decides what has expired, so the servers' clocks need not agree to the
// millisecond.
constexpr const char* kNow =
    "local t = redis.call('TIME') local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000) ";

// A placement's answer: the shard and the port of its WebSocket door (nil when it has none).
constexpr const char* kPlaced =
    "local function placed(shard) return {'placed', shard, redis.call('HGET', 'rumble:shardws', shard)} end ";

// The load of a shard is its members and the seats held for it: a placement or a reservation
// adds one, a seat given up or run out takes it away again, a seat taken becomes a member.

// Every seat held is also in one index by expiry (member "seat:hex app:hex name"), which the
// sweep walks, so a seat nobody claims gives its load back and its room goes, even when no
// one asks for that room again. A room that only seats hold, and its seats, also expire in
// Redis itself a while after the last seat would (kGraceMs), should every sweeper be gone.
const std::string kSeatIndexKey = "rumble:seatdue";
constexpr uint64_t kGraceMs = 60'000;

// Placing and reserving may be asked twice for one seat (a command sent again on a new
// connection after its reply was lost): the seat already held is the answer.

// KEYS: room, seats, room set. ARGV: hex name, max, visible, open, seat, expiry, server
// prefix, seat index member, expiry with grace, fill (see Directory::SetShardFill: the fill
// weighs members and seats, the least loaded shard its lobby too). Shards of servers that
// are gone are dropped on the way.
const std::string kPlaceScript = std::string(kNow) + kPlaced + R"(
if redis.call('EXISTS', KEYS[1]) == 1 then
  if redis.call('ZSCORE', KEYS[2], ARGV[5]) then return placed(redis.call('HGET', KEYS[1], 'shard')) end
  local f = redis.call('HMGET', KEYS[1], 'srv', 'members', 'shard')
  local expired = redis.call('ZREMRANGEBYSCORE', KEYS[2], '-inf', now)
  local alive = f[1] and redis.call('EXISTS', ARGV[7] .. f[1]) == 1
  if alive and expired > 0 then redis.call('ZINCRBY', 'rumble:load', -expired, f[3]) end
  if alive and (tonumber(f[2]) > 0 or redis.call('ZCARD', KEYS[2]) > 0) then return {'taken'} end
  redis.call('DEL', KEYS[1], KEYS[2])
end
local fill = tonumber(ARGV[10])
local least, leastLoad, fullest, fullestLoad, servers = nil, 0, nil, 0, {}
local loads = redis.call('ZRANGE', 'rumble:load', 0, -1, 'WITHSCORES')
for i = 1, #loads, 2 do
  local s = loads[i]
  local id = redis.call('HGET', 'rumble:shardsrv', s)
  if id and redis.call('EXISTS', ARGV[7] .. id) == 1 then
    servers[s] = id
    local rooms = tonumber(loads[i + 1])
    local load = rooms + (tonumber(redis.call('ZSCORE', 'rumble:lobby', s)) or 0)
    if not least or load < leastLoad then least, leastLoad = s, load end
    if rooms < fill and (not fullest or rooms > fullestLoad) then fullest, fullestLoad = s, rooms end
  else
    redis.call('ZREM', 'rumble:load', s)
    redis.call('ZREM', 'rumble:lobby', s)
    redis.call('HDEL', 'rumble:shardsrv', s)
    redis.call('HDEL', 'rumble:shardws', s)
  end
end
local chosen = fullest or least
if not chosen then return {'unavailable'} end
local server = servers[chosen]
redis.call('HSET', KEYS[1], 'srv', server, 'shard', chosen, 'max', ARGV[2], 'vis', ARGV[3], 'open', ARGV[4], 'members', 0)
redis.call('ZADD', KEYS[2], ARGV[6], ARGV[5])
redis.call('ZADD', 'rumble:seatdue', ARGV[6], ARGV[8])
redis.call('PEXPIREAT', KEYS[1], ARGV[9])
redis.call('PEXPIREAT', KEYS[2], ARGV[9])
redis.call('SADD', KEYS[3], ARGV[1])
redis.call('ZINCRBY', 'rumble:load', 1, chosen)
return placed(chosen)
)";

// KEYS: room, seats. ARGV: seat, expiry, server prefix, seat index member, expiry with grace.
const std::string kReserveScript = std::string(kNow) + kPlaced + R"(
local f = redis.call('HMGET', KEYS[1], 'srv', 'shard', 'max', 'open', 'members')
if not f[1] or redis.call('EXISTS', ARGV[3] .. f[1]) == 0 then return {'notfound'} end
if redis.call('ZSCORE', KEYS[2], ARGV[1]) then return placed(f[2]) end
local expired = redis.call('ZREMRANGEBYSCORE', KEYS[2], '-inf', now)
if expired > 0 then redis.call('ZINCRBY', 'rumble:load', -expired, f[2]) end
local members, seats = tonumber(f[5]), redis.call('ZCARD', KEYS[2])
if members == 0 and seats == 0 then return {'notfound'} end
if f[4] ~= '1' then return {'closed'} end
if members + seats >= tonumber(f[3]) then return {'full'} end
redis.call('ZADD', KEYS[2], ARGV[2], ARGV[1])
redis.call('ZADD', 'rumble:seatdue', ARGV[2], ARGV[4])
redis.call('PEXPIREAT', KEYS[2], ARGV[5])
if members == 0 then redis.call('PEXPIREAT', KEYS[1], ARGV[5]) end
redis.call('ZINCRBY', 'rumble:load', 1, f[2])
return placed(f[2])
)";

// A seat given up before it was claimed (its holder asked for another). KEYS: room, seats,
// room set. ARGV: seat, hex name.
const std::string kReleaseScript = R"(
if redis.call('ZREM', KEYS[2], ARGV[1]) == 0 then return 0 end
local f = redis.call('HMGET', KEYS[1], 'shard', 'members')
if not f[1] then return 0 end
redis.call('ZINCRBY', 'rumble:load', -1, f[1])
if tonumber(f[2]) == 0 and redis.call('ZCARD', KEYS[2]) == 0 then
  redis.call('DEL', KEYS[1], KEYS[2])
  redis.call('SREM', KEYS[3], ARGV[2])
end
return 1
)";

// The seats that ran out unclaimed, at most ARGV[1] a call: their load is given back and a
// room that only they held goes.
const std::string kSweepScript = std::string(kNow) + R"(
local due = redis.call('ZRANGEBYSCORE', 'rumble:seatdue', '-inf', now, 'LIMIT', 0, tonumber(ARGV[1]))
for _, m in ipairs(due) do
  redis.call('ZREM', 'rumble:seatdue', m)
  local seat, app, name = string.match(m, '^(%x+):(%x*):(%x+)$')
  if seat then
    local room, seats = 'rumble:room:' .. app .. ':' .. name, 'rumble:seats:' .. app .. ':' .. name
    local at = redis.call('ZSCORE', seats, seat)
    if at and tonumber(at) <= now then
      redis.call('ZREM', seats, seat)
      local f = redis.call('HMGET', room, 'shard', 'members')
      if f[1] then
        redis.call('ZINCRBY', 'rumble:load', -1, f[1])
        if tonumber(f[2]) == 0 and redis.call('ZCARD', seats) == 0 then
          redis.call('DEL', room, seats)
          redis.call('SREM', 'rumble:rooms:' .. app, name)
        end
      end
    end
  end
end
return #due
)";

// An id used once. Redis may have restarted empty and forgotten the ids used before: each
// server tells it again of those it took, and only then says the directory is ready; until
// some server has, no id can be told fresh. The nonce makes the use asked again after a lost
// reply the same use. KEYS: the id's key. ARGV: time to keep (ms), nonce.
const std::string kReadyKey = "rumble:ready";
const std::string kUseOnceScript = R"(
if redis.call('EXISTS', 'rumble:ready') == 0 then return 'unknown' end
if redis.call('SET', KEYS[1], ARGV[2], 'NX', 'PX', ARGV[1]) then return 'first' end
if redis.call('GET', KEYS[1]) == ARGV[2] then return 'first' end
return 'again'
)";

std::string UsedKeyOf(const std::string& id) { return "rumble:used:" + Hex(id); }

// Safe to repeat: a seat taken is gone from the seats, and the members are set, not added.
// KEYS: room, seats, room set. ARGV: hex name, server, shard, max, visible, open, members, used seat.
const std::string kUpdateScript = R"(
local used = 0
if ARGV[8] ~= '' then used = redis.call('ZREM', KEYS[2], ARGV[8]) end
local f = redis.call('HMGET', KEYS[1], 'shard', 'members')
if f[1] and f[1] ~= ARGV[3] then return 0 end
local members = tonumber(ARGV[7])
local change = members - (tonumber(f[2]) or 0) - used
if members == 0 then
  change = change - redis.call('ZCARD', KEYS[2])
  redis.call('DEL', KEYS[1], KEYS[2])
  redis.call('SREM', KEYS[3], ARGV[1])
else
  redis.call('HSET', KEYS[1], 'srv', ARGV[2], 'shard', ARGV[3], 'max', ARGV[4], 'vis', ARGV[5], 'open', ARGV[6], 'members', ARGV[7])
  redis.call('PERSIST', KEYS[1])
  redis.call('SADD', KEYS[3], ARGV[1])
end
if change ~= 0 then redis.call('ZINCRBY', 'rumble:load', change, ARGV[3]) end
return 1
)";

// KEYS: room set. ARGV: room key prefix, server prefix, seats key prefix, most rooms listed.
// Rooms of servers that are gone are dropped on the way.
const std::string kListScript = R"(
local out, alive, n = {}, {}, 0
for _, h in ipairs(redis.call('SMEMBERS', KEYS[1])) do
  local key = ARGV[1] .. h
  local f = redis.call('HMGET', key, 'srv', 'members', 'max', 'vis')
  if not f[1] then
    redis.call('SREM', KEYS[1], h)
  else
    local ok = alive[f[1]]
    if ok == nil then ok = redis.call('EXISTS', ARGV[2] .. f[1]) == 1 alive[f[1]] = ok end
    if not ok then
      redis.call('DEL', key, ARGV[3] .. h)
      redis.call('SREM', KEYS[1], h)
    elseif f[4] == '1' and tonumber(f[2]) > 0 and n < tonumber(ARGV[4]) then
      out[#out + 1] = h out[#out + 1] = f[2] out[#out + 1] = f[3] n = n + 1
    end
  end
end
return out
)";

timeval TimeVal(double seconds) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(seconds);
  tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
  return tv;
}

using Reply = std::unique_ptr<redisReply, void (*)(void*)>;

// One connection to Redis that knows when it is broken and reconnects, not too often.
class Connection {
 public:
  Connection(const RedisDirectoryOptions& o, std::string role) : o_(o), role_(std::move(role)) {}
  ~Connection() { Close(); }

  // True when connected, trying again once the reconnect interval has passed.
  bool Ready() {
    if (ctx_) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextAttempt_) return false;
    nextAttempt_ = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(o_.reconnectSeconds));
    ctx_ = redisConnectWithTimeout(o_.host.c_str(), o_.port, TimeVal(o_.connectTimeoutSeconds));
    if (!ctx_ || ctx_->err) {
      if (!down_) spdlog::warn("room directory: cannot reach Redis at {}:{}: {}", o_.host, o_.port,
                               ctx_ ? ctx_->errstr : "out of memory");
      down_ = true;
      Close();
      return false;
    }
    redisSetTimeout(ctx_, TimeVal(o_.commandTimeoutSeconds));
    // Back only once it answers like Redis: something else on that port takes the connect and
    // then fails every command, which would say "lost" and "back" every second.
    ++generation_;
    return true;
  }

  // One command; null (and the connection closed) when Redis cannot be reached.
  Reply Run(const std::vector<std::string>& args) {
    if (!Ready()) return {nullptr, freeReplyObject};
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const auto& a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    auto* r = static_cast<redisReply*>(redisCommandArgv(ctx_, static_cast<int>(argv.size()), argv.data(), lens.data()));
    if (!r && ctx_->err == REDIS_ERR_EOF) {
      // A connection left over from a Redis that has since restarted is found closed only
      // when it is used: the command reached no Redis, so it goes once more on a new one
      // instead of refusing the player who happened to be first after the restart.
      Broken();
      nextAttempt_ = {};
      if (!Ready()) return {nullptr, freeReplyObject};
      r = static_cast<redisReply*>(redisCommandArgv(ctx_, static_cast<int>(argv.size()), argv.data(), lens.data()));
    }
    if (!r) {
      Broken();
      return {nullptr, freeReplyObject};
    }
    if (r->type == REDIS_REPLY_ERROR) spdlog::error("room directory: Redis refused a command: {}", r->str);
    Answered();
    return {r, freeReplyObject};
  }

  // Many commands in one round trip; false when the connection broke on the way.
  bool Pipeline(const std::vector<std::vector<std::string>>& commands) {
    if (commands.empty()) return true;
    if (!Ready()) return false;
    for (const auto& args : commands) {
      std::vector<const char*> argv;
      std::vector<size_t> lens;
      for (const auto& a : args) {
        argv.push_back(a.data());
        lens.push_back(a.size());
      }
      redisAppendCommandArgv(ctx_, static_cast<int>(argv.size()), argv.data(), lens.data());
    }
    for (size_t i = 0; i < commands.size(); ++i) {
      void* r = nullptr;
      if (redisGetReply(ctx_, &r) != REDIS_OK) {
        Broken();
        return false;
      }
      if (static_cast<redisReply*>(r)->type == REDIS_REPLY_ERROR)
        spdlog::error("room directory: Redis refused a command: {}", static_cast<redisReply*>(r)->str);
      freeReplyObject(r);
    }
    Answered();
    return true;
  }

  // Counts the connections made, so a caller can tell that Redis may have lost its data.
  uint64_t Generation() const { return generation_; }

 private:
  void Broken() {
    if (!down_ && ctx_ && ctx_->err == REDIS_ERR_PROTOCOL)
      spdlog::warn("room directory: what answers at {}:{} is not Redis ({})", o_.host, o_.port, ctx_->errstr);
    else if (!down_)
      spdlog::warn("room directory: lost Redis at {}:{} ({})", o_.host, o_.port, ctx_ ? ctx_->errstr : "");
    down_ = true;
    Close();
  }
  void Answered() {
    if (down_) spdlog::info("room directory: Redis at {}:{} is back ({})", o_.host, o_.port, role_);
    down_ = false;
  }
  void Close() {
    if (ctx_) redisFree(ctx_);
    ctx_ = nullptr;
  }

  RedisDirectoryOptions o_;
  std::string role_;
  redisContext* ctx_ = nullptr;
  bool down_ = false;
  uint64_t generation_ = 0;
  std::chrono::steady_clock::time_point nextAttempt_{};
};

std::string Str(const redisReply* r) { return r && r->type == REDIS_REPLY_STRING ? std::string(r->str, r->len) : ""; }

class RedisDirectory final : public Directory {
 public:
  explicit RedisDirectory(const RedisDirectoryOptions& o)
      : o_(o), serverId_(NewSeatId()), front_(o, "placement"), back_(o, "registration") {
    worker_ = std::thread([this] { Work(); });
  }

  ~RedisDirectory() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }

  bool Remote() const override { return true; }

  void AddShard(const std::string& shard, uint16_t webSocketPort) override {
    std::lock_guard lock(mutex_);
    shards_[shard] = webSocketPort;
    ++shardsVersion_;
    wake_.notify_all();
  }

  Placement PlaceRoom(const RoomKey& key, const RoomSettings& settings, const std::string& seat,
                      uint64_t expiresAtMs) override {
    if (!answering_) return {Placement::Status::Unavailable, {}};
    std::lock_guard lock(frontMutex_);
    Reply r = front_.Run({"EVAL", kPlaceScript, "3", RoomKeyOf(key), SeatsKeyOf(key), RoomSetOf(key.appVersion),
                          Hex(key.name), std::to_string(settings.maxPlayers), settings.isVisible ? "1" : "0",
                          settings.isOpen ? "1" : "0", seat, std::to_string(expiresAtMs), kServerKeyPrefix,
                          SeatIndexMember(key, seat), std::to_string(expiresAtMs + kGraceMs),
                          std::to_string(ShardFill())});
    return FromReply(r.get());
  }

  void SetLobby(const std::string& shard, int clients) override {
    // Said to Redis by the worker, and again with every registration.
    std::lock_guard lock(mutex_);
    auto [it, fresh] = lobby_.try_emplace(shard);
    if (!fresh && it->second.clients == clients) return;
    it->second.clients = clients;
    it->second.dirty = true;
    wake_.notify_all();
  }

  Placement ReserveSeat(const RoomKey& key, const std::string& seat, uint64_t expiresAtMs) override {
    if (!answering_) return {Placement::Status::Unavailable, {}};
    std::lock_guard lock(frontMutex_);
    Reply r = front_.Run({"EVAL", kReserveScript, "2", RoomKeyOf(key), SeatsKeyOf(key), seat,
                          std::to_string(expiresAtMs), kServerKeyPrefix, SeatIndexMember(key, seat),
                          std::to_string(expiresAtMs + kGraceMs)});
    return FromReply(r.get());
  }

  void ReleaseSeat(const RoomKey& key, const std::string& seat) override {
    // Not worth a wait of the shard's: the worker says it with its next round.
    std::lock_guard lock(mutex_);
    releases_.push_back({key, seat});
    wake_.notify_all();
  }

  bool SeatHeld(const RoomKey& key, const std::string& seat) override {
    if (!answering_) return true;
    std::lock_guard lock(frontMutex_);
    Reply r = front_.Run({"ZSCORE", SeatsKeyOf(key), seat});
    if (!r || r->type == REDIS_REPLY_ERROR) return true;
    return r->type != REDIS_REPLY_NIL && std::strtoull(Str(r.get()).c_str(), nullptr, 10) >= WallClockMs();
  }

  std::optional<bool> UseOnce(const std::string& id, uint64_t issuedAtMs, uint64_t expiresAtMs) override {
    const uint64_t now = WallClockMs();
    const uint64_t ttl = expiresAtMs > now ? expiresAtMs - now : 1;
    if (!answering_) return std::nullopt;
    std::lock_guard lock(frontMutex_);
    (void)issuedAtMs;  // the ids this server took are told to a Redis that restarted, whenever issued
    Reply r = front_.Run({"EVAL", kUseOnceScript, "1", UsedKeyOf(id), std::to_string(ttl), NewSeatId()});
    const std::string answer = r && r->type == REDIS_REPLY_STATUS ? std::string(r->str, r->len) : Str(r.get());
    if (answer == "again") return false;
    if (answer != "first") return std::nullopt;  // no answer, or Redis has only just come back
    std::lock_guard worker(mutex_);
    taken_[id] = expiresAtMs;
    return true;
  }

  void UpdateRoom(const std::string& shard, const RoomKey& key, const RoomSettings& settings, int members,
                  const std::string& usedSeat) override {
    std::lock_guard lock(mutex_);
    Held& held = held_[key];
    held.shard = shard;
    held.settings = settings;
    held.members = members;
    held.dirty = true;
    ++held.change;
    if (!usedSeat.empty()) held.usedSeats.push_back(usedSeat);
    wake_.notify_all();
  }

  uint64_t ListVersion(const std::string& appVersion) override {
    std::lock_guard lock(mutex_);
    return Listing(appVersion).version;
  }

  RoomListing VisibleRooms(const std::string& appVersion) override {
    std::lock_guard lock(mutex_);
    return Listing(appVersion);
  }

 private:
  using Clock = std::chrono::steady_clock;

  struct Held {
    std::string shard;
    RoomSettings settings;
    int members = 0;
    bool dirty = false;
    uint64_t change = 0;  // counts UpdateRoom calls
    std::vector<std::string> usedSeats;
  };
  struct Lobby {
    int clients = 0;
    bool dirty = false;
  };
  struct Sent {
    RoomKey key;
    uint64_t change;  // the room as of this UpdateRoom
    size_t seats;     // the used seats it carried
  };
  struct Kept {
    RoomListing listing;
    Clock::time_point asked;  // a listing nobody asks for is forgotten (kForgetListing)
  };
  // What one round of the worker says to Redis, taken under the lock.
  struct Round {
    uint64_t generation = 0;  // of the connection the rooms were made dirty for
    std::vector<std::vector<std::string>> registration;  // empty when not due
    uint64_t registering = 0;
    size_t shardCount = 0;
    std::vector<std::vector<std::string>> rooms;  // updates and releases
    std::vector<Sent> sent;
    std::vector<std::pair<std::string, int>> lobbies;  // as sent, to be marked told
    std::vector<std::vector<std::string>> taken;  // the used ids told again, then "ready"
    size_t releases = 0;            // how many of releases_ it carries
    bool list = false;
    std::vector<std::string> apps;  // listings to read back
    bool sweep = false;
  };
  // What Redis said to it.
  struct Heard {
    bool connected = false;
    bool reconnected = false;  // a new connection: Redis may have started empty
    bool ok = false;
    std::map<std::string, std::vector<protocol::RoomListEntry>> listings;
  };

  // A listing not asked for this long is no longer read back: each application version a
  // hello names would otherwise cost a list script every listSeconds for ever.
  static constexpr auto kForgetListing = std::chrono::seconds(30);
  static constexpr int kSweepBatch = 1000;

  static Placement FromReply(const redisReply* r) {
    if (!r || r->type != REDIS_REPLY_ARRAY || r->elements == 0) return {Placement::Status::Unavailable, {}};
    const std::string status = Str(r->element[0]);
    if (status == "placed" && r->elements >= 2) {
      // A door's port is there only when the shard's server registered one (see kShardDoorKey).
      const long door = r->elements > 2 ? std::strtol(Str(r->element[2]).c_str(), nullptr, 10) : 0;
      return {Placement::Status::Placed, Str(r->element[1]), door > 0 && door <= 65535 ? static_cast<uint16_t>(door) : uint16_t{0}};
    }
    if (status == "taken") return {Placement::Status::NameTaken, {}};
    if (status == "notfound") return {Placement::Status::NotFound, {}};
    if (status == "full") return {Placement::Status::Full, {}};
    if (status == "closed") return {Placement::Status::Closed, {}};
    spdlog::warn("room directory: Redis knows no shard of a live server to place a room on");
    return {Placement::Status::Unavailable, {}};
  }

  static std::string SeatIndexMember(const RoomKey& key, const std::string& seat) {
    return seat + ":" + Hex(key.appVersion) + ":" + Hex(key.name);
  }

  // The cached listing of an application version; asking for one makes the worker keep it fresh.
  RoomListing& Listing(const std::string& appVersion) {
    auto [it, fresh] = listings_.try_emplace(appVersion);
    it->second.asked = Clock::now();
    if (fresh) wake_.notify_all();
    return it->second.listing;
  }

  std::vector<std::string> UpdateCommand(const RoomKey& key, const Held& held, const std::string& usedSeat) const {
    return {"EVAL", kUpdateScript, "3", RoomKeyOf(key), SeatsKeyOf(key), RoomSetOf(key.appVersion), Hex(key.name),
            serverId_, held.shard, std::to_string(held.settings.maxPlayers), held.settings.isVisible ? "1" : "0",
            held.settings.isOpen ? "1" : "0", std::to_string(held.members), usedSeat};
  }

  bool HasWork() const {
    return registeredVersion_ != shardsVersion_ || !releases_.empty() || restoreTaken_ ||
           std::any_of(held_.begin(), held_.end(), [](const auto& e) { return e.second.dirty; }) ||
           std::any_of(lobby_.begin(), lobby_.end(), [](const auto& e) { return e.second.dirty; });
  }

  // The worker: each round takes what is due under the lock, says it to Redis without the
  // lock (a connect or a command may take its whole time-out), and applies the answers under
  // the lock again.
  void Work() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      Round round = Snapshot(Clock::now());
      lock.unlock();
      Heard heard = Talk(round);
      lock.lock();
      Apply(round, heard);
      // Wake for new work; otherwise for the next refresh, list or sweep, or to retry a lost Redis.
      auto until = std::min({nextRefresh_, nextList_, nextSweep_});
      if (!heard.ok) until = std::min(until, Clock::now() + std::chrono::milliseconds(100));
      if (heard.reconnected) continue;  // say everything again at once
      wake_.wait_until(lock, until, [&] { return stopping_ || (heard.ok && HasWork()); });
    }
    lock.unlock();
    // Leave at once rather than when the registration runs out.
    back_.Pipeline({{"DEL", kServerKeyPrefix + serverId_}});
  }

  Round Snapshot(Clock::time_point now) {
    Round round;
    round.generation = generation_;
    // Rooms first: a seat taken must free its reservation as soon as it can.
    for (auto& [key, held] : held_) {
      if (!held.dirty) continue;
      const std::string seat = held.usedSeats.empty() ? std::string() : held.usedSeats.front();
      for (size_t i = 1; i < held.usedSeats.size(); ++i) round.rooms.push_back({"ZREM", SeatsKeyOf(key), held.usedSeats[i]});
      round.rooms.push_back(UpdateCommand(key, held, seat));
      round.sent.push_back({key, held.change, held.usedSeats.size()});
    }
    for (const auto& [key, seat] : releases_)
      round.rooms.push_back({"EVAL", kReleaseScript, "3", RoomKeyOf(key), SeatsKeyOf(key), RoomSetOf(key.appVersion),
                             seat, Hex(key.name)});
    round.releases = releases_.size();
    if (registeredVersion_ != shardsVersion_ || now >= nextRefresh_) {
      round.registering = shardsVersion_;
      round.shardCount = shards_.size();
      round.registration.push_back({"SET", kServerKeyPrefix + serverId_, "1", "PX",
                                    std::to_string(static_cast<int64_t>(o_.registrationSeconds * 1000))});
      for (const auto& [shard, door] : shards_) {
        // Said or unsaid each time, before the shard is this server's: a server without doors
        // may have taken the address of one with them.
        if (door != 0) round.registration.push_back({"HSET", kShardDoorKey, shard, std::to_string(door)});
        else round.registration.push_back({"HDEL", kShardDoorKey, shard});
        round.registration.push_back({"HSET", kShardServerKey, shard, serverId_});
        // Only where Redis has no load yet (it started afresh): the rooms this server tells
        // it of next add their members, and from then on the scripts keep it.
        round.registration.push_back({"ZADD", kLoadKey, "NX", "0", shard});
      }
    }
    // Lobbies with every registration too, so a Redis that started afresh has them again.
    for (auto& [shard, lobby] : lobby_) {
      if (!lobby.dirty && round.registration.empty()) continue;
      round.rooms.push_back({"ZADD", kLobbyKey, std::to_string(lobby.clients), shard});
      round.lobbies.emplace_back(shard, lobby.clients);
    }
    if (restoreTaken_) {
      // Redis may have started empty: the ids this server took are used still, and only
      // then can it tell others apart.
      const uint64_t wall = WallClockMs();
      std::erase_if(taken_, [&](const auto& e) { return e.second <= wall; });
      for (const auto& [id, until] : taken_)
        round.taken.push_back({"SET", UsedKeyOf(id), "1", "NX", "PXAT", std::to_string(until)});
      round.taken.push_back({"SET", kReadyKey, "1"});
    }
    round.list = now >= nextList_;
    if (round.list) {
      std::erase_if(listings_, [&](const auto& e) { return now - e.second.asked > kForgetListing; });
      for (const auto& [app, kept] : listings_) round.apps.push_back(app);
    }
    round.sweep = now >= nextSweep_;
    return round;
  }

  Heard Talk(const Round& round) {
    Heard heard;
    heard.connected = back_.Ready();
    if (!heard.connected) return heard;
    if (back_.Generation() != round.generation) {
      heard.reconnected = true;
      return heard;
    }
    // Registration before the rooms: a room of a server Redis does not know would be dropped.
    heard.ok = back_.Pipeline(round.registration) && back_.Pipeline(round.rooms) && back_.Pipeline(round.taken);
    if (heard.ok && round.sweep) {
      Reply r = back_.Run({"EVAL", kSweepScript, "0", std::to_string(kSweepBatch)});
      heard.ok = r != nullptr;
    }
    for (size_t i = 0; heard.ok && i < round.apps.size(); ++i) {
      const std::string& app = round.apps[i];
      Reply r = back_.Run({"EVAL", kListScript, "1", RoomSetOf(app), "rumble:room:" + Hex(app) + ":", kServerKeyPrefix,
                           "rumble:seats:" + Hex(app) + ":", std::to_string(protocol::kMaxListedRooms)});
      if (!r || r->type != REDIS_REPLY_ARRAY) break;
      auto& rooms = heard.listings[app];
      for (size_t e = 0; e + 2 < r->elements; e += 3) {
        auto name = Unhex(Str(r->element[e]));
        if (!name) continue;
        const int members = std::atoi(Str(r->element[e + 1]).c_str());
        const int max = std::atoi(Str(r->element[e + 2]).c_str());
        rooms.push_back({*name, static_cast<uint8_t>(std::clamp(members, 0, 255)),
                         static_cast<uint8_t>(std::clamp(max, 0, 255))});
      }
      std::sort(rooms.begin(), rooms.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    }
    // A command that went again on a new connection (see Connection::Run) met a Redis that
    // may have started empty.
    if (back_.Generation() != round.generation) heard.reconnected = true;
    return heard;
  }

  void Apply(const Round& round, const Heard& heard) {
    const auto now = Clock::now();
    if (heard.reconnected) {
      // Redis may have started empty: say again what this server holds.
      generation_ = back_.Generation();
      registeredVersion_ = 0;
      restoreTaken_ = true;
      for (auto& [key, held] : held_) held.dirty = true;
      for (auto& [shard, lobby] : lobby_) lobby.dirty = true;
      answering_ = false;  // until the registration has gone through
      return;
    }
    // Judged by a round that spoke to Redis.
    const bool spoke = !round.registration.empty() || !round.rooms.empty() || !round.taken.empty() ||
                       !round.apps.empty() || round.sweep;
    if (!heard.connected || spoke) answering_ = heard.connected && heard.ok;
    if (heard.ok) {
      if (!round.registration.empty()) {
        // Shards added meanwhile are not in it: registeredVersion_ stays behind for them.
        if (registeredVersion_ != round.registering)
          spdlog::info("room directory: {} shard{} registered in Redis at {}:{}", round.shardCount,
                       round.shardCount == 1 ? "" : "s", o_.host, o_.port);
        registeredVersion_ = round.registering;
        nextRefresh_ = now + Seconds(o_.refreshSeconds);
      }
      for (const Sent& sent : round.sent) {
        auto it = held_.find(sent.key);
        if (it == held_.end()) continue;
        // Only what was sent is done: a change made meanwhile goes in the next round, with
        // the seats taken meanwhile (they came after those that were sent).
        Held& held = it->second;
        held.usedSeats.erase(held.usedSeats.begin(), held.usedSeats.begin() + static_cast<std::ptrdiff_t>(sent.seats));
        if (held.change == sent.change) held.dirty = false;
      }
      releases_.erase(releases_.begin(), releases_.begin() + static_cast<std::ptrdiff_t>(round.releases));
      for (const auto& [shard, clients] : round.lobbies)
        if (auto it = lobby_.find(shard); it != lobby_.end() && it->second.clients == clients) it->second.dirty = false;
      if (!round.taken.empty()) restoreTaken_ = false;
      // Rooms that are gone stay until Redis has heard so.
      std::erase_if(held_, [](const auto& entry) { return !entry.second.dirty && entry.second.members == 0; });
      if (round.sweep) nextSweep_ = now + Seconds(o_.refreshSeconds);
    }
    if (round.list) {
      nextList_ = now + Seconds(o_.listSeconds);
      for (auto& [app, rooms] : heard.listings) {
        auto it = listings_.find(app);
        if (it == listings_.end()) continue;  // forgotten meanwhile
        RoomListing& listing = it->second.listing;
        if (listing.rooms != rooms) {
          listing.rooms = rooms;
          ++listing.version;
        }
      }
    }
  }

  static Clock::duration Seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  }

  RedisDirectoryOptions o_;
  const std::string serverId_;
  // Whether the worker's last round with Redis went through. A shard asks Redis itself only
  // then: a Redis that stopped answering costs it no wait for a command's time-out.
  std::atomic<bool> answering_{false};
  std::mutex frontMutex_;  // placements, from any shard that is asked
  Connection front_;
  std::mutex mutex_;       // everything below, shared with the worker
  std::condition_variable wake_;
  std::map<std::string, uint16_t> shards_;  // this server's shards -> their doors' public ports (0: none)
  std::map<RoomKey, Held> held_;       // this server's rooms, as Redis should know them
  std::map<std::string, Lobby> lobby_;  // this server's shards' lobbies, likewise
  std::vector<std::pair<RoomKey, std::string>> releases_;  // seats given up, to tell Redis of
  std::map<std::string, uint64_t> taken_;  // ids this server used once -> until when (wall clock)
  bool restoreTaken_ = true;               // taken_ is to be told to Redis again
  std::map<std::string, Kept> listings_;
  uint64_t shardsVersion_ = 0;      // counts AddShard calls
  uint64_t registeredVersion_ = 0;  // the shards Redis has been told of (0: none yet)
  bool stopping_ = false;
  // The worker's own.
  Connection back_;
  uint64_t generation_ = 0;  // of back_ when everything was last made dirty
  Clock::time_point nextRefresh_{}, nextList_{}, nextSweep_{};
  std::thread worker_;
};

}  // namespace

std::unique_ptr<Directory> MakeRedisDirectory(const RedisDirectoryOptions& options) {
  return std::make_unique<RedisDirectory>(options);
}

std::unique_ptr<Directory> MakeDirectoryFromUrl(const std::string& url) {
  const std::string scheme = "redis://";
  auto hostPort = url.rfind(scheme, 0) == 0 ? text::ParseHostPort(std::string_view(url).substr(scheme.size())) : std::nullopt;
  if (!hostPort) {
    spdlog::error("room server: the directory '{}' is not redis://HOST:PORT", url);
    return nullptr;
  }
  RedisDirectoryOptions options;
  options.host = hostPort->host;
  options.port = hostPort->port;
  return MakeRedisDirectory(options);
}

}  // namespace rumble::server
