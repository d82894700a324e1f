#pragma once
// The client of the room service: a state machine over a ClientTransport, without
// callbacks. Service() reads whatever has arrived into a queue; NextEvent() pops one
// event and only then applies its change to the room record, so the room the caller
// sees always matches the events it has been given (an engine holds events while a
// scene loads and must not see members or properties from the future).

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/net/transport.h"
#include "protocol/messages.h"

namespace rumble::net {

using protocol::Properties;
using protocol::PropValue;
using protocol::RpcArg;
using protocol::RpcTarget;
using protocol::Vec3;
using RoomInfo = protocol::RoomListEntry;

struct RoomOptions {
  int maxPlayers = 4;
  bool isVisible = true;
  bool isOpen = true;
};

// The service's record of a room member.
struct RoomMember {
  int32_t actorNumber = 0;
  std::string nickName;
  bool isLocal = false;
  bool quiet = false;  // its link dropped; it may still come back
  bool operator==(const RoomMember&) const = default;
};

struct RoomRecord {
  std::string name;
  int maxPlayers = 0;
  bool isVisible = true;
  bool isOpen = true;
  std::vector<RoomMember> members;  // ascending actor numbers; includes the local client
  int32_t masterActor = 0;
  int32_t localActor = 0;
  Properties properties;
  // The room's clock minus the client's, as measured on entering: RoomTime(now) reads
  // the same on every member, whoever is the master.
  double clockOffset = 0;
  double RoomTime(double now) const { return now + clockOffset; }

  bool IsMasterClient() const { return localActor != 0 && masterActor == localActor; }
  int MemberCount() const { return static_cast<int>(members.size()); }
  const RoomMember* Member(int32_t actor) const;
  const PropValue* Property(const std::string& key) const;
};

namespace event {
struct ConnectedToServer {};
struct RoomCreated {};
struct RoomJoined {};
struct JoinRoomFailed { int code = 0; std::string message; };
struct PlayerEnteredRoom { RoomMember member; };
struct PlayerLeftRoom { RoomMember member; };
// A member's link dropped: it keeps its place and may come back within the resume window.
struct PlayerWentQuiet { RoomMember member; };
struct PlayerCameBack { RoomMember member; };
// Our own link dropped and the client is taking its place back; then it is back in the room,
// after the events of what changed meanwhile.
struct Reconnecting { std::string reason; };
struct Resumed {};
struct MasterClientSwitched { int32_t actor = 0; };
struct RoomPropertiesChanged { std::vector<std::string> keys; };
struct RoomListUpdated {};
struct NickNameChanged { RoomMember member; };
struct RpcReceived { int32_t viewId = 0; std::string method; std::vector<RpcArg> args; int32_t senderActor = 0; };
struct ObjectCreated {
  int32_t viewId = 0; std::string templatePath; Vec3 pos; Vec3 rot; int group = 0;
  int32_t owner = 0; int32_t creator = 0;
};
struct OwnershipChanged { int32_t viewId = 0; int32_t owner = 0; };
struct ObjectDestroyed { int32_t viewId = 0; };
struct SyncReceived { int32_t viewId = 0; int32_t senderActor = 0; std::vector<uint8_t> bytes; };
struct ServerError { int code = 0; std::string message; };
struct ConnectionLost { std::string reason; };
}  // namespace event

using NetEvent =
    std::variant<event::ConnectedToServer, event::RoomCreated, event::RoomJoined, event::JoinRoomFailed,
                 event::PlayerEnteredRoom, event::PlayerLeftRoom, event::MasterClientSwitched,
                 event::RoomPropertiesChanged, event::RoomListUpdated, event::NickNameChanged,
                 event::RpcReceived, event::ObjectCreated, event::OwnershipChanged, event::ObjectDestroyed,
                 event::SyncReceived, event::ServerError, event::ConnectionLost, event::PlayerWentQuiet,
                 event::PlayerCameBack, event::Reconnecting, event::Resumed>;

class RoomClient {
 public:
  explicit RoomClient(std::unique_ptr<ClientTransport> transport);
  ~RoomClient();
  RoomClient(const RoomClient&) = delete;
  RoomClient& operator=(const RoomClient&) = delete;

  // ---- connection -----------------------------------------------------------------
  // Connects with the application version; ConnectedToServer follows once room
  // operations are possible (and again after each completed leave).
  void Connect(const std::string& appVersion);
  // Says goodbye; no ConnectionLost follows.
  void Disconnect();
  // Also while the client is on its way to a room's shard or back (which the game never sees),
  // and while it takes its place back after a drop.
  bool IsConnected() const {
    return hop_.kind != Hop::Kind::None || resuming_ ||
           (phase_ != Phase::Disconnected && phase_ != Phase::Connecting);
  }
  // The link dropped in a room and the client is reconnecting to take its place back.
  bool Resuming() const { return resuming_; }
  // Reconnection waits: the first after a drop, doubling up to the last.
  void SetResumeBackoff(double first, double most) {
    backoffFirst_ = first;
    backoffMost_ = most;
  }

  // ---- per frame ------------------------------------------------------------------
  // Pumps the transport and reads everything waiting into the event queue.
  void Service(double now);
  // Pops one event and applies its change to the room record; nullopt when none waits.
  std::optional<NetEvent> NextEvent();

