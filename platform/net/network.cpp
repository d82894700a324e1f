/*
 * Connects the engine's scene to the room client. Each Dispatch services the client, then takes
 * its events one by one through Handle, which calls back components, runs remote calls on views,
 * or creates and removes objects. The map from view id to view ties both sides together: views
 * enter it in their Awake, and events that name an id look there. Local requests go the other way,
 * usually changing this client's objects at once as well as telling the room. Dropped calls are
 * counted and logged at a limited rate.
 */
#include "platform/net/network.h"

#include <type_traits>

#include "platform/core/engine.h"
#include "platform/net/net_sync.h"

namespace rumble {

Network& Network::Install(Engine& engine, std::unique_ptr<net::ClientTransport> transport) {
  return *engine.AddService(std::make_unique<Network>(engine, std::move(transport)));
}

Network* Network::Of(Engine& engine) { return engine.service<Network>(); }

// Null when no engine is current, as well as when the current one has no such service.
Network* Network::Get() {
  Engine* e = Engine::CurrentOrNull();
  return e ? Of(*e) : nullptr;
}

Network::Network(Engine& engine, std::unique_ptr<net::ClientTransport> transport)
    : engine_(engine), client_(std::move(transport)) {}

Network::~Network() = default;

void Network::RegisterView(NetView* view) {
  auto it = views_.find(view->viewId);
  // A clash of ids is only logged: the later view takes the entry, and events for that id reach it
  // from then on. Registering the same view twice is harmless.
  if (it != views_.end() && it->second && it->second.get() != view) {
    engine_.log().Error("Two network views share the id {}", view->viewId);
  }
  views_[view->viewId] = Ref<NetView>(view);
}

void Network::UnregisterView(NetView* view) {
  auto it = views_.find(view->viewId);
  // The entry goes only if it is this view's or its view is already gone. A view that lost its id
  // to a later one therefore cannot remove its successor.
  if (it != views_.end() && (it->second.get() == view || !it->second)) views_.erase(it);
}

NetView* Network::FindView(int32_t viewId) const {
  auto it = views_.find(viewId);
  return it == views_.end() ? nullptr : it->second.get();
}

namespace {

const char* ArgTypeName(const RpcArg& arg) {
  return std::visit([](const auto& v) -> const char* {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, int32_t>) return "int";
    else if constexpr (std::is_same_v<T, float>) return "float";
    else if constexpr (std::is_same_v<T, bool>) return "bool";
    else if constexpr (std::is_same_v<T, std::string>) return "string";
    else if constexpr (std::is_same_v<T, protocol::Vec3>) return "Vec3";
    else return "bytes";
  }, arg);
}

// Lists types only, never values: an int and a string give "int, string". This is enough to see
// why a call failed to match a registered signature.
std::string ArgTypes(const std::vector<RpcArg>& args) {
  std::string out;
  for (const RpcArg& a : args) {
    if (!out.empty()) out += ", ";
    out += ArgTypeName(a);
  }
  return out.empty() ? "no arguments" : out;
}

}  // namespace

bool Network::TakeLogTurn(LogBudget& budget) {
  const float now = engine_.Now();
  if (now - budget.lastAt < 1.0f) {
    ++budget.held;
    return false;
  }
  budget.lastAt = now;
  return true;
}

void Network::NoteDropped(int32_t viewId, const std::string& method, const std::vector<RpcArg>& args, int32_t sender,
                          CallOutcome outcome, const char* refusal) {
  const bool refused = outcome == CallOutcome::Refused;
  // Counted before the log limit is asked, so the totals include the calls that go unlogged.
  // Refusals and mismatches have separate budgets, so a flood of one kind cannot hide the other.
  ++(refused ? refusedCalls_ : unmatchedCalls_);
  LogBudget& budget = refused ? refusedLog_ : unmatchedLog_;
  const uint64_t heldBefore = budget.held;
  if (!TakeLogTurn(budget)) return;
  budget.held = 0;
  const std::string more = heldBefore ? fmt::format(" ({} more since the last such line)", heldBefore) : std::string();
  if (refused) {
    engine_.log().Error("Refused the call '{}' from actor {}, {}{}", method, sender, refusal ? refusal : "who may not send it",
                        more);
  } else {
    engine_.log().Error("The call '{}' ({}) from actor {} through view {} matched nothing here{}", method, ArgTypes(args),
                        sender, viewId, more);
  }
}

double Network::RoomTime() const { return client_.Room().RoomTime(static_cast<double>(engine_.Now())); }

void Network::SendRpc(NetView& view, const std::string& method, RpcTarget target, const std::vector<RpcArg>& args) {
  // Calls made while the link is down are lost, as relayed calls to an absent member are.
  if (!client_.SendRpc(view.viewId, method, target, args) && target.kind != protocol::TargetKind::Actor &&
      !client_.Resuming()) {
    engine_.log().Error("The call '{}' could not be sent", method);
  }
}

