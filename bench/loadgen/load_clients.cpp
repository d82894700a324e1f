#include "bench/loadgen/load_clients.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <span>
#include <thread>
#include <chrono>
#include <algorithm>

#include "protocol/messages.h"

namespace rumble::loadgen {
namespace {

using namespace rumble::protocol;

void SendMsg(ENetPeer* peer, const ClientMessage& msg, Channel ch = Channel::Reliable) {
  std::vector<uint8_t> bytes;
  Encode(msg, bytes);
  ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ch == Channel::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (enet_peer_send(peer, static_cast<uint8_t>(ch), p) != 0) enet_packet_destroy(p);
}

void SendRaw(ENetPeer* peer, const void* data, size_t size, Channel ch) {
  ENetPacket* p = enet_packet_create(data, size, ch == Channel::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (enet_peer_send(peer, static_cast<uint8_t>(ch), p) != 0) enet_packet_destroy(p);
}

int64_t StampOf(std::span<const uint8_t> b) {
  int64_t t = 0;
  if (b.size() >= 8) std::memcpy(&t, b.data(), 8);
  return t;
}

// How often a client thread looks at its socket: also the finest grain of the latencies it measures.
constexpr int64_t kTickNs = 200'000;

void SleepUntilNs(int64_t at) {
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(at)));
}

std::string RoomName(int room) { return "lg-" + std::to_string(room); }

// One thread's clients: their steps, driven by the host's events, and their traffic.
class ClientThread {
 public:
  ClientThread(const ClientThreadOptions& options, LoadControl& control, std::vector<LoadClient>& clients, Tally& tally)
      : options_(options), control_(control), clients_(clients), tally_(tally), rng_(options.seed) {}

