#include "server/enet_server.h"

#include <enet/enet.h>
#include <spdlog/spdlog.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

#include <enet/protocol.h>

#include "protocol/connect_cookie.h"
#include "protocol/enet_library.h"

namespace rumble::server {
namespace {

using protocol::AcquireEnet;
using protocol::ReleaseEnet;

// ENet walks every peer slot of its host, in use or not, several times a service call. The
// host is made with all the slots it may need, but ENet is shown only a window of them
// (ENetHost::peerCount): widened when a connect finds no free slot inside it, narrowed when
// the slots in use have long left its upper part. A quiet shard then walks few slots.
constexpr size_t kMinPeerWindow = 64;

// A peer id names ENet's peer slot in its low bits and a serial above them, so the slot is
// found without a lookup and an id of a connection that is gone never matches its successor.
constexpr int kSlotBits = 12;  // ENet's hosts have at most 4,095 peers
static_assert((size_t{1} << kSlotBits) > ENET_PROTOCOL_MAXIMUM_PEER_ID);

PeerId IdOf(const ENetPeer* peer) { return static_cast<PeerId>(reinterpret_cast<uintptr_t>(peer->data)); }

// The server whose host is being serviced on this thread: ENet's intercept hook has no
// pointer of its own.
thread_local EnetServer* servicing = nullptr;

}  // namespace

EnetServer::EnetServer(const EnetServerOptions& options, RoomRouter* router)
    : options_(options), core_(options.room, *this, router), pacer_(options.pacing) {}

EnetServer::~EnetServer() { Stop(); }

double EnetServer::Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool EnetServer::Start() {
  if (!AcquireEnet()) {
    spdlog::error("room server: ENet could not be initialised");
    return false;
  }
  ENetAddress address{};
  if (enet_address_set_host_ip(&address, options_.bindAddress.c_str()) != 0) {
    spdlog::error("room server: bad bind address '{}'", options_.bindAddress);
    ReleaseEnet();
    return false;
  }
  address.port = options_.port;
  errno = 0;
  host_ = enet_host_create(&address, options_.maxPeers, protocol::kChannelCount, 0, 0);
  const int bindError = errno;  // ENet keeps the socket's error to itself; bind's is what a user needs
  backlog_ = std::make_unique<size_t[]>(options_.maxPeers);
  halfOpenSince_ = std::make_unique<double[]>(options_.maxPeers);
  if (!host_) {
    spdlog::error("room server: cannot bind {}:{}{}", options_.bindAddress, options_.port,
                  bindError != 0 ? std::string(" (") + std::strerror(bindError) + ")" : std::string());
    ReleaseEnet();
    return false;
  }
  // ENet's defaults accept 32 MiB packets from anyone; ours are sized for the protocol.
  host_->maximumPacketSize = options_.maxPacketBytes;
  host_->maximumWaitingData = options_.maxWaitingBytes;
  host_->duplicatePeers = options_.maxPeersPerAddress;
  host_->intercept = &EnetServer::Intercept;
  host_->peerCount = std::min(options_.maxPeers, kMinPeerWindow);
  // A round that runs long must not lose what arrives meanwhile (the kernel caps the size).
  if (options_.socketBufferBytes > 0) {
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, static_cast<int>(options_.socketBufferBytes));
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, static_cast<int>(options_.socketBufferBytes));
    // The kernel grants at most net.core.rmem_max (and reports twice what it grants).
    int granted = 0;
    socklen_t size = sizeof granted;
    if (getsockopt(host_->socket, SOL_SOCKET, SO_RCVBUF, &granted, &size) == 0 &&
        static_cast<size_t>(granted) / 2 < options_.socketBufferBytes)
      spdlog::warn("room server: receive buffer is {} bytes, not {}: raise net.core.rmem_max for heavy load",
                   granted / 2, options_.socketBufferBytes);
  }
  batch_ = std::make_unique<DatagramBatch>(host_->socket);
  ENetAddress bound{};
  enet_socket_get_address(host_->socket, &bound);
  port_ = bound.port;
  return true;
}