bool Network::SetRoomProperties(const Properties& values) {
  // A refused write must return before the queue is touched, since the event at the front would
  // then have nothing to do with this write.
  if (!client_.SetRoomProperties(values)) return false;
  // The writer hears of its own change inside the write: its event waits at the front.
  if (auto ev = client_.NextEvent()) Handle(*ev);
  return true;
}

// Builds the object here first and announces it to the room last, so a template that is missing or
// has no network view is never announced. Returns null on every failure.
GameObject* Network::Instantiate(const std::string& templatePath, Vec3 position, float rotation, int group) {
  if (!client_.InRoom()) {
    engine_.log().Error("Cannot create '{}' over the network outside a room", templatePath);
    return nullptr;
  }
  auto id = client_.AllocateViewId();
  if (!id) {
    engine_.log().Error("No free network view id for '{}'", templatePath);
    return nullptr;
  }
  const int32_t me = LocalActor();
  // The callback has to fill in the id before the view's Awake runs, because Awake registers only
  // a view with a non-zero id.
  GameObject* obj = engine_.Instantiate(templatePath, position, rotation, nullptr, [&](GameObject& o) {
    if (auto* v = o.GetComponent<NetView>()) { v->viewId = *id; v->owner_ = me; v->creator_ = me; }
  });
  if (!obj) return nullptr;
  if (!obj->GetComponent<NetView>()) {
    engine_.log().Error("The template '{}' has no network view", templatePath);
    engine_.Destroy(obj);
    return nullptr;
  }
  // The rotation travels as the z component of a vector, which OnObjectCreated reads back on the
  // receiving side.
  client_.Instantiate(*id, templatePath, {position.x, position.y, position.z}, {0, 0, rotation}, group);
  return obj;
}

void Network::Destroy(NetView* view) {
  if (!view) return;
  // The room is told while the view can still be read for its id. Outside a room only the local
  // object goes.
  if (client_.InRoom()) client_.Destroy(view->viewId);
  engine_.Destroy(&view->gameObject());
}

void Network::DestroyAllObjects() {
  if (!client_.InRoom()) return;
  for (int32_t id : client_.ObjectIds()) {
    // An id without a view here still has to be removed from the room, though there is no local
    // object to destroy.
    if (NetView* view = FindView(id)) Destroy(view);
    else client_.Destroy(id);
  }
}

void Network::TransferOwnership(NetView* view, int32_t actor) {
  if (!view) return;
  // Set without waiting for the room, so isMine answers for the new owner straight away on this
  // client. Others change theirs on the OwnershipChanged event.
  view->owner_ = actor;
  client_.TransferOwnership(view->viewId, actor);
}

template <class F>
void Network::Broadcast(F&& f) {
  // A snapshot of the listeners: a handler may load a scene or create objects.
  std::vector<Ref<Component>> targets;
  for (auto& obj : engine_.objects()) {
    if (!obj->activeInHierarchy() || obj->destroyRequested()) continue;
    for (auto& c : obj->components()) {
      if (c->enabled() && dynamic_cast<NetworkCallbacks*>(c.get())) targets.push_back(Ref<Component>(c.get()));
    }
  }
  for (auto& ref : targets) {
    Component* c = ref.get();
    // Checked again just before each call, because an earlier listener may have destroyed,
    // disabled or deactivated this one since the snapshot. Components created meanwhile do not get
    // this event.
    if (!c || !c->isActiveAndEnabled() || c->gameObject().destroyRequested()) continue;
    f(*dynamic_cast<NetworkCallbacks*>(c));
  }
}

void Network::OnObjectCreated(const net::event::ObjectCreated& e) {
  if (FindView(e.viewId)) return;  // ours, already made locally
  // The owner and creator come from the event, so isMine is right from the start. The view's own
  // Awake then puts it in the map, where later events for this id will find it.
  GameObject* obj = engine_.Instantiate(e.templatePath, {e.pos.x, e.pos.y, e.pos.z}, e.rot.z, nullptr, [&](GameObject& o) {
    if (auto* v = o.GetComponent<NetView>()) { v->viewId = e.viewId; v->owner_ = e.owner; v->creator_ = e.creator; }
  });
  if (!obj) engine_.log().Error("Cannot create the networked object '{}'", e.templatePath);
}