  void Run() {
    // A redirected client leaves its slot as it takes another; a few spare slots cover the overlap.
    host_ = enet_host_create(nullptr, std::min<size_t>(clients_.size() + 64, ENET_PROTOCOL_MAXIMUM_PEER_ID),
                             kChannelCount, 0, 0);
    if (!host_) {
      std::fprintf(stderr, "rumble-loadgen: cannot open a socket\n");
      tally_.failed = static_cast<int>(clients_.size());
      return;
    }
    // A thousand clients' datagrams arrive in bursts: room for them while a pass runs long.
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, 4 << 20);
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, 4 << 20);
    for (const ServerAddress& s : options_.servers) {
      ENetAddress address{};
      enet_address_set_host(&address, s.host.c_str());
      address.port = s.port;
      addresses_.push_back(address);
    }
    int64_t tick = NowNs();
    while (!control_.stop.load()) {
      ConnectWave();
      const int64_t now = NowNs();
      if (control_.sending.load(std::memory_order_relaxed)) SendTraffic(now);
      RetryJoins(now);
      // No flush of its own: the service call sends what is queued before it reads, and each
      // of ENet's walks over a thousand peers costs this thread more than its sends do.
      ENetEvent ev;
      int r = enet_host_service(host_, &ev, 0);
      while (r > 0) {
        Handle(ev);
        r = enet_host_check_events(host_, &ev);
      }
      // Sleep on a timer, not on the socket: on loopback, waking a thread asleep on its
      // socket is kernel work done inside the sender's system call, so every datagram the
      // server sent would be charged the wake-up of a phone that is in truth far away.
      tick = std::max(tick + kTickNs, NowNs() - kTickNs);
      SleepUntilNs(tick);
    }
    for (LoadClient& c : clients_)
      if (c.peer) enet_peer_disconnect_now(c.peer, 0);
    enet_host_flush(host_);
    enet_host_destroy(host_);
  }

 private:
  // Connect in small waves so that the server's pending-handshake cap is never hit.
  void ConnectWave() {
    int connecting = 0;
    for (LoadClient& c : clients_)
      connecting += (c.phase == LoadClient::Phase::Connecting || c.phase == LoadClient::Phase::Hello);
    for (LoadClient& c : clients_) {
      if (connecting >= options_.pendingMax) break;
      if (c.phase != LoadClient::Phase::Idle) continue;
      c.peer = enet_host_connect(host_, &addresses_[static_cast<size_t>(c.server)], kChannelCount, 0);
      if (!c.peer) break;
      c.at = options_.servers[static_cast<size_t>(c.server)].host + ":" +
             std::to_string(options_.servers[static_cast<size_t>(c.server)].port);
      c.peer->data = &c;
      c.phase = LoadClient::Phase::Connecting;
      ++connecting;
    }
  }

  void SendTraffic(int64_t now) {
    if (!started_) {
      started_ = true;
      // By default every client keeps its own phase, as independent devices do;
      // --aligned ticks all clients of a thread together (bursts of one datagram each).
      std::uniform_int_distribution<int64_t> syncPhase(0, kSyncPeriodNs - 1), rpcPhase(0, kRpcPeriodNs - 1);
      for (LoadClient& c : clients_) {
        c.nextSync = now + (options_.spread ? syncPhase(rng_) : 0);
        c.nextRpc = now + (options_.spread ? rpcPhase(rng_) : 0);
      }
    }
    uint8_t payload[kSyncPayload] = {};
    for (LoadClient& c : clients_) {
      if (c.phase != LoadClient::Phase::InRoom || c.view == 0) continue;
      if (now >= c.nextSync) {
        c.nextSync += kSyncPeriodNs;
        const int64_t t = NowNs();
        std::memcpy(payload, &t, 8);
        std::memcpy(payload + 8, &c.actor, 4);
        if (options_.bare)
          SendRaw(c.peer, payload, kSyncPayload, Channel::Sync);
        else
          SendMsg(c.peer, c2s::Sync{c.view, Bytes(payload, payload + kSyncPayload)}, Channel::Sync);
        tally_.Sent(control_.window, t, kClientsPerRoom - 1);
      }
      if (now >= c.nextRpc) {
        c.nextRpc += kRpcPeriodNs;
        const int64_t t = NowNs();
        Bytes stamp(8);
        std::memcpy(stamp.data(), &t, 8);
        if (options_.bare)
          SendRaw(c.peer, stamp.data(), stamp.size(), Channel::Reliable);
        else
          SendMsg(c.peer, c2s::Rpc{c.view, "LoadPing", RpcTarget::All(), {stamp}});
        tally_.Sent(control_.window, t, kClientsPerRoom - 1);
      }
    }
  }

  void RetryJoins(int64_t now) {
    for (LoadClient& c : clients_) {
      if (c.phase == LoadClient::Phase::Lobby && c.slot != 0 && c.retryJoinAt <= now) {
        SendMsg(c.peer, c2s::JoinRoom{RoomName(c.room)});
        c.phase = LoadClient::Phase::Entering;
      }
    }
  }

  void MarkReady() {
    ++tally_.ready;
    control_.ready.fetch_add(1);
  }

  void Handle(ENetEvent& ev) {
    LoadClient* c = ev.peer ? static_cast<LoadClient*>(ev.peer->data) : nullptr;
    if (ev.type == ENET_EVENT_TYPE_CONNECT && c) {
      enet_peer_throttle_configure(c->peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
      if (options_.bare) {
        // The relay's whole handshake: the room this client belongs to.
        SendRaw(c->peer, &c->room, sizeof c->room, Channel::Reliable);
        c->phase = LoadClient::Phase::InRoom;
        c->view = 1;
        MarkReady();
      } else {
        c->step = "connected, said hello";
        c->phase = LoadClient::Phase::Hello;
        SendMsg(c->peer, c2s::Hello{kProtocolVersion, options_.app});
      }
    } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT && c) {
      c->step = "lost its connection";
      std::fprintf(stderr, "rumble-loadgen: a client of room %d lost its connection\n", c->room);
      ++tally_.failed;
      c->phase = LoadClient::Phase::Idle;
      c->peer = nullptr;
    } else if (ev.type == ENET_EVENT_TYPE_RECEIVE && c && options_.bare) {
      const int64_t at = NowNs();
      const int64_t sent = StampOf({ev.packet->data, ev.packet->dataLength});
      enet_packet_destroy(ev.packet);
      tally_.Received(control_.window, sent, at);
    } else if (ev.type == ENET_EVENT_TYPE_RECEIVE && c) {
      const int64_t at = NowNs();
      auto msgs = DecodeServerPacket({ev.packet->data, ev.packet->dataLength});
      enet_packet_destroy(ev.packet);
      if (!msgs) {
        std::fprintf(stderr, "rumble-loadgen: malformed packet from the server\n");
        msgs.emplace();
      }
      if (c->shard) {
        ++c->shard->packets;
        c->shard->messages += msgs->size();
      }
      for (ServerMessage& m : *msgs) OnMessage(*c, m, at);
    }
  }

  // The room protocol's steps, and the deliveries counted.
  void OnMessage(LoadClient& c, ServerMessage& m, int64_t at) {
    if (auto* s = std::get_if<s2c::Sync>(&m)) {
      tally_.Received(control_.window, StampOf(s->data), at, c.shard);
    } else if (auto* rpc = std::get_if<s2c::Rpc>(&m)) {
      if (!rpc->args.empty())
        if (auto* b = std::get_if<Bytes>(&rpc->args[0])) tally_.Received(control_.window, StampOf(*b), at, c.shard);
    } else if (auto* redirect = std::get_if<s2c::Redirect>(&m)) {
      c.step = "redirected to " + redirect->host + ":" + std::to_string(redirect->port);
      Follow(c, *redirect);
    } else if (std::holds_alternative<s2c::Welcome>(m) && !c.ticket.empty()) {
      // On the room's shard: claim the seat the redirect holds.
      SendMsg(c.peer, c2s::ClaimSeat{std::move(c.ticket)});
      c.ticket.clear();
      c.step = "claimed its seat";
      c.phase = LoadClient::Phase::Entering;
    } else if (std::holds_alternative<s2c::Welcome>(m)) {
      c.phase = LoadClient::Phase::Lobby;
      if (c.slot == 0) {
        SendMsg(c.peer, c2s::CreateRoom{RoomName(c.room), kClientsPerRoom, false, true});
        c.phase = LoadClient::Phase::Entering;
      } else {
        c.retryJoinAt = NowNs() + kJoinRetryNs;
      }
    } else if (auto* entered = std::get_if<s2c::RoomEntered>(&m)) {
      c.phase = LoadClient::Phase::InRoom;
      c.shard = &tally_.shards[c.at];
      ++c.shard->clients;
      c.actor = entered->localActor;
      c.step = "entered as actor " + std::to_string(c.actor);
      if (entered->created) {
        // The master creates one object per seat and hands them out as members arrive.
        for (int i = 1; i <= kClientsPerRoom; ++i)
          SendMsg(c.peer, c2s::Instantiate{c.actor * kViewIdsPerActor + i, "LoadBot", {}, {}, 0});
        c.view = c.actor * kViewIdsPerActor + 1;
        MarkReady();
      }
    } else if (auto* joined = std::get_if<s2c::MemberJoined>(&m)) {
      if (c.slot == 0 && joined->member.actor <= kClientsPerRoom)
        SendMsg(c.peer, c2s::TransferOwnership{c.actor * kViewIdsPerActor + joined->member.actor, joined->member.actor});
    } else if (auto* owner = std::get_if<s2c::OwnershipChanged>(&m)) {
      if (owner->owner == c.actor && c.view == 0) {
        c.step = "was handed its object";
        c.view = owner->viewId;
        MarkReady();
      }
    } else if (auto* failed = std::get_if<s2c::JoinFailed>(&m)) {
      c.step = "was refused: " + failed->message;
      OnRefused(c);
    } else if (auto* err = std::get_if<s2c::Error>(&m)) {
      c.step = "got error " + std::to_string(err->code) + ": " + err->message;
      std::fprintf(stderr, "rumble-loadgen: server error %u: %s\n", err->code, err->message.c_str());
    }
  }

  void OnRefused(LoadClient& c) {
    if (c.slot == 0) {
      // The creator's seat was not claimed in time (a busy machine): create the room again.
      SendMsg(c.peer, c2s::CreateRoom{RoomName(c.room), kClientsPerRoom, false, true});
      c.phase = LoadClient::Phase::Entering;
    } else {
      // The room is not there yet: try again shortly.
      c.phase = LoadClient::Phase::Lobby;
      c.retryJoinAt = NowNs() + kJoinRetryNs;
    }
  }

  // Over to the shard that holds the room: a new connection there, the old one closed.
  void Follow(LoadClient& c, s2c::Redirect& redirect) {
    ++tally_.redirects;
    ENetAddress address{};
    if (enet_address_set_host(&address, redirect.host.c_str()) != 0) {
      std::fprintf(stderr, "rumble-loadgen: cannot resolve the shard %s\n", redirect.host.c_str());
      return;
    }
    address.port = redirect.port;
    c.peer->data = nullptr;
    enet_peer_disconnect_now(c.peer, 0);
    c.peer = enet_host_connect(host_, &address, kChannelCount, 0);
    if (!c.peer) {
      std::fprintf(stderr, "rumble-loadgen: no slot left to follow a redirect\n");
      ++tally_.failed;
      c.phase = LoadClient::Phase::Idle;
      return;
    }
    c.peer->data = &c;
    c.ticket = std::move(redirect.ticket);
    c.at = redirect.host + ":" + std::to_string(redirect.port);
    c.phase = LoadClient::Phase::Connecting;
  }

  const ClientThreadOptions& options_;
  LoadControl& control_;
  std::vector<LoadClient>& clients_;
  Tally& tally_;
  std::mt19937 rng_;
  ENetHost* host_ = nullptr;
  std::vector<ENetAddress> addresses_;
  bool started_ = false;
};

}  // namespace

void RunClientThread(const ClientThreadOptions& options, LoadControl& control, std::vector<LoadClient>& clients,
                     Tally& tally) {
  ClientThread(options, control, clients, tally).Run();
}

}  // namespace rumble::loadgen
