#pragma once
// The room logic of the room service, independent of any transport: it is driven with
// "peer connected / bytes received / peer gone" and hands what it sends to a PeerSink.
// Messages for one peer are gathered and packed into as few packets as possible on Flush.

#include <cstdint>
#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/messages.h"
#include "server/room_key.h"

namespace rumble::server {

using PeerId = uint64_t;

// Where the room logic's output goes: the ENet host in production, a hub in tests.
class PeerSink {
 public:
  virtual ~PeerSink() = default;
  // One packet for one peer on one channel; the bytes are only valid during the call.
  virtual void Send(PeerId peer, protocol::Channel channel, std::span<const uint8_t> packet) = 0;
  // Close the peer's connection (it will be reported back through OnDisconnect).
  virtual void Close(PeerId peer) = 0;
  // Cut the peer off at once, without a goodbye: the room logic has forgotten it already
  // and wants no OnDisconnect for it.
  virtual void Drop(PeerId peer) { Close(peer); }
};

// Where rooms go when the service runs on several shards; without a router every room lives
// on this server, as with one thread. The router is asked on create, join and claim, and
// told when a room's members change; never on the path of a relayed message.
class RoomRouter {
 public:
  struct Route {
    // Later: the directory is asked off the shard's thread; the answer comes from TakeRouted.
    enum class Kind { Here, There, Refused, Later };
    Kind kind = Kind::Here;
    std::string seat;                   // Here: the seat held for the client
    protocol::s2c::Redirect redirect;   // There
    protocol::ErrorCode code = protocol::ErrorCode::NotReady;  // Refused
    std::string message;
  };
  // What a valid ticket grants: a room to create or to join, and the seat it holds.
  struct Seat {
    bool create = false;
    std::string room;
    RoomSettings settings;
    std::string seat;
  };

  struct Routed {
    PeerId peer = 0;
    Route route;
  };

