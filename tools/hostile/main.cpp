// rumble-hostile: the attacks the room service is held against, for measuring what each does
// to a server of one's own on loopback. Every attack runs for a bounded time and ends by
// itself, and prints one line of figures (JSON) when it ends.
//
//   rumble-hostile idle --server 127.0.0.1:7777 --hosts 1000 --addresses 125 --seconds 20
//   rumble-hostile late-hello --server 127.0.0.1:7777 --delay-ms 20 --tries 10
//   rumble-hostile forge --server 127.0.0.1:7777 --rate 700 --addresses 250 --seconds 20
//   rumble-hostile probe --server 127.0.0.1:7788 --tries 2        (a player's connect, e.g. through rumble-netem)
//   rumble-hostile squat --server 127.0.0.1:7777 --tries 30
//   rumble-hostile redirects --server 127.0.0.1:7777 --addresses 4 --seconds 30 --honest 16
//   rumble-hostile calls --server 127.0.0.1:7777 --member-server 127.0.0.1:7788 --seconds 10
//   rumble-hostile replays --server 127.0.0.1:7777 --clients 16 --seconds 10
//   rumble-hostile tokens --secret FILE --server A --phase spend|replay|refused
//
// Source addresses are taken from 127.0.0.0/8, which is all loopback on Linux.
#include <CLI/CLI.hpp>
#include <enet/enet.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/text.h"
#include "platform/net/enet_transport.h"
#include "platform/net/room_client.h"
#include "protocol/connect_cookie.h"
#include "protocol/enet_library.h"
#include "protocol/messages.h"
#include "protocol/reward_token.h"

namespace {

using namespace rumble;
namespace event = net::event;
namespace c2s = protocol::c2s;
namespace s2c = protocol::s2c;

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

struct HostPort {
  std::string host;
  uint16_t port = 0;
};

std::optional<HostPort> ParseHostPort(const std::string& text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto port = text::ParseInteger<uint16_t>(std::string_view(text).substr(colon + 1));
  if (!port) return std::nullopt;
  return HostPort{text.substr(0, colon), *port};
}

ENetAddress Address(const HostPort& hp) {
  ENetAddress a{};
  enet_address_set_host_ip(&a, hp.host.c_str());
  a.port = hp.port;
  return a;
}

// The i-th source address from a base: 127.0.1.1, 127.0.1.2 ... 127.0.1.250, 127.0.2.1 ...
std::string Source(const std::string& base, int i) {
  int a = 0, b = 0, c = 0, d = 0;
  std::sscanf(base.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d);
  const int at = d + i;
  return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c + (at - 1) / 250) + "." +
         std::to_string((at - 1) % 250 + 1);
}

// One message as the packet a client sends.
std::vector<uint8_t> Packet(const protocol::ClientMessage& m) {
  std::vector<uint8_t> bytes;
  protocol::Encode(m, bytes);
  protocol::BatchBuilder batch;
  batch.Add(bytes);
  return {batch.Packet().begin(), batch.Packet().end()};
}