void Network::Handle(net::NetEvent& ev) {
  namespace E = net::event;
  std::visit([&](auto& e) {
    using T = std::decay_t<decltype(e)>;
    if constexpr (std::is_same_v<T, E::ConnectedToServer>) {
      Broadcast([](NetworkCallbacks& c) { c.OnConnectedToServer(); });
    } else if constexpr (std::is_same_v<T, E::RoomCreated>) {
      Broadcast([](NetworkCallbacks& c) { c.OnRoomCreated(); });
    } else if constexpr (std::is_same_v<T, E::RoomJoined>) {
      Broadcast([](NetworkCallbacks& c) { c.OnRoomJoined(); });
    } else if constexpr (std::is_same_v<T, E::JoinRoomFailed>) {
      Broadcast([&](NetworkCallbacks& c) { c.OnJoinRoomFailed(e.code, e.message); });
    } else if constexpr (std::is_same_v<T, E::PlayerEnteredRoom>) {
      Broadcast([&](NetworkCallbacks& c) { c.OnPlayerEnteredRoom(e.member); });
    } else if constexpr (std::is_same_v<T, E::PlayerLeftRoom>) {
      Broadcast([&](NetworkCallbacks& c) { c.OnPlayerLeftRoom(e.member); });
    } else if constexpr (std::is_same_v<T, E::MasterClientSwitched>) {
      // If the room has no record of the new master, listeners get a default-constructed member
      // instead of missing the event.
      RoomMember m;
      if (auto* found = client_.Room().Member(e.actor)) m = *found;
      Broadcast([&](NetworkCallbacks& c) { c.OnMasterClientSwitched(m); });
    } else if constexpr (std::is_same_v<T, E::RoomPropertiesChanged>) {
      Broadcast([&](NetworkCallbacks& c) { c.OnRoomPropertiesChanged(e.keys); });
    } else if constexpr (std::is_same_v<T, E::RoomListUpdated>) {
      Broadcast([](NetworkCallbacks& c) { c.OnRoomListUpdated(); });
    } else if constexpr (std::is_same_v<T, E::NickNameChanged>) {
      Broadcast([&](NetworkCallbacks& c) { c.OnNickNameChanged(e.member); });
    } else if constexpr (std::is_same_v<T, E::RpcReceived>) {
      // A call for an unknown view is reported here, as there is no view whose Dispatch could do
      // it.
      if (NetView* v = FindView(e.viewId)) v->Dispatch(e.method, e.args, e.senderActor);
      else NoteDropped(e.viewId, e.method, e.args, e.senderActor, CallOutcome::NoMatch, nullptr);
    } else if constexpr (std::is_same_v<T, E::ObjectCreated>) {
      OnObjectCreated(e);
    } else if constexpr (std::is_same_v<T, E::OwnershipChanged>) {
      if (NetView* v = FindView(e.viewId)) v->owner_ = e.owner;
    } else if constexpr (std::is_same_v<T, E::ObjectDestroyed>) {
      if (NetView* v = FindView(e.viewId)) {
        // Unregistered at once, so further events in the same batch no longer find the view. Its
        // OnDestroy may unregister again, which does nothing to an entry that is gone or belongs
        // to another view.
        UnregisterView(v);
        engine_.Destroy(&v->gameObject());
      }
    } else if constexpr (std::is_same_v<T, E::SyncReceived>) {
      // Motion is taken from the current owner only. After ownership moves from actor 2 to actor
      // 3, a state from actor 2 that arrives late is ignored.
      if (NetView* v = FindView(e.viewId); v && e.senderActor == v->ownerActor()) {
        if (auto* sync = v->gameObject().GetComponent<NetTransformSync>()) sync->Receive(e.bytes);
      }
    } else if constexpr (std::is_same_v<T, E::ServerError>) {
      engine_.log().Error("Room service refused a request ({}): {}", e.code, e.message);
      Broadcast([&](NetworkCallbacks& c) { c.OnServerError(e.code, e.message); });
    } else if constexpr (std::is_same_v<T, E::PlayerWentQuiet>) {
      Broadcast([&](NetworkCallbacks& c) { c.OnPlayerWentQuiet(e.member); });
    } else if constexpr (std::is_same_v<T, E::PlayerCameBack>) {
      Broadcast([&](NetworkCallbacks& c) { c.OnPlayerCameBack(e.member); });
    } else if constexpr (std::is_same_v<T, E::Reconnecting>) {
      engine_.log().Info("The link to the room service dropped ({}); reconnecting", e.reason);
      Broadcast([](NetworkCallbacks& c) { c.OnReconnecting(); });
    } else if constexpr (std::is_same_v<T, E::Resumed>) {
      engine_.log().Info("Back in the room after a drop");
      Broadcast([](NetworkCallbacks& c) { c.OnResumed(); });
    } else if constexpr (std::is_same_v<T, E::ConnectionLost>) {
      engine_.log().Error("Lost the connection to the room service: {}", e.reason);
      Broadcast([&](NetworkCallbacks& c) { c.OnConnectionLost(e.reason); });
    }
  }, ev);
}

void Network::Dispatch(Engine& engine) {
  // The client is serviced even while delivery is held, so the link keeps being pumped during a
  // scene load. Undelivered events stay queued in the client, in order, for a later frame.
  client_.Service(static_cast<double>(engine.Now()));
  // One event at a time; a scene load asked for by a handler holds the rest
  // until the new scene's objects exist.
  while (!engine.deliveryHeld()) {
    auto ev = client_.NextEvent();
    if (!ev) break;
    Handle(*ev);
  }
}

}  // namespace rumble