  virtual ~RoomRouter() = default;
  virtual Route RouteCreate(PeerId peer, const std::string& appVersion, const std::string& room,
                            const RoomSettings& settings) = 0;
  virtual Route RouteJoin(PeerId peer, const std::string& appVersion, const std::string& room) = 0;
  // nullopt for a ticket that is forged, expired, used already or not this peer's.
  virtual std::optional<Seat> Claim(PeerId peer, const std::string& appVersion, std::span<const uint8_t> ticket) = 0;
  // The answers to creates and joins routed Later, once the directory has given them; called
  // on the shard's own thread.
  virtual std::vector<Routed> TakeRouted() { return {}; }
  // The redirect just routed for the peer will not be sent (its reward token was refused):
  // the seat it held is free again.
  virtual void Abandon(PeerId peer) { (void)peer; }
  // The connections here outside any room (in the lobby, or passing through to another
  // shard) now number `clients`: they load this shard too. Told at most every
  // ServerOptions::lobbyReportSeconds, when the number changed.
  virtual void LobbyChanged(int clients) { (void)clients; }
  // A room here has members now (0: it is gone); usedSeat, when set, has been taken.
  virtual void RoomChanged(const RoomKey& key, const RoomSettings& settings, int members,
                           const std::string& usedSeat) = 0;
  // An id used once across the service (see Directory::UseOnce).
  virtual std::optional<bool> UseOnce(const std::string& id, uint64_t issuedAtMs, uint64_t expiresAtMs) = 0;
  // The room list across the service, and a number that changes when it does.
  virtual uint64_t ListVersion(const std::string& appVersion) = 0;
  virtual std::vector<protocol::RoomListEntry> RoomList(const std::string& appVersion) = 0;
};

struct ServerOptions {
  double rateLimitPerSecond = 400.0;  // messages per client, sustained
  double rateLimitBurst = 800.0;      // messages per client, at once
  // Bytes per client, as received: what a client sends into a room reaches every member, so
  // many large calls inside the message rate would fill a slow member's backlog. A packet
  // past the limit is dropped and counts against its sender, never against the members.
  double byteRatePerSecond = 64 * 1024;
  double byteBurst = 1 << 20;
  // Bytes of room history (buffered calls, objects) sent to the joins of one address: a
  // client joining and leaving a big room in a loop costs the server this much a second.
  // A join past it is refused with a "try again".
  double replayBytesPerSecond = 1 << 20;
  double replayBurst = 4 << 20;
  int violationLimit = 20;            // score that closes an offender's connection
  double violationDecayPerSecond = 1.0;
  // Connections that have not said hello yet. When all are taken, a newcomer evicts one of
  // them: the oldest of the address holding the most, in the /24 network holding the most,
  // so idle connections from a few places cannot lock anyone out. An address at its share
  // makes way with its own oldest.
  size_t maxPendingPeers = 64;
  size_t maxPendingPerAddress = 4;
  double handshakeTimeoutSeconds = 5.0;
  size_t maxRooms = 10000;
  size_t maxPacketBytes = 1200;       // batches are cut here so they travel as one datagram
  double roomListIntervalSeconds = 0.25;  // the room list is pushed at most this often
  double lobbyReportSeconds = 0.1;        // the router hears of the lobby's size at most this often
  // Encoded bytes of a room's buffered calls, which every joiner is sent again: a full room
  // costs each join this much, whatever the count of calls.
  size_t maxBufferedBytes = 256 * 1024;
  // The ad server's public key (32 raw bytes). When set, creating or joining a room needs a
  // reward token it signed, at most rewardTokenSeconds old and never used here before.
  std::string rewardKey;
  double rewardTokenSeconds = 600;
  std::function<int64_t()> unixMillis;  // the wall clock tokens are dated by; the system's when empty
  // A member whose link drops without a goodbye keeps its place this long (0: it leaves at once).
  double resumeSeconds = 30.0;
  // History entries per member whose place in its stream is kept (the newest, at least three
  // quarters of this many), so that a returning client is sent again what its dropped link lost.
  // A client that lost more entries than are kept with its link is refused, and joins anew.
  size_t resumeMarks = 1024;
};

struct ServerStats {
  uint64_t rooms = 0;
  uint64_t members = 0;
  uint64_t peers = 0;
  uint64_t messagesIn = 0;
  uint64_t messagesOut = 0;
  uint64_t packetsOut = 0;
  uint64_t droppedByRule = 0;
  uint64_t closedForViolations = 0;
  uint64_t evictedPending = 0;  // idle handshakes sent away to let a newcomer in
  uint64_t overByteRate = 0;    // packets dropped for their sender's byte rate
  uint64_t joinsOverReplay = 0; // joins refused for their address's replay budget
  uint64_t seatsOverShare = 0;  // creates and joins refused for their address's seats on the way
  uint64_t redirects = 0;  // creates and joins sent to another shard
  uint64_t wentQuiet = 0;  // members whose link dropped and whose place was kept
  uint64_t resumed = 0;
  uint64_t resumesRefused = 0;
  uint64_t resumeBytes = 0;  // what the resumes sent, encoded
};

class RoomServer {
 public:
  // With a router, rooms may live on other shards (see RoomRouter).
  RoomServer(const ServerOptions& options, PeerSink& sink, RoomRouter* router = nullptr);
  ~RoomServer();
  RoomServer(const RoomServer&) = delete;
  RoomServer& operator=(const RoomServer&) = delete;

