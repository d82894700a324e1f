#pragma once
// The game's remote calls, each declared once: its name, the types of its arguments, the view
// it goes through and who may send it. Senders send through the declaration and receivers
// register through it, so a name or an argument list cannot drift apart between the two ends:
//
//   calls::WinGame.Receive(*netView, this, &GameManager::WinGame);   // in Awake
//   calls::WinGame.Send(*netView, CallTarget::All, leaderId);
//
// A receiver takes a call only from the sender its declaration names, by the room service's
// stamp of who sent it (the service stamps every relayed call with its true sender and knows
// nothing of these rules). A refused call changes nothing; the engine's Network logs it and
// counts it, as it does a call that matches no declaration here.
#include <cassert>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/vec.h"
#include "platform/net/net_view.h"
#include "platform/net/network.h"

namespace rumble {

// The network views calls go through (the scene views have fixed ids, net/view_ids.h).
enum class CallView : int32_t { NetworkManager, MenuController, GameManager, PlayerManager, Character, Pickup };

// Who may send a call.
enum class CallSender : int32_t {
  Master,             // the room's master client
  ViewOwner,          // the owner of the view it goes through (a scene view's is the master)
  MasterOrViewOwner,  // either ("Spawn": the master places a character, its owner passes it on)
  NamedOwner,         // the member whose character the call's arguments name (the receiver says which)
  Anyone,             // any member of the room
};

// The kinds of argument the room service carries, for tables of the catalogue.
enum class CallArg : int32_t { Int, Float, Bool, String, Bytes, Vec3 };

namespace calls_detail {
template <class T> constexpr CallArg KindOf();
template <> constexpr CallArg KindOf<int>() { return CallArg::Int; }
template <> constexpr CallArg KindOf<float>() { return CallArg::Float; }
template <> constexpr CallArg KindOf<bool>() { return CallArg::Bool; }
template <> constexpr CallArg KindOf<std::string>() { return CallArg::String; }
template <> constexpr CallArg KindOf<Bytes>() { return CallArg::Bytes; }
template <> constexpr CallArg KindOf<Vec3>() { return CallArg::Vec3; }

// Why `sender` may not send a call of `rule` through `view`; null when it may. `named` is the
// member the arguments name (NamedOwner only; 0 when they name nobody).
const char* Refusal(const NetView& view, CallSender rule, int32_t sender, int32_t named);
}  // namespace calls_detail

template <class... Args>
struct RemoteCall {
  const char* name;
  CallView view;
  CallSender sender;
  static constexpr CallArg kArgs[sizeof...(Args) + 1] = {calls_detail::KindOf<Args>()..., CallArg::Int};
  static constexpr size_t kArgCount = sizeof...(Args);

  // Sends the call through `via`.
  void Send(NetView& via, CallTarget target, const Args&... args) const { via.RPC(name, target, args...); }
  void Send(NetView& via, RpcTarget target, const Args&... args) const { via.RPC(name, target, args...); }

  // Makes `fn` the receiver of this call on `via`, taking it only from the declared sender.
  template <class C, class... P>
  void Receive(NetView& via, C* component, void (C::*fn)(P...)) const {
    assert(sender != CallSender::NamedOwner && "a call from a named character's owner says whom it names");
    Register(via, component, fn, {});
  }
  // The same for a NamedOwner call: `namedOwner` gives the member whose character the
  // arguments name (0 when they name none, and the call is refused).
  template <class C, class... P>
  void Receive(NetView& via, C* component, void (C::*fn)(P...),
               std::function<int32_t(const Args&...)> namedOwner) const {
    assert(sender == CallSender::NamedOwner && namedOwner);
    Register(via, component, fn, std::move(namedOwner));
  }