void Send(ENetPeer* peer, const protocol::ClientMessage& m) {
  const auto p = Packet(m);
  ENetPacket* packet = enet_packet_create(p.data(), p.size(), ENET_PACKET_FLAG_RELIABLE);
  if (enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
}

std::vector<protocol::ServerMessage> Messages(const ENetPacket* packet) {
  auto m = protocol::DecodeServerPacket({packet->data, packet->dataLength});
  return m ? std::move(*m) : std::vector<protocol::ServerMessage>{};
}

template <typename T>
bool Has(const std::vector<protocol::ServerMessage>& messages) {
  for (const auto& m : messages)
    if (std::holds_alternative<T>(m)) return true;
  return false;
}

// A call's arguments of `bytes` in all, in byte arrays of the largest size a call may carry.
std::vector<net::RpcArg> BigArgs(size_t bytes) {
  std::vector<net::RpcArg> args;
  for (size_t left = bytes; left > 0 && args.size() < protocol::kMaxArgs;) {
    const size_t n = std::min(left, protocol::kMaxArgBytes);
    args.emplace_back(std::vector<uint8_t>(n, 7));
    left -= n;
  }
  return args;
}

ENetHost* HostOn(const std::string& from, size_t peers) {
  ENetAddress local{};
  enet_address_set_host_ip(&local, from.c_str());
  local.port = 0;
  ENetHost* host = enet_host_create(&local, peers, protocol::kChannelCount, 0, 0);
  if (host) host->maximumPacketSize = protocol::kMaxServerPacketBytes;
  return host;
}

// A room client that says which shard it was sent to (empty: the front door).
class WatchedTransport final : public net::ClientTransport {
 public:
  explicit WatchedTransport(std::unique_ptr<net::ClientTransport> inner) : inner_(std::move(inner)) {}
  void Connect() override { inner_->Connect(); }
  void SetGreeting(std::vector<uint8_t> packet) override { inner_->SetGreeting(std::move(packet)); }
  bool Send(protocol::Channel channel, std::span<const uint8_t> packet) override { return inner_->Send(channel, packet); }
  void Service(double now, std::vector<net::TransportEvent>& out) override {
    const size_t before = out.size();
    inner_->Service(now, out);
    for (size_t i = before; i < out.size(); ++i)
      if (out[i].kind == net::TransportEvent::Kind::Received) bytesIn += out[i].bytes.size();
  }
  void Disconnect() override { inner_->Disconnect(); }
  double LinkTime(double now) const override { return inner_->LinkTime(now); }
  bool Retarget(const std::string& host, uint16_t port) override {
    shard = host.empty() ? std::string() : host + ":" + std::to_string(port);
    return inner_->Retarget(host, port);
  }

  std::string shard;
  uint64_t bytesIn = 0;

 private:
  std::unique_ptr<net::ClientTransport> inner_;
};

struct Player {
  explicit Player(const HostPort& server, const std::string& nick) {
    net::EnetClientOptions o;
    o.host = server.host;
    o.port = server.port;
    auto t = std::make_unique<WatchedTransport>(std::make_unique<net::EnetClientTransport>(o));
    link = t.get();
    rc = std::make_unique<net::RoomClient>(std::move(t));
    rc->SetNickName(nick);
  }
  void Service() {
    rc->Service(Now());
    while (auto e = rc->NextEvent()) events.push_back(std::move(*e));
  }
  template <typename E>
  int Count() const {
    int n = 0;
    for (const auto& e : events) n += std::holds_alternative<E>(e);
    return n;
  }
  // Services this player (and whatever else) until done holds or the time runs out.
  bool Until(const std::function<bool()>& done, double seconds, const std::function<void()>& also = {}) {
    for (const double end = Now() + seconds; Now() < end; Sleep(0.002)) {
      Service();
      if (also) also();
      if (done()) return true;
    }
    return done();
  }
  bool Connect(double seconds = 15) {
    const int before = Count<event::ConnectedToServer>();
    rc->Connect("1.0");
    return Until([&] { return Count<event::ConnectedToServer>() > before; }, seconds);
  }

  WatchedTransport* link = nullptr;
  std::unique_ptr<net::RoomClient> rc;
  std::vector<net::NetEvent> events;
};

void Print(const std::string& attack, const std::map<std::string, double>& figures) {
  std::string line = "{\"attack\":\"" + attack + "\"";
  for (const auto& [k, v] : figures) {
    char number[64];
    std::snprintf(number, sizeof number, "%.6g", v);
    line += ",\"" + k + "\":" + number;
  }
  std::printf("%s}\n", (line).c_str());
  std::fflush(stdout);
}

// ---- 1. idle handshakes -----------------------------------------------------------------

// Hosts that finish ENet's handshake and never say hello, connecting again whenever dropped.
void Idle(const HostPort& server, int hosts, int addresses, const std::string& base, double seconds) {
  const ENetAddress to = Address(server);
  std::vector<ENetHost*> all;
  for (int i = 0; i < hosts; ++i)
    if (ENetHost* h = HostOn(Source(base, i % addresses), 1)) all.push_back(h);
  for (ENetHost* h : all) enet_host_connect(h, &to, protocol::kChannelCount, 0);
  uint64_t connects = 0, drops = 0;
  ENetEvent ev;
  for (const double end = Now() + seconds; Now() < end; Sleep(0.001)) {
    for (ENetHost* h : all) {
      while (enet_host_service(h, &ev, 0) > 0) {
        if (ev.type == ENET_EVENT_TYPE_CONNECT) ++connects;
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
          ++drops;
          enet_host_connect(h, &to, protocol::kChannelCount, 0);
        }
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
      }
    }
  }
  for (ENetHost* h : all) enet_host_destroy(h);
  Print("idle", {{"hosts", static_cast<double>(all.size())}, {"addresses", static_cast<double>(addresses)},
                 {"connects", static_cast<double>(connects)}, {"drops", static_cast<double>(drops)}});
}

