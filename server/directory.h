#pragma once
// Where the rooms of the room service live when it runs on several shards: which shard holds
// which room code, how loaded each shard is, and the visible rooms for the room list. One
// process's shards share an in-process directory; several servers share one in Redis. Nothing
// here is on the path of a relayed message: the directory is asked on create and join, and
// told when a room's members change.
//
// Seats: a create or a join first reserves a seat in the directory, which counts a room's
// members and its unexpired reservations together, so racing joins through different front
// doors never fill a room beyond its size. The shard that holds the room takes the seat when
// the client arrives (UpdateRoom with the seat), the front door gives it up when its holder
// asks for another (ReleaseSeat), or the reservation runs out: a sweep gives its load back
// and drops a room that only unclaimed seats held, whether or not anyone asks for it again.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/messages.h"
#include "server/room_key.h"

namespace rumble::server {

struct Placement {
  enum class Status { Placed, NotFound, NameTaken, Full, Closed, Unavailable };
  Status status = Status::Unavailable;
  std::string shard;  // "host:port" of the shard that holds (or will hold) the room, when placed
  // The port browsers reach that shard's WebSocket door at, as its server registered it; 0
  // when it has no door (or its server is one that does not say).
  uint16_t webSocketPort = 0;
};

struct RoomListing {
  uint64_t version = 0;  // changes whenever the listing does
  std::vector<protocol::RoomListEntry> rooms;  // at most kMaxListedRooms
};

class Directory {
 public:
  virtual ~Directory() = default;

  // True when asking takes a round trip to another process (Redis): a shard then asks off its
  // own thread, so its rooms are not held up meanwhile.
  virtual bool Remote() const { return false; }

  // A shard of this server, by the address clients reach it at, and the port browsers reach
  // its WebSocket door at (0: it has none): a front door of any server redirects a browser
  // there. New rooms may go to it.
  virtual void AddShard(const std::string& shard, uint16_t webSocketPort) = 0;

  // How new rooms are spread. With a fill of N, a new room goes to the fullest shard whose
  // rooms hold fewer than N clients (members and the seats held for it), and only when every
  // shard's rooms hold N to the least loaded one, where its connections outside any room
  // (SetLobby) count as well. A light load then sits on a few shards, whose rounds each carry
  // several datagrams, rather than one datagram a round on every core; the fill weighs the
  // rooms alone, whose players send many times what a lobby does. 0 always takes the least
  // loaded shard.
  void SetShardFill(int clients) { shardFill_ = clients; }

  // The connections of a shard outside any room (in its lobby, or on their way to another
  // shard) now number `clients`; they count toward its load. Never blocks the shard for long.
  // A directory that places by nothing but the rooms (a test's) may ignore it.
  virtual void SetLobby(const std::string& shard, int clients) { (void)shard, (void)clients; }

  // A new room on the shard the fill chooses (see SetShardFill), with the creator's seat held
  // until expiresAtMs (wall clock): Placed with the shard, NameTaken, or Unavailable.
  virtual Placement PlaceRoom(const RoomKey& key, const RoomSettings& settings, const std::string& seat,
                              uint64_t expiresAtMs) = 0;
  // A seat in an existing room, held until expiresAtMs: Placed with the room's shard,
  // NotFound, Full, Closed or Unavailable.
  virtual Placement ReserveSeat(const RoomKey& key, const std::string& seat, uint64_t expiresAtMs) = 0;

  // The shard's room now has members (0: the room is gone) and is open or not; the seat it
  // used, if not empty, is no longer held. Never blocks the shard for long.
  virtual void UpdateRoom(const std::string& shard, const RoomKey& key, const RoomSettings& settings,
                          int members, const std::string& usedSeat) = 0;

  // A seat held by PlaceRoom or ReserveSeat that will not be claimed (its holder asked for
  // another): it is free again at once. Never blocks the shard for long.
  virtual void ReleaseSeat(const RoomKey& key, const std::string& seat) = 0;
  // Whether the seat is still reserved: not yet taken, given up or run out (true when the
  // directory cannot tell just now).
  virtual bool SeatHeld(const RoomKey& key, const std::string& seat) = 0;

  // Marks an id (a reward token's, say) issued at issuedAtMs as used across the service until
  // expiresAtMs (wall clock): true the first time, false once it was used or when it was
  // issued before the directory began to remember (it may have been used before a restart);
  // nullopt when the directory cannot tell just now. Asking again after a lost answer is safe.
  virtual std::optional<bool> UseOnce(const std::string& id, uint64_t issuedAtMs, uint64_t expiresAtMs) = 0;

  // The number that changes with the listing of one application version; cheap to ask often.
  virtual uint64_t ListVersion(const std::string& appVersion) = 0;
  // The visible rooms of one application version across the service.
  virtual RoomListing VisibleRooms(const std::string& appVersion) = 0;

 protected:
  int ShardFill() const { return shardFill_; }

 private:
  std::atomic<int> shardFill_{0};
};

// The shards of one process.
std::unique_ptr<Directory> MakeLocalDirectory();
// A directory shared by several servers, from its address ("redis://HOST:PORT"); null (and
// a log line) when the address is not one.
std::unique_ptr<Directory> MakeDirectoryFromUrl(const std::string& url);

}  // namespace rumble::server
