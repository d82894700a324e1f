#pragma once
// The network identity of a scene object, and the remote calls that run on it.
//
// Components register the methods that accept remote calls, by name, with
// typed parameters (int, float, bool, std::string, Bytes, Vec3):
//
//   void Door::Awake() { GetComponent<NetView>()->RegisterRpc("Open", this, &Door::Open); }
//   netView->RPC("Open", CallTarget::All, bytes);         // runs here at once, then on the others
//   netView->RPC("Spawn", RpcTarget::Member(actor), pos); // one member (here at once if it is us)
//
// A call arriving for a name no component registered, or with other argument
// types, matches nothing; a registration may also refuse a call for its sender.
// Either way the call is dropped, and the engine's Network logs and counts it.
// A handler can ask who sent the call it is running.
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/vec.h"
#include "protocol/messages.h"

namespace rumble {

using Bytes = std::vector<uint8_t>;
using RpcArg = protocol::RpcArg;
using RpcTarget = protocol::RpcTarget;

// The groups the game addresses, with the service's numbers for them.
enum class CallTarget : int32_t { All = 0, Others = 1, AllBuffered = 3 };

inline RpcTarget ToRpcTarget(CallTarget t) {
  switch (t) {
    case CallTarget::All: return RpcTarget::All();
    case CallTarget::Others: return RpcTarget::Others();
    case CallTarget::AllBuffered: return RpcTarget::AllBuffered();
  }
  return RpcTarget::All();
}

// What became of a call on this client.
enum class CallOutcome { Ran, Refused, NoMatch };

// Whether a registration takes a call from `sender` (its arguments already of the registered
// types): null when it does, else why not ("who is not the host"), for the log.
using CallAdmission = std::function<const char*(const std::vector<RpcArg>& args, int32_t sender)>;

namespace rpc {
// Conversions between the game's argument types and the wire's.
inline RpcArg ToArg(int v) { return static_cast<int32_t>(v); }
inline RpcArg ToArg(float v) { return v; }
inline RpcArg ToArg(bool v) { return v; }
inline RpcArg ToArg(const char* v) { return std::string(v); }
inline RpcArg ToArg(std::string v) { return v; }
inline RpcArg ToArg(Bytes v) { return v; }
inline RpcArg ToArg(Vec3 v) { return protocol::Vec3{v.x, v.y, v.z}; }

template <class T> struct Param;
template <> struct Param<int> { using Wire = int32_t; static int From(const RpcArg& a) { return std::get<int32_t>(a); } };
template <> struct Param<float> { using Wire = float; static float From(const RpcArg& a) { return std::get<float>(a); } };
template <> struct Param<bool> { using Wire = bool; static bool From(const RpcArg& a) { return std::get<bool>(a); } };
template <> struct Param<std::string> { using Wire = std::string; static std::string From(const RpcArg& a) { return std::get<std::string>(a); } };
template <> struct Param<Bytes> { using Wire = Bytes; static Bytes From(const RpcArg& a) { return std::get<Bytes>(a); } };
template <> struct Param<Vec3> {
  using Wire = protocol::Vec3;
  static Vec3 From(const RpcArg& a) { auto v = std::get<protocol::Vec3>(a); return {v.x, v.y, v.z}; }
};
template <class T> using Bare = std::remove_cvref_t<T>;
}  // namespace rpc

class NetView : public Component {
 public:
  // --- identity ------------------------------------------------------------------
  // Scene views carry a fixed id (1..999) set by the scene; networked objects get
  // theirs from the service when they are created.
  int32_t viewId = 0;
  int32_t ownerActor() const { return owner_; }
  int32_t creatorActor() const { return creator_; }
  // True on the owner's client. A scene view is owned by the room's master client.
  bool isMine() const;
  bool isSceneView() const { return viewId > 0 && viewId < 1000; }

  // --- calls -----------------------------------------------------------------------
  // `admits`, when given, is asked about every call of the right types before it runs.
  template <class C, class... P>
  void RegisterRpc(const std::string& method, C* component, void (C::*fn)(P...), CallAdmission admits = {}) {
    Handler h;
    h.owner = Ref<Component>(component);
    h.invoke = [component, fn, admits = std::move(admits)](const std::vector<RpcArg>& args, int32_t sender,
                                                           const char*& refusal) -> CallOutcome {
      if (args.size() != sizeof...(P)) return CallOutcome::NoMatch;
      if (!Matches<rpc::Bare<P>...>(args, std::index_sequence_for<P...>{})) return CallOutcome::NoMatch;
      if (admits) {
        if (const char* why = admits(args, sender)) {
          refusal = why;
          return CallOutcome::Refused;
        }
      }
      Call(component, fn, args, std::index_sequence_for<P...>{});
      return CallOutcome::Ran;
    };
    handlers_.push_back({method, std::move(h)});
  }

  // Sends a remote call through this view. `All` and `AllBuffered` (and a call
  // to our own member) run here at once, inside the send; `Others` never does.
  template <class... A> void RPC(const std::string& method, CallTarget target, A&&... args) {
    Send(method, ToRpcTarget(target), {rpc::ToArg(std::forward<A>(args))...});
  }
  template <class... A> void RPC(const std::string& method, RpcTarget target, A&&... args) {
    Send(method, target, {rpc::ToArg(std::forward<A>(args))...});
  }
  void Send(const std::string& method, RpcTarget target, const std::vector<RpcArg>& args);

  // Runs a call that arrived (or that we send to ourselves): Ran when a registered method took
  // it; otherwise the engine's Network is told what became of it (refused, or matching nothing).
  CallOutcome Dispatch(const std::string& method, const std::vector<RpcArg>& args, int32_t senderActor);
  // The actor number of the member whose call is running now (0 outside calls).
  static int32_t CurrentSender();

  void Awake() override;
  void OnDestroy() override;

 private:
  friend class Network;
  struct Handler {
    Ref<Component> owner;
    std::function<CallOutcome(const std::vector<RpcArg>&, int32_t sender, const char*& refusal)> invoke;
  };
  template <class... P, size_t... I>
  static bool Matches(const std::vector<RpcArg>& args, std::index_sequence<I...>) {
    return (std::holds_alternative<typename rpc::Param<P>::Wire>(args[I]) && ...);
  }
  template <class C, class... P, size_t... I>
  static void Call(C* c, void (C::*fn)(P...), const std::vector<RpcArg>& args, std::index_sequence<I...>) {
    (c->*fn)(rpc::Param<rpc::Bare<P>>::From(args[I])...);
  }

  std::vector<std::pair<std::string, Handler>> handlers_;
  int32_t owner_ = 0;
  int32_t creator_ = 0;
  bool registered_ = false;
};

}  // namespace rumble