void EnetServer::Stop() {
  if (!host_) return;
  host_->peerCount = options_.maxPeers;  // ENet resets and frees every slot it was made with
  for (size_t i = 0; i < host_->peerCount; ++i)
    if (host_->peers[i].data) enet_peer_disconnect_now(&host_->peers[i], 0);
  enet_host_flush(host_);
  enet_host_destroy(host_);
  host_ = nullptr;
  batch_.reset();
  ReleaseEnet();
}

bool EnetServer::Readable(uint32_t waitMs) {
  if (batch_ && batch_->HasReceived()) return true;
  if (waitMs == 0 && batch_ && batch_->Drained()) return false;  // asked within the round
  enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
  if (enet_socket_wait(host_->socket, &condition, waitMs) != 0) return false;
  return (condition & ENET_SOCKET_WAIT_RECEIVE) != 0;
}

void EnetServer::WaitForWork(uint32_t waitMs) {
  // Wait on the socket itself: ENet's own wait goes through a service call, and every
  // service call walks the host's peers. A door's browsers wake the shard as datagrams do.
  if (!door_ || door_->WakeFd() < 0) {
    Readable(waitMs);
    return;
  }
  if (batch_ && batch_->HasReceived()) return;
  pollfd ready[2] = {{host_->socket, POLLIN, 0}, {door_->WakeFd(), POLLIN, 0}};
  poll(ready, 2, static_cast<int>(waitMs));
}

void EnetServer::Service(uint32_t waitMs) {
  // Let datagrams gather in the socket: one round then serves many of them, and more
  // messages share each client's datagram. The pause comes before the wait on the socket,
  // so a busy shard sleeps once a round and a quiet one wakes once per datagram that ends
  // its wait. It counts from the start of the last round: datagrams gather while a round
  // works too, so a long round leaves less to wait, and a busy shard's rounds start once a
  // pause apart rather than a pause and a round.
  if (const double pause = pacer_.PauseSeconds(); pause > 0) {
    const double wait = roundStart_ + pause - Now();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  }
  WaitForWork(waitMs);
  roundStart_ = Now();
  // Whatever ENet sends during the round (acknowledgements while reading, then the flush)
  // leaves in a few system calls when the round ends.
  DatagramBatch::Scope gather(*batch_);
  servicing = this;
  // Take everything waiting before sending anything. A service call reads up to 256
  // datagrams with two walks; check_events then hands out what it has read without any.
  ENetEvent ev;
  size_t handled = 0;
  do {
    int r = enet_host_service(host_, &ev, 0);
    while (r > 0) {
      Handle(ev);
      ++handled;
      r = enet_host_check_events(host_, &ev);
    }
    if (r < 0) {
      spdlog::error("room server: ENet service failed");
      break;
    }
  } while (handled < options_.maxEventsPerFlush && Now() - roundStart_ < options_.maxRoundMillis * 1e-3 &&
           Readable(0));
  servicing = nullptr;
  lastRound_ = Now();
  pacer_.RoundEnded(lastRound_, batch_->DatagramsIn() - datagramsSeen_);
  datagramsSeen_ = batch_->DatagramsIn();
  if (door_) {
    door_->Take(doorEvents_);
    for (DoorEvent& e : doorEvents_) HandleDoor(e, lastRound_);
    doorEvents_.clear();
  }
  core_.Flush(lastRound_);
  LogRefusals(lastRound_);
  DropOverloaded();
  if (lastRound_ - lastSweep_ >= 0.05) SweepHalfOpen(lastRound_);
  enet_host_flush(host_);
  ++rounds_;
}

void EnetServer::LogRefusals(double now) {
  const ServerStats& s = core_.Stats();
  byteRateLog_.Count(now, s.overByteRate - logged_.overByteRate);
  replayLog_.Count(now, s.joinsOverReplay - logged_.joinsOverReplay);
  seatsLog_.Count(now, s.seatsOverShare - logged_.seatsOverShare);
  logged_ = s;
}

