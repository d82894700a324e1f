#pragma once
// The engine's link to the room service: one per engine, pumped once per frame.
// It delivers the service's events to the components of the scene one at a
// time, in order, and holds them while a scene loads; it runs remote calls on
// network views, creates and removes networked objects from object templates,
// and carries the state of owned objects (NetTransformSync).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/service.h"
#include "platform/core/vec.h"
#include "platform/net/net_view.h"
#include "platform/net/room_client.h"

namespace rumble {

class Engine;
class GameObject;

using RoomMember = net::RoomMember;
using RoomOptions = net::RoomOptions;
using RoomRecord = net::RoomRecord;
using RoomInfo = net::RoomInfo;
using PropValue = protocol::PropValue;
using Properties = protocol::Properties;

// Components that want the service's events implement this next to Component.
class NetworkCallbacks {
 public:
  virtual ~NetworkCallbacks() = default;
  virtual void OnConnectedToServer() {}
  virtual void OnRoomCreated() {}
  virtual void OnRoomJoined() {}
  virtual void OnJoinRoomFailed(int /*code*/, const std::string& /*message*/) {}
  virtual void OnPlayerEnteredRoom(const RoomMember&) {}
  virtual void OnPlayerLeftRoom(const RoomMember&) {}
  virtual void OnMasterClientSwitched(const RoomMember&) {}
  virtual void OnRoomPropertiesChanged(const std::vector<std::string>& /*keys*/) {}
  virtual void OnRoomListUpdated() {}
  virtual void OnNickNameChanged(const RoomMember&) {}
  // The room service refused or cut short one of our requests (a buffered call it would not
  // keep, a write the master alone may make, ...); it is in the log too.
  virtual void OnServerError(int /*code*/, const std::string& /*message*/) {}
  // The connection to the room service was lost (not after our own Disconnect).
  virtual void OnConnectionLost(const std::string& /*reason*/) {}
  // Another member's link dropped (it keeps its place for a while), and it came back.
  virtual void OnPlayerWentQuiet(const RoomMember&) {}
  virtual void OnPlayerCameBack(const RoomMember&) {}
  // Our own link dropped in a room and the client is taking its place back; then it is back,
  // after the events of what changed while it was away.
  virtual void OnReconnecting() {}
  virtual void OnResumed() {}
};

class Network : public EngineService {
 public:
  // Installs the service on an engine, talking through `transport`.
  static Network& Install(Engine& engine, std::unique_ptr<net::ClientTransport> transport);
  // The service of an engine, or of the engine being stepped; null when none is installed.
  static Network* Of(Engine& engine);
  static Network* Get();

  explicit Network(Engine& engine, std::unique_ptr<net::ClientTransport> transport);
  ~Network() override;

  // --- connection and rooms ----------------------------------------------------------
  void Connect(const std::string& appVersion) { client_.Connect(appVersion); }
  void Disconnect() { client_.Disconnect(); }
  bool IsConnected() const { return client_.IsConnected(); }
  const std::string& NickName() const { return client_.NickName(); }
  void SetNickName(const std::string& name) { client_.SetNickName(name); }
  bool CreateRoom(const std::string& name, const RoomOptions& options) { return client_.CreateRoom(name, options); }
  bool JoinRoom(const std::string& name) { return client_.JoinRoom(name); }
  bool SendRewardToken(const std::string& token) { return client_.SendRewardToken(token); }
  bool LeaveRoom() { return client_.LeaveRoom(); }
  bool InRoom() const { return client_.InRoom(); }
  const RoomRecord& Room() const { return client_.Room(); }
  bool IsMasterClient() const { return client_.IsMasterClient(); }
  bool Resuming() const { return client_.Resuming(); }
  // The room's clock, the same on every member (seconds since the room was made).
  double RoomTime() const;
  int32_t LocalActor() const { return client_.Room().localActor; }
  const std::vector<RoomInfo>& RoomList() const { return client_.RoomList(); }
  // Only the master writes; the writer's components hear of it inside the call.
  bool SetRoomProperties(const Properties& values);
  // A room property, if set.
  const PropValue* RoomProperty(const std::string& key) const { return client_.Room().Property(key); }

  // --- networked objects -------------------------------------------------------------
  // Creates an object from a template on every client of the room, owned by us.
  GameObject* Instantiate(const std::string& templatePath, Vec3 position, float rotation = 0, int group = 0);
  // Removes a networked object on every client (the master or the owner may).
  void Destroy(NetView* view);
  // Removes every networked object of the room on every client, also those whose objects
  // are gone here with an earlier scene (the master may).
  void DestroyAllObjects();
  void TransferOwnership(NetView* view, int32_t actor);
  // The room forgets the view's buffered calls of `method` (all of them when it is empty), so
  // that later joiners are not sent them; a refusal comes back as OnServerError.
  void RemoveBufferedCalls(NetView& view, const std::string& method = {}) { client_.RemoveBufferedCalls(view.viewId, method); }
  NetView* FindView(int32_t viewId) const;

  // --- calls dropped here ----------------------------------------------------------
  // Calls refused for their sender, and calls that matched no receiver (an unknown view, a name
  // nobody registered, other argument types), since the service was installed.
  uint64_t refusedCalls() const { return refusedCalls_; }
  uint64_t unmatchedCalls() const { return unmatchedCalls_; }
  // Counts a dropped call and logs it, at most once a second for each of the two kinds (the
  // next line says how many went unlogged): a hostile member's flood cannot fill the log.
  void NoteDropped(int32_t viewId, const std::string& method, const std::vector<RpcArg>& args, int32_t sender,
                   CallOutcome outcome, const char* refusal);

  // --- used by NetView and NetTransformSync -------------------------------------------
  void SendRpc(NetView& view, const std::string& method, RpcTarget target, const std::vector<RpcArg>& args);
  void SendSync(NetView& view, const Bytes& bytes) { client_.SendSync(view.viewId, bytes); }
  void RegisterView(NetView* view);
  void UnregisterView(NetView* view);
  net::RoomClient& client() { return client_; }
  Engine& engine() { return engine_; }

  // Frame hooks.
  void Dispatch(Engine& engine) override;

 private:
  void Handle(net::NetEvent& ev);
  template <class F> void Broadcast(F&& f);
  void OnObjectCreated(const net::event::ObjectCreated& e);

  // One log line a second at most; what it held back is said with the next.
  struct LogBudget {
    float lastAt = -1e9f;
    uint64_t held = 0;
  };
  bool TakeLogTurn(LogBudget& budget);

  Engine& engine_;
  net::RoomClient client_;
  std::unordered_map<int32_t, Ref<NetView>> views_;
  uint64_t refusedCalls_ = 0, unmatchedCalls_ = 0;
  LogBudget refusedLog_, unmatchedLog_;
};

}  // namespace rumble