 private:
  template <class C, class... P>
  void Register(NetView& via, C* component, void (C::*fn)(P...), std::function<int32_t(const Args&...)> namedOwner) const {
    static_assert(sizeof...(P) == sizeof...(Args) && (std::is_same_v<rpc::Bare<P>, Args> && ...),
                  "the receiver takes the declared arguments");
    const NetView* view = &via;
    via.RegisterRpc(name, component, fn,
                    [view, rule = sender, namedOwner = std::move(namedOwner)](const std::vector<RpcArg>& args,
                                                                             int32_t from) -> const char* {
                      int32_t named = 0;
                      if (namedOwner) named = std::apply(namedOwner, Decode(args, std::index_sequence_for<Args...>{}));
                      return calls_detail::Refusal(*view, rule, from, named);
                    });
  }
  template <size_t... I>
  static std::tuple<Args...> Decode(const std::vector<RpcArg>& args, std::index_sequence<I...>) {
    return {rpc::Param<Args>::From(args[I])...};
  }
};

// One row of the whole catalogue, for tables over every call.
struct CallEntry {
  const char* name;
  CallView view;
  CallSender sender;
  std::vector<CallArg> args;
};
template <class... Args>
CallEntry EntryOf(const RemoteCall<Args...>& call) {
  return {call.name, call.view, call.sender,
          std::vector<CallArg>(RemoteCall<Args...>::kArgs, RemoteCall<Args...>::kArgs + sizeof...(Args))};
}

namespace calls {
// The lobby and the set-up of a match.
inline constexpr RemoteCall<> HostStartGame{"HostStartGame", CallView::NetworkManager, CallSender::Master};
inline constexpr RemoteCall<> ImInGame{"ImInGame", CallView::NetworkManager, CallSender::Anyone};
inline constexpr RemoteCall<> UpdateUI{"UpdateUI", CallView::MenuController, CallSender::Anyone};
inline constexpr RemoteCall<> InitiatePlayers{"InitiatePlayers", CallView::PlayerManager, CallSender::Master};
// roster index, view id of the new character
inline constexpr RemoteCall<int, int> SetPlayerObjectData{"SetPlayerObjectData", CallView::PlayerManager,
                                                          CallSender::Master};
inline constexpr RemoteCall<> AllPlayersSpawned{"AllPlayersSpawned", CallView::PlayerManager, CallSender::Master};
// The match.
inline constexpr RemoteCall<> StartGame{"StartGame", CallView::GameManager, CallSender::Master};
inline constexpr RemoteCall<int> WinGame{"WinGame", CallView::GameManager, CallSender::Master};  // winner's index
// A character: placed by the master, then by its owner at every respawn.
inline constexpr RemoteCall<Vec3> Spawn{"Spawn", CallView::Character, CallSender::MasterOrViewOwner};
inline constexpr RemoteCall<std::string> GiveSpell{"GiveSpell", CallView::Character, CallSender::ViewOwner};
inline constexpr RemoteCall<bool, Vec3> CastSpell{"CastSpell", CallView::Character, CallSender::ViewOwner};
// A hit record, through the victim's view, from the client of the attacker the record names.
inline constexpr RemoteCall<Bytes> Hit{"Hit", CallView::Character, CallSender::NamedOwner};
// seconds; through the victim's view. The caster is not named in the call, so any member may.
inline constexpr RemoteCall<float> Stun{"Stun", CallView::Character, CallSender::Anyone};
inline constexpr RemoteCall<> RemoveStun{"RemoveStun", CallView::Character, CallSender::ViewOwner};
inline constexpr RemoteCall<Vec3> Teleport{"Teleport", CallView::Character, CallSender::ViewOwner};
inline constexpr RemoteCall<> Die{"Die", CallView::Character, CallSender::ViewOwner};
// The victim's index, through the attacker's view, from the victim's owner.
inline constexpr RemoteCall<int> KillPlayer{"KillPlayer", CallView::Character, CallSender::NamedOwner};
// health, state, held spell, cooldown left: the owner's word on its character after a drop.
inline constexpr RemoteCall<int, int, std::string, float> CatchUp{"CatchUp", CallView::Character,
                                                                   CallSender::ViewOwner};
// collector's index, catalogue index of a random spell
inline constexpr RemoteCall<int, int> ActivatedByPlayer{"ActivatedByPlayer", CallView::Pickup, CallSender::Master};

// Every call above, in this order.
std::vector<CallEntry> All();
}  // namespace calls

}  // namespace rumble
