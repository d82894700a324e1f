#pragma once
// The room service's wire format: every message between a client and the server, with
// its caps. A packet is one message or a batch of messages; a packet that breaks any cap
// or ends early is refused whole.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace rumble::protocol {

inline constexpr uint16_t kProtocolVersion = 2;

// ENet channels: room operations, calls and objects travel reliable and ordered;
// state sync travels unreliable and sequenced.
enum class Channel : uint8_t { Reliable = 0, Sync = 1 };
inline constexpr int kChannelCount = 2;

// Caps. A client packet above kMaxClientPacketBytes is refused before decoding.
inline constexpr size_t kMaxClientPacketBytes = 4096;
inline constexpr size_t kMaxServerPacketBytes = 16384;
inline constexpr size_t kMaxBatchMessages = 256;
inline constexpr size_t kMaxAppVersion = 16;
inline constexpr size_t kMaxRoomName = 32;
inline constexpr size_t kMaxNickName = 32;
inline constexpr size_t kMaxMethodName = 64;
inline constexpr size_t kMaxPropertyKey = 32;
inline constexpr size_t kMaxPropertyString = 256;
inline constexpr size_t kMaxProperties = 32;  // per room, and per request
inline constexpr size_t kMaxArgs = 16;
inline constexpr size_t kMaxArgString = 512;
inline constexpr size_t kMaxArgBytes = 1024;
inline constexpr size_t kMaxTemplatePath = 128;
inline constexpr size_t kMaxSyncBytes = 256;
inline constexpr size_t kMaxBufferedCalls = 512;  // per room
inline constexpr size_t kMaxObjects = 256;        // per room
inline constexpr int kMaxPlayersPerRoom = 16;
inline constexpr size_t kMaxListedRooms = 100;
inline constexpr size_t kMaxErrorMessage = 128;
inline constexpr size_t kMaxTicketBytes = 256;  // a seat ticket is opaque to the client
inline constexpr size_t kMaxHostName = 64;      // a shard's address in a redirect
inline constexpr size_t kMaxRewardToken = 2048; // a reward token of the ad server
inline constexpr size_t kResumeTokenBytes = 16; // a member's secret for coming back after a drop
// The data of a client's ENet disconnect when it leaves on purpose: any other end of a
// connection (a time-out, a link that vanished) is a drop, after which the place is kept.
inline constexpr uint32_t kGoodbyeData = 0x52524742;

// View ids: scene views are fixed and the same in every client's scene; networked
// objects take ids from their creator's block of actorNumber * 1000 + 1..999.
inline constexpr int32_t kMaxSceneViewId = 999;
inline constexpr int32_t kViewIdsPerActor = 1000;
inline constexpr int32_t kMaxActorNumber = 2'000'000;  // keeps actor * 1000 + 999 inside int32

struct Vec3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vec3&) const = default;
};

using Bytes = std::vector<uint8_t>;
// Remote-call arguments: these six types and nothing else.
using RpcArg = std::variant<int32_t, float, bool, std::string, Bytes, Vec3>;
// Room custom property values.
using PropValue = std::variant<int32_t, float, bool, std::string>;
using Properties = std::map<std::string, PropValue>;

enum class TargetKind : uint8_t { All = 0, Others = 1, AllBuffered = 3, Actor = 4 };

struct RpcTarget {
  TargetKind kind = TargetKind::All;
  int32_t actor = 0;  // only for TargetKind::Actor

  static RpcTarget All() { return {TargetKind::All, 0}; }
  static RpcTarget Others() { return {TargetKind::Others, 0}; }
  static RpcTarget AllBuffered() { return {TargetKind::AllBuffered, 0}; }
  static RpcTarget Member(int32_t actor) { return {TargetKind::Actor, actor}; }
  bool operator==(const RpcTarget&) const = default;
};