// Connections that say hello delayMs after ENet's connect: how many are welcomed.
void LateHello(const HostPort& server, double delayMs, int tries, const std::string& from) {
  const ENetAddress to = Address(server);
  int welcomed = 0;
  for (int t = 0; t < tries; ++t) {
    ENetHost* h = HostOn(from, 1);
    ENetPeer* peer = enet_host_connect(h, &to, protocol::kChannelCount, 0);
    ENetEvent ev;
    std::optional<double> connectedAt;
    bool said = false, welcome = false, lost = false;
    for (const double end = Now() + 5; Now() < end && !welcome && !lost; Sleep(0.001)) {
      while (enet_host_service(h, &ev, 0) > 0) {
        if (ev.type == ENET_EVENT_TYPE_CONNECT) connectedAt = Now();
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT) lost = true;
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
          welcome = welcome || Has<s2c::Welcome>(Messages(ev.packet));
          enet_packet_destroy(ev.packet);
        }
      }
      if (connectedAt && !said && Now() - *connectedAt >= delayMs * 1e-3) {
        Send(peer, c2s::Hello{protocol::kProtocolVersion, "1.0"});
        said = true;
      }
    }
    welcomed += welcome;
    enet_peer_disconnect_now(peer, protocol::kGoodbyeData);
    enet_host_flush(h);
    enet_host_destroy(h);
  }
  Print("late-hello", {{"delay_ms", delayMs}, {"tries", static_cast<double>(tries)}, {"welcomed", static_cast<double>(welcomed)}});
}

// ---- 2. forged half-open connects -------------------------------------------------------

void Forge(const HostPort& server, double rate, int addresses, const std::string& base, double seconds) {
  const ENetAddress to = Address(server);
  std::vector<ENetSocket> sockets;
  for (int i = 0; i < addresses; ++i) {
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress local{};
    enet_address_set_host_ip(&local, Source(base, i).c_str());
    enet_socket_bind(s, &local);
    enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
    sockets.push_back(s);
  }
  uint64_t sent = 0;
  const double start = Now();
  for (const double end = start + seconds; Now() < end; Sleep(0.001)) {
    const auto due = static_cast<uint64_t>((Now() - start) * rate);
    for (; sent < due; ++sent) {
      auto d = protocol::BareConnect(static_cast<uint32_t>(sent + 1), 0);
      ENetBuffer buffer{d.data(), d.size()};
      enet_socket_send(sockets[sent % sockets.size()], &to, &buffer, 1);
    }
  }
  for (ENetSocket s : sockets) enet_socket_destroy(s);
  Print("forge", {{"rate", rate}, {"addresses", static_cast<double>(addresses)}, {"sent", static_cast<double>(sent)}});
}

// A player's connects, one after another: how many get in, and how long each took.
void Probe(const HostPort& server, int tries, double wait) {
  int in = 0;
  double longest = 0;
  for (int t = 0; t < tries; ++t) {
    Player p(server, "probe");
    const double start = Now();
    if (p.Connect(wait)) {
      ++in;
      longest = std::max(longest, Now() - start);
    }
    p.rc->Disconnect();
  }
  Print("probe", {{"tries", static_cast<double>(tries)}, {"connected", static_cast<double>(in)}, {"longest_s", longest}});
}

// ---- 3. seat squatting --------------------------------------------------------------------