  // ---- rooms ----------------------------------------------------------------------
  // The nick name is cut to the protocol's cap; in a room every member sees the change.
  void SetNickName(const std::string& name);
  const std::string& NickName() const { return nickName_; }
  // Refused (false) when not connected, already in or entering a room, or the name is
  // not a valid room name; a refused name also queues JoinRoomFailed.
  bool CreateRoom(const std::string& name, const RoomOptions& options);
  bool JoinRoom(const std::string& name);
  // Hands the server the proof of a watched rewarded video, for the next create or join of a
  // server that asks for one. False when not connected or the token is over its cap.
  bool SendRewardToken(const std::string& token);
  bool LeaveRoom();
  bool InRoom() const { return !room_.name.empty(); }
  const RoomRecord& Room() const { return room_; }
  // Never while our link is down: the others have a master who is there.
  bool IsMasterClient() const { return !resuming_ && room_.IsMasterClient(); }
  const std::vector<RoomInfo>& RoomList() const { return roomList_; }
  // Writes only the keys given. The writer's RoomPropertiesChanged is queued at once, at
  // the front; the others get theirs on arrival. False when not the master client.
  bool SetRoomProperties(const Properties& values);

  // ---- calls and objects ----------------------------------------------------------
  // Ships a call to the others who must run it; it never runs here (the engine runs the
  // sender's own copy inside the send). A call to the local member is not sent at all.
  bool SendRpc(int32_t viewId, const std::string& method, RpcTarget target, const std::vector<RpcArg>& args);
  // The next free id of the local block (actor * 1000 + 1..999); nullopt outside a room or when full.
  std::optional<int32_t> AllocateViewId();
  // Announces an object that the caller has created locally under an allocated id.
  bool Instantiate(int32_t viewId, const std::string& templatePath, Vec3 pos, Vec3 rot, int group = 0);
  bool TransferOwnership(int32_t viewId, int32_t actor);
  bool Destroy(int32_t viewId);
  // Asks the room to forget the buffered calls of a view: those of `method`, or all of them
  // when it is empty. The master client may for any view, an owner for its object.
  bool RemoveBufferedCalls(int32_t viewId, const std::string& method = {});
  // State of an owned object on the unreliable sequenced channel (at most kMaxSyncBytes).
  bool SendSync(int32_t viewId, std::span<const uint8_t> bytes);
  // The owner of a networked object as known from the events given so far.
  std::optional<int32_t> ViewOwner(int32_t viewId) const;
  // Every networked object of the room as known so far.
  std::vector<int32_t> ObjectIds() const;

 private:
  enum class Phase { Disconnected, Connecting, Handshaking, Lobby, Entering, InRoom, Leaving };
  using Step = std::function<NetEvent()>;

  bool SendMessage(const protocol::ClientMessage& msg, protocol::Channel channel = protocol::Channel::Reliable);
  void Push(Step step) { queue_.push_back(std::move(step)); }
  void PushEvent(NetEvent ev);
  void OnPacket(const TransportEvent& ev);
  void OnMessage(protocol::ServerMessage& msg);
  void ClearRoom();
  // Redirects: over to the shard that holds the room, or back to the front door, where the
  // game is told `then` once the handshake is done.
  void HopToShard(protocol::s2c::Redirect& redirect);
  void HopHome(Step then);
  // What the game hears when a create or join did not reach its room.
  Step EntryFailed(int code, std::string message);
  void LinkLost(const std::string& reason);
  void StartResuming(const std::string& reason);
  void TryResume();
  void GiveUpResuming(const std::string& reason);
  // Who we were in a room, and the way back into it.
  void ForgetPlace();
  // The resumed room against the one the game knows: the events of every difference.
  std::vector<NetEvent> ApplyResumed(protocol::s2c::RoomEntered& m);

  std::unique_ptr<ClientTransport> transport_;
  std::vector<TransportEvent> scratch_;
  Phase phase_ = Phase::Disconnected;
  std::string appVersion_;
  std::string nickName_;
  std::deque<Step> queue_;

  struct Hop {
    enum class Kind { None, ToShard, Home };
    Kind kind = Kind::None;
    std::vector<uint8_t> ticket;  // ToShard
    Step then;                    // Home
  };
  Hop hop_;
  bool onShard_ = false;   // connected to a shard other than the front door
  bool creating_ = false;  // the create or join in progress is a create
  uint64_t link_ = 0;      // counts the connections a redirect closed

  // Applied as events are popped.
  RoomRecord room_;
  std::vector<RoomInfo> roomList_;
  std::unordered_map<int32_t, int32_t> owners_;

  double now_ = 0;
  double linkNow_ = 0;  // the transport's clock, which reconnection waits are counted in
  // The place to take back after a drop.
  protocol::Bytes resumeToken_;
  double resumeSeconds_ = 0;
  std::string resumeRoom_;
  bool resuming_ = false;
  double resumeDeadline_ = 0;
  double nextTry_ = 0;
  double backoff_ = 0;
  double backoffFirst_ = 0.1, backoffMost_ = 0.8;
  bool trying_ = false;  // a connection attempt is on its way

  // Known as soon as the server says so, for what may be sent.
  int32_t localActor_ = 0;
  int32_t masterNow_ = 0;
  std::set<int32_t> localIds_;
};

}  // namespace rumble::net
