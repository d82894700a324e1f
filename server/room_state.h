#pragma once
// What RoomServer keeps of each connection and each room. Only the room server's own source
// files see it: the rest of the service knows rooms through room_server.h alone.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/room_server.h"

namespace rumble::server {

struct RoomServer::Outbox {
  protocol::BatchBuilder reliable;
  protocol::BatchBuilder sync;
};

struct RoomServer::Peer {
  PeerId id = 0;
  uint32_t source = 0;  // IPv4, most significant octet first
  bool handshaken = false;
  bool closing = false;
  bool dirty = false;
  double connectedAt = 0;
  std::string appVersion;
  std::string nickName;
  double tokens = 0;
  double byteTokens = 0;
  double lastRefill = 0;
  double violationScore = 0;
  double lastViolation = 0;
  Room* room = nullptr;
  int32_t actor = 0;
  std::string rewardToken;  // the last one sent, until a create or join uses it
  std::optional<Entry> entry;  // a create or join the router answers later
  Outbox out;
  // Resume: the secret of this place, and what the member has had of the room's history.
  protocol::Bytes resumeToken;
  bool quiet = false;
  double quietUntil = 0;
  uint64_t seenSeq = 0;      // the room's history up to here reached the member
  uint64_t heardSeq = 0;     // the history when the member was last heard from
  // What the client has of the history once it has taken in `count` reliable messages after
  // its last RoomEntered: a returning client says its count, and gets the history after `seq`.
  struct HistoryMark {
    uint64_t count = 0;
    uint64_t seq = 0;
  };
  uint64_t sentCount = 0;           // reliable messages queued to it since its last RoomEntered
  HistoryMark knownFloor;           // the oldest mark still kept: a count below it is not known
  std::vector<HistoryMark> marks;   // at most ServerOptions::resumeMarks, oldest first
  // The history the client has after `count` messages; nullopt for a count it was never sent
  // or one from before the marks kept.
  std::optional<uint64_t> KnownSeq(uint64_t count) const {
    if (count > sentCount || count < knownFloor.count) return std::nullopt;
    uint64_t seq = knownFloor.seq;
    for (const HistoryMark& m : marks) {
      if (m.count > count) break;
      seq = m.seq;
    }
    return seq;
  }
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
  protocol::Properties properties;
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

}  // namespace rumble::server