// A room of four on another shard with one member; one attacker connection asks to join it
// again and again without ever going; an honest player tries to join it `tries` times.
void Squat(const HostPort& server, int tries, const std::string& attackerFrom) {
  // Rooms are made, and kept, until one lands on another shard than the front door.
  std::vector<std::unique_ptr<Player>> makers;
  Player* host = nullptr;
  std::string room;
  for (int i = 0; i < 40 && room.empty(); ++i) {
    Player& p = *makers.emplace_back(std::make_unique<Player>(server, "host" + std::to_string(i)));
    if (!p.Connect()) continue;
    const std::string name = "Squat" + std::to_string(i);
    p.rc->CreateRoom(name, {});
    if (!p.Until([&] { return p.Count<event::RoomCreated>() > 0; }, 5)) continue;
    if (!p.link->shard.empty()) {
      room = name;
      host = &p;
    }
  }
  if (room.empty()) return Print("squat", {{"error_no_room_on_another_shard", 1}});
  ENetHost* ah = HostOn(attackerFrom, 1);
  const ENetAddress to = Address(server);
  ENetPeer* attacker = enet_host_connect(ah, &to, protocol::kChannelCount, 0);
  bool attackerIn = false;
  uint64_t asked = 0, redirects = 0;
  double lastAsk = 0;
  ENetEvent ev;
  const auto attack = [&] {
    while (enet_host_service(ah, &ev, 0) > 0) {
      if (ev.type == ENET_EVENT_TYPE_CONNECT) {
        Send(attacker, c2s::Hello{protocol::kProtocolVersion, "1.0"});
        attackerIn = true;
      }
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        for (const auto& m : Messages(ev.packet)) redirects += std::holds_alternative<s2c::Redirect>(m);
        enet_packet_destroy(ev.packet);
      }
    }
    if (attackerIn && Now() - lastAsk > 0.02) {
      Send(attacker, c2s::JoinRoom{room});
      ++asked;
      lastAsk = Now();
    }
  };
  Player honest(server, "honest");
  honest.Connect();
  host->Until([] { return false; }, 1.0, [&] { attack(); honest.Service(); for (auto& m : makers) m->Service(); });
  int joined = 0;
  for (int t = 0; t < tries; ++t) {
    const int ok = honest.Count<event::RoomJoined>(), failed = honest.Count<event::JoinRoomFailed>();
    honest.rc->JoinRoom(room);
    honest.Until([&] { return honest.Count<event::RoomJoined>() > ok || honest.Count<event::JoinRoomFailed>() > failed; },
                 5, [&] { attack(); for (auto& m : makers) m->Service(); });
    if (honest.Count<event::RoomJoined>() > ok) {
      ++joined;
      honest.rc->LeaveRoom();
      honest.Until([&] { return !honest.rc->InRoom() && honest.rc->IsConnected(); }, 5, [&] { attack(); for (auto& m : makers) m->Service(); });
    }
    honest.Until([] { return false; }, 0.1, [&] { attack(); for (auto& m : makers) m->Service(); });
  }
  enet_host_destroy(ah);
  Print("squat", {{"tries", static_cast<double>(tries)}, {"joined", static_cast<double>(joined)},
                  {"attacker_asks", static_cast<double>(asked)}, {"attacker_redirects", static_cast<double>(redirects)}});
}

// ---- 4. placements never claimed --------------------------------------------------------

// Connections from a few addresses ask for new rooms as fast as they are answered and never
// go where they are sent; then `honest` players create rooms and stay: how many land on the
// front door.
void Redirects(const HostPort& server, int addresses, int perAddress, const std::string& base, double seconds, int honest) {
  const ENetAddress to = Address(server);
  struct Asker {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool in = false;
    uint64_t n = 0;
    double asked = 0;
  };
  std::vector<Asker> askers;
  for (int i = 0; i < addresses * perAddress; ++i) {
    Asker a;
    a.host = HostOn(Source(base, i % addresses), 1);
    if (!a.host) continue;
    a.peer = enet_host_connect(a.host, &to, protocol::kChannelCount, 0);
    a.asked = Now();
    askers.push_back(a);
  }
  uint64_t redirects = 0, refused = 0;
  ENetEvent ev;
  // A redirect is never followed: the connection goes and a fresh one asks for the next room.
  const auto again = [&](Asker& a) {
    if (a.peer) enet_peer_disconnect_now(a.peer, protocol::kGoodbyeData);
    a.in = false;
    a.peer = enet_host_connect(a.host, &to, protocol::kChannelCount, 0);
    a.asked = Now();
  };
  for (const double end = Now() + seconds; Now() < end; Sleep(0.0005)) {
    for (size_t i = 0; i < askers.size(); ++i) {
      Asker& a = askers[i];
      const auto ask = [&] {
        Send(a.peer, c2s::CreateRoom{"U" + std::to_string(i) + "x" + std::to_string(a.n++), 4, true, true});
        a.asked = Now();
      };
      bool redirected = false;
      while (!redirected && enet_host_service(a.host, &ev, 0) > 0) {
        if (ev.type == ENET_EVENT_TYPE_CONNECT) {
          Send(a.peer, c2s::Hello{protocol::kProtocolVersion, "1.0"});
          a.in = true;
          ask();
        }
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
          a.peer = nullptr;
          again(a);
        }
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
          for (const auto& m : Messages(ev.packet)) {
            if (std::holds_alternative<s2c::Redirect>(m)) ++redirects, redirected = true;
            if (std::holds_alternative<s2c::JoinFailed>(m) || std::holds_alternative<s2c::Error>(m)) ++refused, ask();
            if (std::holds_alternative<s2c::LeftRoom>(m)) ask();
            // Placed here after all: out again, and on to the next.
            if (std::holds_alternative<s2c::RoomEntered>(m)) Send(a.peer, c2s::LeaveRoom{});
          }
          enet_packet_destroy(ev.packet);
        }
      }
      if (redirected || Now() - a.asked > 1.0) again(a);
    }
  }
  for (Asker& a : askers) enet_host_destroy(a.host);
  // Honest rooms after the attack.
  int onFrontDoor = 0, created = 0;
  std::vector<std::unique_ptr<Player>> players;
  for (int i = 0; i < honest; ++i) {
    auto& p = players.emplace_back(std::make_unique<Player>(server, "h" + std::to_string(i)));
    if (!p->Connect()) continue;
    p->rc->CreateRoom("Honest" + std::to_string(i), {});
    if (!p->Until([&] { return p->Count<event::RoomCreated>() > 0 || p->Count<event::JoinRoomFailed>() > 0; }, 5,
                  [&] { for (auto& q : players) q->Service(); }))
      continue;
    if (p->Count<event::RoomCreated>() == 0) continue;
    ++created;
    onFrontDoor += p->link->shard.empty();
  }
  Print("redirects", {{"seconds", seconds}, {"redirects", static_cast<double>(redirects)}, {"refused", static_cast<double>(refused)},
                      {"honest_created", static_cast<double>(created)}, {"honest_on_front_door", static_cast<double>(onFrontDoor)}});
}