void EnetServer::Handle(const ENetEvent& ev) {
  const double now = Now();
  switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT: {
      const PeerId id = (nextSerial_++ << kSlotBits) | static_cast<PeerId>(ev.peer - host_->peers);
      if (!core_.OnConnect(id, now, ENET_NET_TO_HOST_32(ev.peer->address.host))) {
        refusedLog_.Count(now);
        enet_peer_disconnect_now(ev.peer, 0);
        break;
      }
      ev.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
      enet_peer_timeout(ev.peer, options_.timeoutLimit, options_.timeoutMinimumMs, options_.timeoutMaximumMs);
      // ENet's throttle drops unreliable packets at random whenever round trips vary; state
      // sync is already cheap and sequenced, so keep the throttle wide open.
      enet_peer_throttle_configure(ev.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
      break;
    }
    case ENET_EVENT_TYPE_RECEIVE: {
      const auto channel = ev.channelID == static_cast<uint8_t>(protocol::Channel::Sync) ? protocol::Channel::Sync
                                                                                        : protocol::Channel::Reliable;
      if (ev.peer->data)
        core_.OnReceive(IdOf(ev.peer), channel, {ev.packet->data, ev.packet->dataLength}, now);
      enet_packet_destroy(ev.packet);
      break;
    }
    case ENET_EVENT_TYPE_DISCONNECT: {
      // Without our goodbye the link vanished (or timed out): the member's place is kept.
      if (ev.peer->data) core_.OnDisconnect(IdOf(ev.peer), ev.data != protocol::kGoodbyeData);
      ev.peer->data = nullptr;
      break;
    }
    case ENET_EVENT_TYPE_NONE: break;
  }
}

void EnetServer::HandleDoor(DoorEvent& ev, double now) {
  switch (ev.kind) {
    case DoorEvent::Kind::Connected:
      if (!core_.OnConnect(ev.peer, now, ENET_NET_TO_HOST_32(ev.address))) {
        refusedLog_.Count(now);
        door_->Drop(ev.peer);
        return;
      }
      if (ev.address != 0) doorAddresses_[ev.peer] = ev.address;
      return;
    case DoorEvent::Kind::Received: core_.OnReceive(ev.peer, ev.channel, ev.bytes, now); return;
    case DoorEvent::Kind::Disconnected:
      core_.OnDisconnect(ev.peer, ev.dropped);
      doorAddresses_.erase(ev.peer);
      return;
  }
}

ENetPeer* EnetServer::PeerOf(PeerId id) const {
  ENetPeer* peer = &host_->peers[id & ((PeerId{1} << kSlotBits) - 1)];
  return peer->data && IdOf(peer) == id ? peer : nullptr;
}

void EnetServer::PacketFreed(ENetPacket* packet) { *static_cast<size_t*>(packet->userData) -= packet->dataLength; }

size_t EnetServer::PeerWindow() const { return host_ ? host_->peerCount : 0; }

std::optional<uint32_t> EnetServer::PeerAddress(PeerId id) const {
  if (WebSocketDoor::IsDoorPeer(id)) {
    const auto door = doorAddresses_.find(id);
    if (door == doorAddresses_.end()) return std::nullopt;
    return door->second;
  }
  if (!host_) return std::nullopt;
  const ENetPeer* peer = PeerOf(id);
  if (!peer) return std::nullopt;
  return peer->address.host;
}

