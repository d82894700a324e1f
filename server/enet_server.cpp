#include "server/enet_server.h"

#include <enet/enet.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <mutex>

namespace rumble::server {
namespace {

std::mutex gEnetInitMutex;
int gEnetUsers = 0;

bool AcquireEnet() {
  std::lock_guard lock(gEnetInitMutex);
  if (gEnetUsers == 0 && enet_initialize() != 0) return false;
  ++gEnetUsers;
  return true;
}

void ReleaseEnet() {
  std::lock_guard lock(gEnetInitMutex);
  if (--gEnetUsers == 0) enet_deinitialize();
}

PeerId IdOf(const ENetPeer* peer) { return static_cast<PeerId>(reinterpret_cast<uintptr_t>(peer->data)); }

}  // namespace

EnetServer::EnetServer(const EnetServerOptions& options) : options_(options), core_(options.room, *this) {}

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
  host_ = enet_host_create(&address, options_.maxPeers, protocol::kChannelCount, 0, 0);
  if (!host_) {
    spdlog::error("room server: cannot bind {}:{}", options_.bindAddress, options_.port);
    ReleaseEnet();
    return false;
  }
  // ENet's defaults accept 32 MiB packets from anyone; ours are sized for the protocol.
  host_->maximumPacketSize = options_.maxPacketBytes;
  host_->maximumWaitingData = options_.maxWaitingBytes;
  host_->duplicatePeers = options_.maxPeersPerAddress;
  ENetAddress bound{};
  enet_socket_get_address(host_->socket, &bound);
  port_ = bound.port;
  return true;
}

void EnetServer::Stop() {
  if (!host_) return;
  for (auto& [id, peer] : peers_) enet_peer_disconnect_now(peer, 0);
  peers_.clear();
  enet_host_flush(host_);
  enet_host_destroy(host_);
  host_ = nullptr;
  ReleaseEnet();
}

void EnetServer::Service(uint32_t waitMs) {
  ENetEvent ev;
  size_t handled = 0;
  // Take everything waiting before sending anything: check_events dispatches what ENet has
  // already read, service(0) reads more from the socket. Under load a round grows, so more
  // messages share each client's datagram and the cost per message falls.
  auto takeAll = [&] {
    while (handled < options_.maxEventsPerFlush) {
      int r = enet_host_check_events(host_, &ev);
      if (r <= 0) r = enet_host_service(host_, &ev, 0);
      if (r < 0) spdlog::error("room server: ENet service failed");
      if (r <= 0) return;
      Handle(ev);
      ++handled;
    }
  };
  int r = enet_host_service(host_, &ev, waitMs);
  if (r < 0) spdlog::error("room server: ENet service failed");
  if (r > 0) {
    Handle(ev);
    ++handled;
    takeAll();
  }
  if (options_.minRoundMicros > 0 && handled > 0) {
    const double wait = lastRound_ + options_.minRoundMicros * 1e-6 - Now();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    takeAll();
  }
  lastRound_ = Now();
  core_.Flush(lastRound_);
  enet_host_flush(host_);
}

void EnetServer::Handle(const ENetEvent& ev) {
  const double now = Now();
  switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT: {
      const PeerId id = nextId_++;
      ev.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
      if (!core_.OnConnect(id, now)) {
        spdlog::warn("room server: too many pending connections, refusing one");
        enet_peer_disconnect_now(ev.peer, 0);
        break;
      }
      enet_peer_timeout(ev.peer, options_.timeoutLimit, options_.timeoutMinimumMs, options_.timeoutMaximumMs);
      // ENet's throttle drops unreliable packets at random whenever round trips vary; state
      // sync is already cheap and sequenced, so keep the throttle wide open.
      enet_peer_throttle_configure(ev.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
      peers_.emplace(id, ev.peer);
      break;
    }
    case ENET_EVENT_TYPE_RECEIVE: {
      const auto channel = ev.channelID == static_cast<uint8_t>(protocol::Channel::Sync) ? protocol::Channel::Sync
                                                                                        : protocol::Channel::Reliable;
      if (peers_.count(IdOf(ev.peer)))
        core_.OnReceive(IdOf(ev.peer), channel, {ev.packet->data, ev.packet->dataLength}, now);
      enet_packet_destroy(ev.packet);
      break;
    }
    case ENET_EVENT_TYPE_DISCONNECT: {
      const PeerId id = IdOf(ev.peer);
      if (peers_.erase(id)) core_.OnDisconnect(id);
      ev.peer->data = nullptr;
      break;
    }
    case ENET_EVENT_TYPE_NONE: break;
  }
}

void EnetServer::Send(PeerId peer, protocol::Channel channel, std::span<const uint8_t> packet) {
  auto it = peers_.find(peer);
  if (it == peers_.end()) return;
  const bool reliable = channel == protocol::Channel::Reliable;
  ENetPacket* p = enet_packet_create(packet.data(), packet.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (enet_peer_send(it->second, static_cast<uint8_t>(channel), p) != 0) enet_packet_destroy(p);
}

void EnetServer::Close(PeerId peer) {
  auto it = peers_.find(peer);
  if (it == peers_.end()) return;
  spdlog::warn("room server: closing connection {} for breaking the rules", peer);
  enet_peer_disconnect_later(it->second, 0);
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