// ---- 7. large calls at a member with a long round trip ----------------------------------

void Calls(const HostPort& server, const HostPort& memberServer, double seconds, double rate, size_t bytes) {
  Player sender(server, "sender");
  Player member(memberServer, "member");
  if (!sender.Connect() || !member.Connect()) return Print("calls", {{"error_connect", 1}});
  sender.rc->CreateRoom("Calls", {});
  if (!sender.Until([&] { return sender.Count<event::RoomCreated>() > 0; }, 5)) return Print("calls", {{"error_create", 1}});
  member.rc->JoinRoom("Calls");
  if (!member.Until([&] { return member.Count<event::RoomJoined>() > 0; }, 10, [&] { sender.Service(); }))
    return Print("calls", {{"error_join", 1}});
  const std::vector<net::RpcArg> big = BigArgs(bytes);
  const double start = Now();
  std::optional<double> memberCut, senderCut, memberLeft;
  uint64_t sent = 0;
  const uint64_t memberBytesBefore = member.link->bytesIn;
  for (const double end = start + seconds; Now() < end; Sleep(0.001)) {
    const auto due = static_cast<uint64_t>((Now() - start) * rate);
    for (; sent < due && sender.rc->InRoom(); ++sent) sender.rc->SendRpc(1, "Paint", net::RpcTarget::Others(), big);
    sender.Service();
    member.Service();
    if (!memberCut && (member.Count<event::Reconnecting>() > 0 || member.Count<event::ConnectionLost>() > 0))
      memberCut = Now() - start;
    if (!senderCut && (sender.Count<event::ConnectionLost>() > 0 || sender.Count<event::Reconnecting>() > 0 || !sender.rc->InRoom()))
      senderCut = Now() - start;
    if (!memberLeft && sender.Count<event::PlayerLeftRoom>() > 0) memberLeft = Now() - start;
  }
  // Settle: does the member take its place back?
  member.Until([&] { return member.rc->InRoom() && !member.rc->Resuming(); }, 8, [&] { sender.Service(); });
  Print("calls", {{"calls_sent", static_cast<double>(sent)},
                  {"member_bytes_in", static_cast<double>(member.link->bytesIn - memberBytesBefore)},
                  {"member_cut_s", memberCut.value_or(-1)},
                  {"member_left_room_s", memberLeft.value_or(-1)},
                  {"member_in_room_after", member.rc->InRoom() && !member.rc->Resuming() ? 1.0 : 0.0},
                  {"member_resumed", static_cast<double>(member.Count<event::Resumed>())},
                  {"sender_cut_s", senderCut.value_or(-1)}});
}

