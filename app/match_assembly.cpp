/*
 * Brings a group of clients into one room by making a request and then polling, with the caller's
 * runUntil advancing the clients until a condition holds or the time is up. The first client is
 * the host: it creates the room, and the others join it by name, one after another. Setting the
 * match and starting it are separate calls on the host, made once the room is full.
 */
#include "app/match_assembly.h"

#include <algorithm>

#include "net/network_manager.h"
#include "net/remote_calls.h"
#include "net/view_ids.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/net/net_view.h"
#include "platform/net/network.h"

namespace rumble::app {
namespace {

// The steps after this check use the network and its manager without testing for null, so both
// must exist before a client counts as ready.
bool Ready(Engine& e) {
  const Network* net = Network::Of(e);
  return net && net->IsConnected() && !net->NickName().empty() && e.Instance<NetworkManager>();
}

bool InRoom(Engine& e) { return Network::Of(e)->InRoom(); }

// The room service's refusals in a client's log so far.
size_t Refusals(Engine& e) {
  size_t n = 0;
  for (const LogLine& l : e.log().Lines()) n += l.level == LogLevel::Error && l.text.starts_with("Room service refused");
  return n;
}

}  // namespace

std::optional<std::string> EnterRoom(const MatchAssembly& a, std::string* failure) {
  const auto fail = [failure](std::string why) -> std::optional<std::string> {
    *failure = std::move(why);
    return std::nullopt;
  };
  const std::vector<Engine*>& clients = a.clients;
  if (clients.empty()) return fail("no clients to put in a room");
  if (!a.runUntil([&] { return std::all_of(clients.begin(), clients.end(), [](Engine* e) { return Ready(*e); }); },
                  a.connectSeconds))
    return fail("not every client connected to the room service");

  Engine& host = *clients.front();
  // Even an attempt count of 0 gives one try. A timed-out wait is not an error here; the check
  // after the loop decides.
  for (int attempt = 0; attempt < std::max(1, a.createAttempts) && !InRoom(host); ++attempt) {
    const size_t refusals = Refusals(host);
    {
      Engine::Scope scope(host);
      host.Instance<NetworkManager>()->CreateRoom();
    }
    // Old refusals stay counted, so only a new one ends the wait early: with 1 before the request,
    // it takes 2.
    a.runUntil([&] { return InRoom(host) || Refusals(host) > refusals; }, a.connectSeconds);
  }
  if (!InRoom(host)) return fail(host.config().name + " did not get its room");

  const std::string room = Network::Of(host)->Room().name;
  for (size_t i = 1; i < clients.size(); ++i) {
    Engine& e = *clients[i];
    {
      Engine::Scope scope(e);
      e.Instance<NetworkManager>()->AttemptJoinRoom(room);
    }
    if (!a.runUntil([&] { return InRoom(e); }, a.connectSeconds))
      return fail(e.config().name + " could not join " + room);
  }
  const int n = static_cast<int>(clients.size());
  // Each client must see the exact count itself: with four clients, one still seeing three members
  // keeps the wait going.
  if (!a.runUntil([&] {
        return std::all_of(clients.begin(), clients.end(),
                           [n](Engine* e) { return Network::Of(*e)->Room().MemberCount() == n; });
      }, a.fillSeconds))
    return fail("the room " + room + " did not fill");
  return room;
}

void SetMatch(Engine& host, const std::string& map, GameModeType mode, int32_t modeProp) {
  Engine::Scope scope(host);
  Network::Of(host)->SetRoomProperties(MatchProperties(map, mode, modeProp));
}

void StartMatch(Engine& host) {
  Engine::Scope scope(host);
  // Without the view nothing is sent and the caller isn't told; a local match notices when play
  // doesn't begin.
  if (NetView* view = Network::Of(host)->FindView(view_ids::kNetworkManager)) calls::HostStartGame.Send(*view, CallTarget::All);
}

}  // namespace rumble::app