// Codes carried by refusals and errors.
enum class ErrorCode : uint16_t {
  ProtocolMismatch = 1,
  NotReady = 2,       // a request before the handshake or in the wrong state
  Malformed = 3,
  RateLimited = 4,
  ServerFull = 5,
  RoomNameTaken = 10,
  RoomNotFound = 11,
  RoomFull = 12,
  RoomClosed = 13,
  AlreadyInRoom = 14,
  NotInRoom = 15,
  BadRoomOptions = 16,
  BadTicket = 17,     // a seat ticket that is forged, expired, used or someone else's
  DirectoryDown = 18, // the service cannot tell where rooms live just now
  RewardRequired = 19,  // creating or joining needs a fresh, unused reward token first
  NotMaster = 20,
  NotOwner = 21,
  BadViewId = 22,
  ViewIdTaken = 23,
  UnknownView = 24,
  LimitReached = 25,  // buffered calls, objects or properties of the room are full
  ResumeRefused = 26, // the place is gone (window over, room gone) or the token is not its own
};

struct MemberInfo {
  int32_t actor = 0;
  std::string nickName;
  bool quiet = false;  // its link dropped; its place is kept for the resume window
  bool operator==(const MemberInfo&) const = default;
};

struct RoomListEntry {
  std::string name;
  uint8_t memberCount = 0;
  uint8_t maxPlayers = 0;
  bool operator==(const RoomListEntry&) const = default;
};

// Client to server.
namespace c2s {
struct Hello { uint16_t protocolVersion = kProtocolVersion; std::string appVersion; };
struct SetNickName { std::string nickName; };
struct CreateRoom { std::string name; uint8_t maxPlayers = 4; bool isVisible = true; bool isOpen = true; };
struct JoinRoom { std::string name; };
struct LeaveRoom {};
struct SetProperties { Properties values; };
struct Rpc { int32_t viewId = 0; std::string method; RpcTarget target; std::vector<RpcArg> args; };
struct Instantiate { int32_t viewId = 0; std::string templatePath; Vec3 pos; Vec3 rot; uint8_t group = 0; };
struct TransferOwnership { int32_t viewId = 0; int32_t actor = 0; };
struct Destroy { int32_t viewId = 0; };
struct Sync { int32_t viewId = 0; Bytes data; };
// Takes the seat a redirect reserved, on the shard it named.
struct ClaimSeat { Bytes ticket; };
// The proof that a rewarded video was watched, for the next create or join of a server that
// asks for one; a later token replaces an unused one.
struct RewardToken { std::string token; };
// Takes back a place kept after a drop: the token of the last RoomEntered for that room and actor.
// received: how many messages of the reliable channel the client took in after that RoomEntered,
// so that the server sends again what was lost with the link. A client that does not say (an
// older one) is sent the room's history from what the server last queued to it.
struct Resume {
  std::string room;
  int32_t actor = 0;
  Bytes token;
  std::optional<uint32_t> received;
};
// Drops the room's buffered calls of one view, those of one method or (method empty) all of
// them, so that a room used for many matches keeps only what a later joiner needs. The master
// client may for every view, an object's owner for its object.
struct RemoveBuffered { int32_t viewId = 0; std::string method; };
}  // namespace c2s

using ClientMessage = std::variant<c2s::Hello, c2s::SetNickName, c2s::CreateRoom, c2s::JoinRoom,
                                   c2s::LeaveRoom, c2s::SetProperties, c2s::Rpc, c2s::Instantiate,
                                   c2s::TransferOwnership, c2s::Destroy, c2s::Sync, c2s::ClaimSeat,
                                   c2s::RewardToken, c2s::Resume, c2s::RemoveBuffered>;