// ---- 8. join replays ----------------------------------------------------------------------

// A room with `history` bytes of buffered calls; clients from one address join it, take the
// replay and leave, again and again.
void Replays(const HostPort& server, int clients, double seconds, size_t history, const std::string& from) {
  Player host(server, "host");
  if (!host.Connect()) return Print("replays", {{"error_connect", 1}});
  host.rc->CreateRoom("Big", {});
  if (!host.Until([&] { return host.Count<event::RoomCreated>() > 0; }, 5)) return Print("replays", {{"error_create", 1}});
  const size_t piece = 3900;
  const std::vector<net::RpcArg> big = BigArgs(piece);
  for (size_t put = 0; put < history; put += piece) {
    host.rc->SendRpc(1, "Paint", net::RpcTarget::AllBuffered(), big);
    host.Until([] { return false; }, 0.004);  // inside the message and byte rates
  }
  host.Until([] { return false; }, 0.5);
  const ENetAddress to = Address(server);
  ENetHost* h = HostOn(from, static_cast<size_t>(clients));
  h->maximumWaitingData = 16 << 20;
  struct Joiner {
    ENetPeer* peer = nullptr;
    bool in = false;
  };
  std::vector<Joiner> joiners(static_cast<size_t>(clients));
  for (Joiner& j : joiners) {
    j.peer = enet_host_connect(h, &to, protocol::kChannelCount, 0);
    j.peer->data = &j;
  }
  uint64_t joins = 0, refusals = 0, bytes = 0;
  ENetEvent ev;
  const double start = Now();
  for (const double end = start + seconds; Now() < end;) {
    while (enet_host_service(h, &ev, 1) > 0) {
      auto* j = static_cast<Joiner*>(ev.peer->data);
      if (ev.type == ENET_EVENT_TYPE_CONNECT) {
        Send(ev.peer, c2s::Hello{protocol::kProtocolVersion, "1.0"});
        Send(ev.peer, c2s::JoinRoom{"Big"});
      }
      if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
        j->peer = enet_host_connect(h, &to, protocol::kChannelCount, 0);
        j->peer->data = j;
      }
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        bytes += ev.packet->dataLength;
        for (const auto& m : Messages(ev.packet)) {
          if (std::holds_alternative<s2c::RoomEntered>(m)) {
            ++joins;
            // Everything before it in the stream has come; the replay follows it, so leave
            // once the next packet is in: the server has sent it all by then.
            Send(ev.peer, c2s::LeaveRoom{});
          }
          if (std::holds_alternative<s2c::LeftRoom>(m)) Send(ev.peer, c2s::JoinRoom{"Big"});
          if (std::holds_alternative<s2c::JoinFailed>(m)) {
            ++refusals;
            Send(ev.peer, c2s::JoinRoom{"Big"});
          }
        }
        enet_packet_destroy(ev.packet);
      }
      if (Now() >= end) break;
    }
    host.Service();
  }
  const double took = Now() - start;
  enet_host_destroy(h);
  Print("replays", {{"clients", static_cast<double>(clients)}, {"joins_per_s", joins / took},
                    {"refused_per_s", refusals / took}, {"mb_per_s_to_joiners", bytes / took / 1e6},
                    {"host_still_in", host.rc->InRoom() ? 1.0 : 0.0}});
}

// ---- 5 and 6. reward tokens -----------------------------------------------------------------

std::string Token(const reward::RewardSigner& signer, const std::string& id) {
  const int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return signer.Sign({id, "video-unit", "hostile", 1, "game", now});
}