void EnetServer::Send(PeerId id, protocol::Channel channel, std::span<const uint8_t> packet) {
  if (WebSocketDoor::IsDoorPeer(id)) {
    if (door_) door_->Send(id, channel, packet);
    return;
  }
  ENetPeer* peer = PeerOf(id);
  if (!peer) return;
  size_t& backlog = backlog_[peer - host_->peers];
  if (backlog + packet.size() > options_.maxBacklogBytes) {
    // Nothing more for it: it is cut off when the round ends, outside the room logic.
    if (std::find(overloaded_.begin(), overloaded_.end(), id) == overloaded_.end()) overloaded_.push_back(id);
    return;
  }
  const bool reliable = channel == protocol::Channel::Reliable;
  ENetPacket* p = enet_packet_create(packet.data(), packet.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (!p) return;
  p->userData = &backlog;
  p->freeCallback = &EnetServer::PacketFreed;
  backlog += packet.size();
  if (enet_peer_send(peer, static_cast<uint8_t>(channel), p) != 0) enet_packet_destroy(p);
}

void EnetServer::DropOverloaded() {
  if (overloaded_.empty()) return;
  const double now = Now();
  for (PeerId id : overloaded_) {
    ENetPeer* peer = PeerOf(id);
    if (!peer) continue;
    backlogLog_.Count(now);
    // Cut, not left: a member that fell behind keeps its place for the resume window, and
    // comes back with what it missed rather than what it could not take in.
    core_.OnDisconnect(id, true);
    peer->data = nullptr;
    enet_peer_disconnect_now(peer, 0);  // frees what was queued for it
  }
  overloaded_.clear();
}

void EnetServer::Close(PeerId id) {
  if (WebSocketDoor::IsDoorPeer(id)) {
    closedLog_.Count(Now());
    if (door_) door_->Close(id);
    return;
  }
  ENetPeer* peer = PeerOf(id);
  if (!peer) return;
  closedLog_.Count(Now());  // a line per offender would let offenders fill the log
  enet_peer_disconnect_later(peer, 0);
}

int EnetServer::Intercept(ENetHost* host, ENetEvent*) {
  if (servicing == nullptr || servicing->host_ != host) return 0;
  return servicing->OnDatagram({host->receivedData, host->receivedDataLength}) ? 0 : 1;
}

bool EnetServer::OnDatagram(std::span<const uint8_t> datagram) {
  if (const auto nonce = protocol::ReadCookieQuestion(datagram)) {
    AnswerCookie(*nonce, Now());
    return false;
  }
  if (const auto data = protocol::ConnectData(datagram)) return OnConnectDatagram(*data);
  return true;
}

void EnetServer::AnswerCookie(uint32_t nonce, double now) {
  // Nothing is kept, and the answer is shorter than the question: an address forged into a
  // question is sent less than the forger sent.
  const ENetAddress& to = host_->receivedAddress;
  auto answer = protocol::EncodeCookieAnswer(nonce, cookies_.For(to.host, to.port, now));
  ENetBuffer buffer{answer.data(), answer.size()};
  enet_socket_send(host_->socket, &to, &buffer, 1);
}

bool EnetServer::OnConnectDatagram(uint32_t data) {
  const double now = Now();
  const uint32_t from = host_->receivedAddress.host;  // network order, as ENet keeps it
  size_t halfOpen = 0;
  size_t free = 0;
  // Half-open slots by address and by /24 network: the newcomer's own, and the network and
  // the address in it that hold the most, each with its oldest slot.
  struct Holder {
    uint32_t key = 0;
    size_t count = 0;
    ENetPeer* oldest = nullptr;
  };
  auto older = [&](ENetPeer* a, ENetPeer* b) {
    return !b || halfOpenSince_[a - host_->peers] < halfOpenSince_[b - host_->peers];
  };
  halfOpenBy_.clear();
  for (size_t i = 0; i < host_->peerCount; ++i) {
    ENetPeer* peer = &host_->peers[i];
    free += peer->state == ENET_PEER_STATE_DISCONNECTED;
    if (peer->state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT) continue;
    ++halfOpen;
    if (halfOpenSince_[i] == 0) halfOpenSince_[i] = now;
    halfOpenBy_.push_back(peer);
  }
  if (halfOpen >= options_.halfOpenWithoutCookie &&
      !cookies_.Valid(data, from, host_->receivedAddress.port, now)) {
    cookieLog_.Count(now);
    return false;
  }
  // ENet looks for a free slot only inside the window.
  if (free == 0) host_->peerCount = std::min(options_.maxPeers, host_->peerCount * 2);
  const uint32_t kNetwork = ENET_HOST_TO_NET_32(0xFFFFFF00u);
  auto tally = [&](auto keyOf, std::optional<uint32_t> within) {
    std::vector<Holder> holders;
    for (ENetPeer* peer : halfOpenBy_) {
      if (within && (peer->address.host & kNetwork) != *within) continue;
      const uint32_t key = keyOf(peer->address.host);
      auto h = std::find_if(holders.begin(), holders.end(), [&](const Holder& x) { return x.key == key; });
      if (h == holders.end()) h = holders.insert(holders.end(), Holder{key, 0, nullptr});
      ++h->count;
      if (older(peer, h->oldest)) h->oldest = peer;
    }
    return holders;
  };
  ENetPeer* victim = nullptr;
  if (options_.maxHalfOpenPerAddress > 0) {
    // An address at its share makes way with its own oldest, whatever else is free.
    for (const Holder& h : tally([](uint32_t a) { return a; }, std::nullopt))
      if (h.key == from && h.count >= options_.maxHalfOpenPerAddress) victim = h.oldest;
  }
  if (!victim && halfOpen >= options_.maxHalfOpen && !halfOpenBy_.empty()) {
    auto most = [](const std::vector<Holder>& holders) {
      return *std::max_element(holders.begin(), holders.end(),
                               [](const Holder& a, const Holder& b) { return a.count < b.count; });
    };
    const Holder network = most(tally([&](uint32_t a) { return a & kNetwork; }, std::nullopt));
    victim = most(tally([](uint32_t a) { return a; }, network.key)).oldest;
  }
  if (!victim) return true;
  halfOpenLog_.Count(now);
  // A handshake answered moments ago may already count itself connected, its acknowledgement
  // on the way or waiting in this very read: evicting it would strand a client that believes
  // it is in. The newcomer is turned away instead, and its ENet asks again half a second later.
  if (now - halfOpenSince_[victim - host_->peers] < HalfOpenGraceSeconds()) return false;
  halfOpenSince_[victim - host_->peers] = 0;
  enet_peer_reset(victim);  // silently: nothing is owed to an address that never answered
  return true;
}

void EnetServer::SweepHalfOpen(double now) {
  lastSweep_ = now;
  size_t inUse = 0;  // one past the highest slot in use
  for (size_t i = 0; i < host_->peerCount; ++i) {
    ENetPeer* peer = &host_->peers[i];
    if (peer->state != ENET_PEER_STATE_DISCONNECTED) inUse = i + 1;
    protocol::BoundResendWaits(peer);
    if (peer->state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT) {
      halfOpenSince_[i] = 0;
    } else if (halfOpenSince_[i] == 0) {
      halfOpenSince_[i] = now;
    } else if (now - halfOpenSince_[i] > options_.halfOpenTimeoutMs * 1e-3) {
      halfOpenLog_.Count(now);
      halfOpenSince_[i] = 0;
      enet_peer_reset(peer);
    }
  }
  // Narrowed only well below the window, so that a host near its window's size keeps it.
  if (inUse * 4 <= host_->peerCount)
    host_->peerCount = std::max(std::min(options_.maxPeers, kMinPeerWindow), inUse * 2);
}

void EnetServer::Drop(PeerId id) {
  if (WebSocketDoor::IsDoorPeer(id)) {
    evictedLog_.Count(Now());
    doorAddresses_.erase(id);
    if (door_) door_->Drop(id);
    return;
  }
  ENetPeer* peer = PeerOf(id);
  if (!peer) return;
  evictedLog_.Count(Now());
  peer->data = nullptr;
  enet_peer_disconnect_now(peer, 0);
}

EnetServerOptions BackgroundServer::LocalOptions() {
  EnetServerOptions o;
  o.bindAddress = "127.0.0.1";
  o.port = 0;
  o.maxPeers = 16;
  o.maxPeersPerAddress = 16;
  return o;
}

bool BackgroundServer::Start(EnetServerOptions options) {
  Stop();
  server_ = std::make_unique<EnetServer>(options);
  if (!server_->Start()) {
    server_.reset();
    return false;
  }
  port_ = server_->Port();
  running_ = true;
  thread_ = std::thread([this] {
    while (running_) server_->Service(5);
  });
  return true;
}

void BackgroundServer::Stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

}  // namespace rumble::server