  // A transport connection came up from source (an IPv4 address, most significant octet
  // first; 0 when the transport has none). When too many connections are still waiting for
  // their handshake, one of them is dropped (through PeerSink::Drop) to make a place (see
  // ServerOptions::maxPendingPeers). Returns false (and the caller should drop it) when the
  // id is still connected or no pending place can be made at all (maxPendingPeers 0).
  bool OnConnect(PeerId peer, double now, uint32_t source = 0);
  // One packet from a peer. now is in seconds on any steady clock.
  void OnReceive(PeerId peer, protocol::Channel channel, std::span<const uint8_t> packet, double now);
  // The connection is gone. After a goodbye (or when we closed it) the peer leaves its room;
  // a dropped one keeps its place for the resume window, quiet, and the others are told.
  void OnDisconnect(PeerId peer, bool dropped = false);
  // Timers (handshake time-outs, room list pushes), then hand every queued message to the sink.
  void Flush(double now);

  const ServerStats& Stats() const { return stats_; }

 private:
  struct Peer;
  struct Room;
  // Reward ids already used, with when they were taken (Unix ms), dropped once too old to pass.
  std::unordered_map<std::string, int64_t> usedRewards_;
  int64_t startedAtMs_ = 0;  // Unix ms: tokens from before were possibly used before a restart
  struct Outbox;

  // Handlers may take the message's contents: each is handled once, then dropped.
  void Handle(Peer& p, protocol::ClientMessage& msg, double now);
  void HandleHello(Peer& p, const protocol::c2s::Hello& m);
  void HandleCreate(Peer& p, const protocol::c2s::CreateRoom& m);
  void HandleJoin(Peer& p, const protocol::c2s::JoinRoom& m);
  void HandleClaim(Peer& p, const protocol::c2s::ClaimSeat& m);
  // A reward token that passed its checks and is not spent yet.
  struct Reward {
    std::string token;
    std::string id;
    int64_t issuedAtMs = 0;
  };
  int64_t UnixMillis() const;
  // With a reward key, before a create or join: the peer's token when it is ours and fresh
  // (taken from the peer); nullopt with the refusal's code and text.
  std::optional<Reward> CheckRewardToken(Peer& p, protocol::ErrorCode* code, std::string* why);
  // Once the room's own checks have passed: true when the token was not used before (it is
  // used up now); false with the refusal (the peer keeps a token that could not be checked).
  bool SpendRewardToken(Peer& p, Reward& reward, protocol::ErrorCode* code, std::string* why);
  void HandleResume(Peer& p, const protocol::c2s::Resume& m);
  // A create or a join, from its request to where it goes.
  struct Entry {
    bool create = false;
    std::string name;
    RoomSettings settings;  // a create's
    std::optional<Reward> reward;
  };
  void Enter(Peer& p, Entry entry);
  // Where the router sent the entry: here, to another shard, or nowhere.
  void FollowRoute(Peer& p, Entry& entry, RoomRouter::Route& route);
  // The entries the router answered since the last round.
  void TakeRouted();
  void RefuseEntry(Peer& p, bool create, protocol::ErrorCode code, const std::string& why);
  // reward, when set, is spent once the room's checks pass, and handed back to the peer when
  // they do not.
  void CreateHere(Peer& p, const std::string& name, const RoomSettings& settings, const std::string& seat,
                  Reward* reward);
  void JoinHere(Peer& p, const std::string& name, const std::string& seat, Reward* reward);
  void HandleLeave(Peer& p);
  void HandleNick(Peer& p, const protocol::c2s::SetNickName& m);
  void HandleProperties(Peer& p, const protocol::c2s::SetProperties& m);
  void HandleRpc(Peer& p, protocol::c2s::Rpc& m);
  void HandleInstantiate(Peer& p, const protocol::c2s::Instantiate& m);
  void HandleTransfer(Peer& p, const protocol::c2s::TransferOwnership& m);
  void HandleDestroy(Peer& p, const protocol::c2s::Destroy& m);
  void HandleRemoveBuffered(Peer& p, const protocol::c2s::RemoveBuffered& m);
  void HandleSync(Peer& p, protocol::c2s::Sync& m);