// spend: three tokens each open a room (kept in tokens.txt beside the secret); replay: the
// same three again, at each server given; refused: a token shown with a create refused for a
// name in use, then with a fresh name.
void Tokens(const std::string& secretFile, const std::vector<HostPort>& servers, const std::string& phase) {
  std::string secret;
  std::ifstream(secretFile) >> secret;
  const auto signer = reward::RewardSigner::FromSecret(secret);
  if (!signer) return Print("tokens", {{"error_secret", 1}});
  const std::string kept = secretFile + ".tokens";
  // Creates a room with a token; 1 when made, 0 when refused.
  const auto create = [&](const HostPort& at, const std::string& token, const std::string& room, Player* with = nullptr) {
    std::unique_ptr<Player> own;
    if (!with) {
      own = std::make_unique<Player>(at, "t");
      if (!own->Connect()) return -1;
      with = own.get();
    }
    const int made = with->Count<event::RoomCreated>();
    const int failed = with->Count<event::JoinRoomFailed>() + with->Count<event::ServerError>();
    with->rc->SendRewardToken(token);
    with->rc->CreateRoom(room, {});
    with->Until([&] {
      return with->Count<event::RoomCreated>() > made ||
             with->Count<event::JoinRoomFailed>() + with->Count<event::ServerError>() > failed;
    }, 5);
    const bool in = with->Count<event::RoomCreated>() > made;
    if (in) {
      with->rc->LeaveRoom();
      with->Until([&] { return !with->rc->InRoom() && with->rc->IsConnected(); }, 5);
    }
    return in ? 1 : 0;
  };
  if (phase == "spend") {
    std::ofstream out(kept);
    int made = 0;
    for (int i = 0; i < 3; ++i) {
      const std::string t = Token(*signer, "spent" + std::to_string(i) + "-" + std::to_string(Now()));
      out << t << "\n";
      made += create(servers.front(), t, "Paid" + std::to_string(i)) == 1;
    }
    return Print("tokens-spend", {{"made", static_cast<double>(made)}});
  }
  if (phase == "replay") {
    std::vector<std::string> tokens;
    std::ifstream in(kept);
    for (std::string t; std::getline(in, t);)
      if (!t.empty()) tokens.push_back(t);
    int accepted = 0, asked = 0;
    for (size_t s = 0; s < servers.size(); ++s)
      for (size_t i = 0; i < tokens.size(); ++i, ++asked)
        accepted += create(servers[s], tokens[i], "Again" + std::to_string(s) + "x" + std::to_string(i)) == 1;
    return Print("tokens-replay", {{"asked", static_cast<double>(asked)}, {"accepted", static_cast<double>(accepted)}});
  }
  // refused: the room name is in use, then the same token for a fresh one.
  Player owner(servers.front(), "owner");
  owner.Connect();
  create(servers.front(), Token(*signer, "owner-" + std::to_string(Now())), "Taken", &owner);
  owner.rc->SendRewardToken(Token(*signer, "owner2-" + std::to_string(Now())));
  owner.rc->CreateRoom("Taken", {});
  owner.Until([&] { return owner.rc->InRoom(); }, 5);
  Player p(servers.front(), "p");
  p.Connect();
  const std::string t = Token(*signer, "refused-" + std::to_string(Now()));
  const int first = create(servers.front(), t, "Taken", &p);
  const int second = create(servers.front(), t, "FreshName", &p);
  Print("tokens-refused", {{"taken_name_made", static_cast<double>(first)}, {"then_fresh_name_made", static_cast<double>(second)}});
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"rumble-hostile: attacks on a room server of one's own, on loopback, each bounded in time"};
  app.require_subcommand(1);
  std::string serverText = "127.0.0.1:7777";
  double seconds = 10;
  const auto common = [&](CLI::App* sub) {
    sub->add_option("--server", serverText, "the room server's front door HOST:PORT")->capture_default_str();
    sub->add_option("--seconds", seconds, "how long the attack runs")->capture_default_str()->check(CLI::Range(0.1, 600.0));
  };
  int hosts = 1000, addresses = 125, tries = 10, clients = 16, perAddress = 8, honest = 16;
  double delayMs = 20, rate = 700, wait = 10;
  size_t bytes = 3900, history = 256 * 1024;
  std::string base = "127.0.1.1", from = "127.0.0.1", memberText, secret, phase = "spend";
  std::vector<std::string> serverList;
  auto* idle = app.add_subcommand("idle", "handshakes that never say hello");
  common(idle);
  idle->add_option("--hosts", hosts)->capture_default_str()->check(CLI::Range(1, 4000));
  idle->add_option("--addresses", addresses)->capture_default_str()->check(CLI::Range(1, 2000));
  idle->add_option("--from", base, "first source address")->capture_default_str();
  auto* late = app.add_subcommand("late-hello", "connections that say hello a while after the connect");
  common(late);
  late->add_option("--delay-ms", delayMs)->capture_default_str();
  late->add_option("--tries", tries)->capture_default_str()->check(CLI::Range(1, 1000));
  late->add_option("--from", from)->capture_default_str();
  auto* forge = app.add_subcommand("forge", "forged connects that never finish the handshake");
  common(forge);
  forge->add_option("--rate", rate, "connects per second")->capture_default_str()->check(CLI::Range(1.0, 1e6));
  forge->add_option("--addresses", addresses)->capture_default_str()->check(CLI::Range(1, 2000));
  forge->add_option("--from", base, "first source address")->capture_default_str();
  auto* probe = app.add_subcommand("probe", "a player's connects, one after another");
  common(probe);
  probe->add_option("--tries", tries)->capture_default_str()->check(CLI::Range(1, 1000));
  probe->add_option("--wait", wait, "seconds each may take")->capture_default_str();
  auto* squat = app.add_subcommand("squat", "one connection asking again and again for a seat on another shard");
  common(squat);
  squat->add_option("--tries", tries)->capture_default_str()->check(CLI::Range(1, 1000));
  squat->add_option("--from", base, "the attacker's address")->capture_default_str();
  auto* redirects = app.add_subcommand("redirects", "creates whose redirects are never followed");
  common(redirects);
  redirects->add_option("--addresses", addresses)->capture_default_str()->check(CLI::Range(1, 250));
  redirects->add_option("--per-address", perAddress, "connections from each")->capture_default_str()->check(CLI::Range(1, 64));
  redirects->add_option("--from", base, "first source address")->capture_default_str();
  redirects->add_option("--honest", honest, "honest rooms created after")->capture_default_str()->check(CLI::Range(0, 64));
  auto* calls = app.add_subcommand("calls", "large calls into a room with a member on a long round trip");
  common(calls);
  calls->add_option("--member-server", memberText, "where the member connects (a rumble-netem in front of the server)")->required();
  calls->add_option("--rate", rate, "calls per second")->capture_default_str();
  calls->add_option("--bytes", bytes, "bytes of each call's argument")->capture_default_str();
  auto* replays = app.add_subcommand("replays", "joins that take a big room's history and leave, again and again");
  common(replays);
  replays->add_option("--clients", clients)->capture_default_str()->check(CLI::Range(1, 256));
  replays->add_option("--history", history, "bytes of buffered calls in the room")->capture_default_str();
  replays->add_option("--from", from)->capture_default_str();
  auto* tokens = app.add_subcommand("tokens", "reward tokens spent, shown again, or shown with a refused create");
  tokens->add_option("--secret", secret, "file with the reward signer's secret")->required();
  tokens->add_option("--server", serverList, "front doors HOST:PORT")->required();
  tokens->add_option("--phase", phase)->check(CLI::IsMember({"spend", "replay", "refused"}))->capture_default_str();
  auto* key = app.add_subcommand("reward-key", "writes a new reward signer's secret and its public key");
  key->add_option("--secret", secret, "file for the secret")->required();
  CLI11_PARSE(app, argc, argv);

  spdlog::set_level(spdlog::level::warn);
  if (key->parsed()) {
    const std::string s = reward::RewardSigner::NewSecret();
    std::ofstream(secret) << s << "\n";
    std::ofstream(secret + ".pub") << reward::RewardSigner::FromSecret(s)->PublicKey() << "\n";
    return 0;
  }
  if (!protocol::AcquireEnet()) return 1;
  const auto server = ParseHostPort(serverText);
  if (!server && !tokens->parsed()) {
    std::fprintf(stderr, "bad --server %s\n", serverText.c_str());
    return 2;
  }
  if (idle->parsed()) Idle(*server, hosts, addresses, base, seconds);
  if (late->parsed()) LateHello(*server, delayMs, tries, from);
  if (forge->parsed()) Forge(*server, rate, addresses, base, seconds);
  if (probe->parsed()) Probe(*server, tries, wait);
  if (squat->parsed()) Squat(*server, tries, base);
  if (redirects->parsed()) Redirects(*server, addresses, perAddress, base, seconds, honest);
  if (calls->parsed()) {
    const auto member = ParseHostPort(memberText);
    if (!member) return 2;
    Calls(*server, *member, seconds, rate, bytes);
  }
  if (replays->parsed()) Replays(*server, clients, seconds, history, from);
  if (tokens->parsed()) {
    std::vector<HostPort> list;
    for (const auto& s : serverList)
      if (auto hp = ParseHostPort(s)) list.push_back(*hp);
    if (list.empty()) return 2;
    Tokens(secret, list, phase);
  }
  protocol::ReleaseEnet();
  return 0;
}