// Server to client. Every relayed message carries the sender as the server saw it.
namespace s2c {
struct Welcome { uint16_t protocolVersion = kProtocolVersion; };
struct RoomList { std::vector<RoomListEntry> rooms; };
struct RoomEntered {
  bool created = false;  // this client created the room
  std::string name;
  uint8_t maxPlayers = 0;
  bool isVisible = true;
  bool isOpen = true;
  int32_t localActor = 0;
  int32_t masterActor = 0;
  std::vector<MemberInfo> members;  // includes the local client
  Properties properties;
  // Seconds since the room was made, on the server's clock: the room's own clock, which every
  // member reads the same, whoever is the master.
  float roomTime = 0;
  // The secret to take this place back after a drop, within resumeSeconds; a new one comes
  // with every entry and every resume.
  float resumeSeconds = 0;
  Bytes resumeToken;
  // Set when this answers a Resume: what follows is only what the member missed, and
  // liveObjects lists every object the room still has.
  bool resumed = false;
  std::vector<int32_t> liveObjects;
};
struct JoinFailed { uint16_t code = 0; std::string message; };
struct MemberJoined { MemberInfo member; };
// newMaster: the member who is master from this leave on (the leaver was), 0 when the master
// stays; one message, so that no moment has no master.
struct MemberLeft { int32_t actor = 0; int32_t newMaster = 0; };
struct MasterChanged { int32_t actor = 0; };
struct NickNameChanged { int32_t actor = 0; std::string nickName; };
struct PropertiesChanged { int32_t sender = 0; Properties values; };
struct Rpc { int32_t sender = 0; int32_t viewId = 0; std::string method; std::vector<RpcArg> args; };
struct ObjectCreated {
  int32_t viewId = 0; std::string templatePath; Vec3 pos; Vec3 rot; uint8_t group = 0;
  int32_t owner = 0; int32_t creator = 0;
};
struct OwnershipChanged { int32_t viewId = 0; int32_t owner = 0; };
struct ObjectDestroyed { int32_t viewId = 0; };
struct Sync { int32_t sender = 0; int32_t viewId = 0; Bytes data; };
struct Error { uint16_t code = 0; std::string message; };
struct LeftRoom {};
// The room to create or join lives on another shard: connect there and claim the seat.
struct Redirect { std::string host; uint16_t port = 0; Bytes ticket; };
// A member's link dropped (it keeps its place for now), and it came back.
struct MemberQuiet { int32_t actor = 0; };
struct MemberBack { int32_t actor = 0; };
}  // namespace s2c

using ServerMessage =
    std::variant<s2c::Welcome, s2c::RoomList, s2c::RoomEntered, s2c::JoinFailed, s2c::MemberJoined,
                 s2c::MemberLeft, s2c::MasterChanged, s2c::NickNameChanged, s2c::PropertiesChanged,
                 s2c::Rpc, s2c::ObjectCreated, s2c::OwnershipChanged, s2c::ObjectDestroyed,
                 s2c::Sync, s2c::Error, s2c::LeftRoom, s2c::Redirect, s2c::MemberQuiet, s2c::MemberBack>;

// Appends one encoded message to out. The caller keeps values within the caps; a value over
// one is a broken invariant (protocol/invariant.h).
void Encode(const ClientMessage& msg, std::vector<uint8_t>& out);
void Encode(const ServerMessage& msg, std::vector<uint8_t>& out);

// Decodes a whole packet (one message or a batch). Returns nullopt when any message is
// malformed, breaks a cap or bytes are left over; nothing of such a packet is used.
std::optional<std::vector<ClientMessage>> DecodeClientPacket(std::span<const uint8_t> packet);
std::optional<std::vector<ServerMessage>> DecodeServerPacket(std::span<const uint8_t> packet);

// Packs already encoded messages into one packet: a bare message when there is one,
// a batch container when there are several.
class BatchBuilder {
 public:
  BatchBuilder();
  // False when the message does not fit under maxBytes next to what is already there.
  bool Fits(size_t messageBytes, size_t maxBytes) const;
  void Add(std::span<const uint8_t> message);
  bool Empty() const { return count_ == 0; }
  size_t Count() const { return count_; }
  // The packet bytes; valid until the next Add or Clear.
  std::span<const uint8_t> Packet() const;
  void Clear();

 private:
  std::vector<uint8_t> buf_;
  size_t count_ = 0;
};

}  // namespace rumble::protocol