  void EnterRoom(Peer& p, Room& room, bool created, const std::string& seat);
  void TellRouter(const Room& room, const std::string& usedSeat);
  void PollRouterList();
  void RemoveFromRoom(Peer& p);
  void GoQuiet(std::unordered_map<PeerId, std::unique_ptr<Peer>>::iterator it);
  void ExpireQuiet();
  // The lowest actor number among the members still connected (the quiet ones when none is).
  static int32_t NextMaster(const Room& room);
  // `method`: a buffered call's, by which it can be dropped.
  void Remember(Room& room, int kind, int32_t viewId, std::span<const uint8_t> encoded, std::string method = {});
  // The newest history entry has been queued to the members (all but its sender, who has it):
  // each member's stream is marked with it, for a resume.
  void MarkHistory(Room& room);
  void Mark(Peer& p, uint64_t seq);
  // The entries after `since`, again, to a member who has the ones before; returns the bytes queued.
  size_t QueueHistorySince(Peer& p, const Room& room, uint64_t since);
  // The room as the member finds it, with a fresh resume token; returns the bytes queued.
  size_t SendEntered(Peer& p, Room& room, bool created, bool resumed, uint64_t since = 0);
  // Makes a pending place for a newcomer from source (see ServerOptions::maxPendingPeers).
  void EvictPending(uint32_t source);
  void AddPending(Peer& p);
  // The peer said hello or is gone: its pending place is free.
  void EndPending(Peer& p);
  void ForgetPending(std::unordered_map<PeerId, std::unique_ptr<Peer>>::iterator it);
  void DestroyObject(Room& room, int32_t viewId);
  // A message broke a rule: count it, tell the sender when code is set, close repeat offenders.
  void Refuse(Peer& p, std::optional<protocol::ErrorCode> code, const char* message, int weight = 1);
  void QueueRoomListPush(const std::string& appVersion);
  void SendRoomList(Peer& p);

  void Queue(Peer& p, protocol::Channel channel, std::span<const uint8_t> encoded);
  void Queue(Peer& p, const protocol::ServerMessage& msg);
  void QueueToRoom(Room& room, const protocol::ServerMessage& msg, const Peer* except);
  void FlushPeer(Peer& p);
  // A broken invariant while serving p: p's room is closed (every member's connection), or p's
  // own connection when it is in none. Logged; every other room is served on.
  void CloseAfterFault(Peer& p, const char* what);

  ServerOptions options_;
  PeerSink& sink_;
  RoomRouter* router_;
  std::map<std::string, uint64_t> routerListVersions_;  // per application version, as last pushed
  std::unordered_map<PeerId, std::unique_ptr<Peer>> peers_;
  std::vector<std::unique_ptr<Peer>> away_;  // quiet members, whose connection is gone
  // Rooms are keyed by (application version, name): versions never meet.
  std::map<std::pair<std::string, std::string>, std::unique_ptr<Room>> rooms_;
  std::vector<PeerId> dirty_;            // peers with queued output
  std::vector<PeerId> flushing_;         // the ones being sent in this Flush
  std::map<std::string, bool> listDirty_;  // application versions whose room list changed
  double lastListPush_ = -1e9;
  double lastRouterPoll_ = -1e9;
  double lastLobbyReport_ = -1e9;
  int reportedLobby_ = 0;
  double now_ = 0;
  size_t pending_ = 0;
  std::deque<PeerId> pendingOrder_;  // in connection order; entries of peers gone or greeted are stale
  std::unordered_map<uint32_t, std::deque<PeerId>> pendingOf_;  // per source address, oldest first
  std::unordered_map<uint32_t, size_t> pendingIn_;              // per /24 network
  struct Bucket {
    double tokens = 0;
    double at = 0;
  };
  // True (and the bytes taken) when the source's replay budget holds them.
  bool TakeReplayBudget(uint32_t source, double bytes);
  std::unordered_map<uint32_t, Bucket> replayBudget_;  // per source address
  double lastBudgetSweep_ = 0;
  std::vector<uint8_t> scratch_;
  ServerStats stats_;
};

}  // namespace rumble::server
