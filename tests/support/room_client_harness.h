#pragma once
// Room clients over real ENet against servers that run on their own threads, serviced by the
// test in bounded loops that stop by themselves.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/enet_transport.h"
#include "platform/net/room_client.h"

namespace rumble::server::testing {

inline double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct TestClient {
  std::unique_ptr<net::RoomClient> rc;
  std::vector<net::NetEvent> events;

  // In a room, and the game has been told so.
  bool InRoom() const { return Count<net::event::RoomJoined>() > 0 && rc->InRoom(); }

  template <typename E>
  int Count() const {
    int n = 0;
    for (const auto& e : events) n += std::holds_alternative<E>(e) ? 1 : 0;
    return n;
  }
  template <typename E>
  const E* Last() const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (auto* e = std::get_if<E>(&*it)) return e;
    return nullptr;
  }
  // What happened, for a failure message: the events by their index in NetEvent, and the
  // text of errors.
  std::string Story() const {
    std::string out;
    for (const auto& e : events) {
      out += std::to_string(e.index());
      if (auto* f = std::get_if<net::event::JoinRoomFailed>(&e)) out += "(" + f->message + ")";
      if (auto* f = std::get_if<net::event::ServerError>(&e)) out += "(" + f->message + ")";
      if (auto* f = std::get_if<net::event::ConnectionLost>(&e)) out += "(" + f->reason + ")";
      out += " ";
    }
    return out;
  }
  // The room list as last pushed, by room name.
  int ListedMembers(const std::string& room) const {
    for (const auto& r : rc->RoomList())
      if (r.name == room) return r.memberCount;
    return -1;
  }
};

class ClientSet {
 public:
  TestClient& Add(const std::string& nick, uint16_t port) {
    net::EnetClientOptions o;
    o.host = "127.0.0.1";
    o.port = port;
    o.timeoutLimit = 2;
    o.timeoutMinimumMs = 300;
    o.timeoutMaximumMs = 1000;
    return Add(nick, std::make_unique<net::EnetClientTransport>(o));
  }
  // A client over a transport of the test's own (a browser's, say).
  TestClient& Add(const std::string& nick, std::unique_ptr<net::ClientTransport> transport) {
    auto& c = clients_.emplace_back(std::make_unique<TestClient>());
    c->rc = std::make_unique<net::RoomClient>(std::move(transport));
    c->rc->SetNickName(nick);
    c->rc->Connect("1.0");
    return *c;
  }

  // A client that has connected (and been told so), or null when it did not in time.
  TestClient* Connected(const std::string& nick, uint16_t port) {
    TestClient& c = Add(nick, port);
    return RunUntil([&] { return c.Count<net::event::ConnectedToServer>() == 1; }) ? &c : nullptr;
  }

  struct RaceResult {
    int joined = 0;
    int full = 0;  // refused with RoomFull
  };
  // Every joiner asks for the room at once; waits until each is in or refused.
  RaceResult RaceToJoin(const std::vector<TestClient*>& joiners, const std::string& room) {
    for (auto* j : joiners) j->rc->JoinRoom(room);
    RunUntil([&] {
      for (auto* j : joiners)
        if (!j->InRoom() && !j->Count<net::event::JoinRoomFailed>()) return false;
      return true;
    });
    RaceResult r;
    for (auto* j : joiners) {
      r.joined += j->InRoom() ? 1 : 0;
      if (auto* f = j->Last<net::event::JoinRoomFailed>())
        r.full += f->code == static_cast<int>(protocol::ErrorCode::RoomFull) ? 1 : 0;
    }
    return r;
  }

  // Services every client until pred holds or the time runs out; returns pred().
  bool RunUntil(const std::function<bool()>& pred, double seconds = 5.0) {
    const double end = Now() + seconds;
    while (Now() < end) {
      for (auto& c : clients_) {
        c->rc->Service(Now());
        while (auto e = c->rc->NextEvent()) c->events.push_back(std::move(*e));
      }
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
  }

  // Services the clients for a while, for what should not happen.
  void RunFor(double seconds) {
    RunUntil([] { return false; }, seconds);
  }

 private:
  std::vector<std::unique_ptr<TestClient>> clients_;
};

}  // namespace rumble::server::testing
