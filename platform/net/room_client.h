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
  // How long a connection (to the front door, to a room's shard or back) may take, in link
  // seconds. A server that has not answered an attempt within its wait is asked again on a
  // fresh connection, each wait half as long again as the one before: through a lossy link a
  // lost handshake costs a few seconds, not the whole time-out of the transport.
  static constexpr double kConnectSeconds = 15.0;
  static constexpr double kFirstAttemptSeconds = 3.0;

  // Connects with the application version; ConnectedToServer follows once room
  // operations are possible (and again after each completed leave). A connection that has not
  // been made within kConnectSeconds ends in ConnectionLost.
  void Connect(const std::string& appVersion);
  // Says goodbye; no ConnectionLost follows.
  void Disconnect();
  // Also while the client is on its way to a room's shard or back (which the game never sees),
  // and while it takes its place back after a drop.
  bool IsConnected() const { return state_ != State::Disconnected && state_ != State::Connecting; }
  // The link dropped in a room and the client is reconnecting to take its place back.
  bool Resuming() const {
    return state_ == State::ResumeWaiting || state_ == State::ResumeConnecting || state_ == State::ResumeEntering;
  }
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
  bool IsMasterClient() const { return !Resuming() && room_.IsMasterClient(); }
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
  // Where the client is with the room service. Every change goes through MoveTo, which holds
  // the transitions allowed; "connecting" covers the transport's connect and the handshake.
  enum class State {
    Disconnected,      // no link, none wanted
    Connecting,        // to the front door, for the game
    Lobby,             // connected, outside any room
    Entering,          // a create or join went to the front door
    ToShard,           // redirected: connecting to the room's shard with a seat ticket
    ClaimingSeat,      // on the room's shard, the ticket shown
    InRoom,
    Leaving,
    Home,              // back to the front door from a shard; the game hears homeThen_ there
    ResumeWaiting,     // our link dropped in a room: waiting before the next try
    ResumeConnecting,  // a try to take the place back is on its way
    ResumeEntering,    // connected again, the place asked for
  };
  using Step = std::function<NetEvent()>;

  static bool CanMove(State from, State to);
  void MoveTo(State next);

  bool SendMessage(const protocol::ClientMessage& msg, protocol::Channel channel = protocol::Channel::Reliable);
  void Push(Step step) { queue_.push_back(std::move(step)); }
  void PushEvent(NetEvent ev);

  // What the transport says.
  void OnLinkUp();
  void OnLinkDown(const std::string& reason);
  void OnPacket(const TransportEvent& ev);
  // What the room server says: one handler per message (room_client_messages.cpp).
  void OnMessage(protocol::ServerMessage& msg);
  void OnWelcome(protocol::s2c::Welcome& m);
  void OnRoomList(protocol::s2c::RoomList& m);
  void OnRoomEntered(protocol::s2c::RoomEntered& m);
  void OnJoinFailed(protocol::s2c::JoinFailed& m);
  void OnMemberJoined(protocol::s2c::MemberJoined& m);
  void OnMemberLeft(protocol::s2c::MemberLeft& m);
  void OnMemberQuiet(protocol::s2c::MemberQuiet& m);
  void OnMemberBack(protocol::s2c::MemberBack& m);
  void OnMasterChanged(protocol::s2c::MasterChanged& m);
  void OnNickNameChanged(protocol::s2c::NickNameChanged& m);
  void OnPropertiesChanged(protocol::s2c::PropertiesChanged& m);
  void OnRpc(protocol::s2c::Rpc& m);
  void OnObjectCreated(protocol::s2c::ObjectCreated& m);
  void OnOwnershipChanged(protocol::s2c::OwnershipChanged& m);
  void OnObjectDestroyed(protocol::s2c::ObjectDestroyed& m);
  void OnSync(protocol::s2c::Sync& m);
  void OnError(protocol::s2c::Error& m);
  void OnRedirect(protocol::s2c::Redirect& m);
  void OnLeftRoom(protocol::s2c::LeftRoom& m);
  // A member's quiet or back, applied when its event is taken.
  void PushQuiet(int32_t actor, bool quiet);

  void ClearRoom();
  // Redirects: over to the shard that holds the room, or back to the front door, where the
  // game is told `then` once the handshake is done.
  void HopToShard(protocol::s2c::Redirect& redirect);
  void HopHome(std::vector<Step> then);
  // Points the transport at the front door again after a shard.
  void PointHome();
  // What the game hears when a create or join did not reach its room.
  Step EntryFailed(int code, std::string message);
  // A connection attempt: its wait starts over for a new connection, and one that ran out is
  // made again or, past the deadline, fails as a lost link would.
  void StartAttempts();
  void CheckAttempt();
  void NextAttempt();
  void AttemptOver();
  void StartResuming(const std::string& reason);
  void TryResume();
  void GiveUpResuming(const std::string& reason);
  // Who we were in a room, and the way back into it.
  void ForgetPlace();
  // The resumed room against the one the game knows: the events of every difference.
  std::vector<NetEvent> ApplyResumed(protocol::s2c::RoomEntered& m);

  std::unique_ptr<ClientTransport> transport_;
  std::vector<TransportEvent> scratch_;
  State state_ = State::Disconnected;
  std::string appVersion_;
  std::string nickName_;
  std::deque<Step> queue_;

  std::vector<uint8_t> seatTicket_;  // ToShard: shown on the shard
  std::vector<Step> homeThen_;       // Home: what the game hears at the front door
  bool onShard_ = false;             // the transport points at a shard, not the front door
  bool creating_ = false;            // the create or join in progress is a create
  uint64_t link_ = 0;                // counts the connections a redirect closed

  // Applied as events are popped.
  RoomRecord room_;
  std::vector<RoomInfo> roomList_;
  std::unordered_map<int32_t, int32_t> owners_;

  double now_ = 0;
  double linkNow_ = 0;  // the transport's clock, which reconnection waits are counted in
  // The connection being made: when this attempt is over (unknown until the next Service),
  // and when the last one must be.
  std::optional<double> attemptEnds_;
  double attemptWait_ = 0;
  double connectDeadline_ = 0;
  // The place to take back after a drop.
  protocol::Bytes resumeToken_;
  double resumeSeconds_ = 0;
  std::string resumeRoom_;
  uint32_t received_ = 0;  // reliable messages taken in since the last RoomEntered
  double resumeDeadline_ = 0;
  double nextTry_ = 0;
  double backoff_ = 0;
  double backoffFirst_ = 0.1, backoffMost_ = 0.8;

  // Known as soon as the server says so, for what may be sent.
  int32_t localActor_ = 0;
  int32_t masterNow_ = 0;
  std::set<int32_t> localIds_;
};

}  // namespace rumble::net
