#include "platform/net/enet_transport.h"

#include <enet/enet.h>

#include <chrono>
#include <mutex>
#include <random>

#include "protocol/connect_cookie.h"
#include "protocol/enet_library.h"

namespace rumble::net {
namespace {

using protocol::AcquireEnet;
using protocol::ReleaseEnet;

double Clock() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

EnetClientTransport::EnetClientTransport(EnetClientOptions options) : options_(options), home_(std::move(options)) {}

bool EnetClientTransport::Retarget(const std::string& host, uint16_t port) {
  if (host.empty()) {
    options_ = home_;
  } else {
    options_.host = host;
    options_.port = port;
  }
  return true;
}

EnetClientTransport::~EnetClientTransport() {
  Disconnect();
  if (enetAcquired_) ReleaseEnet();
}

void EnetClientTransport::Connect() {
  Close();
  failed_ = false;
  if (!enetAcquired_) {
    if (!AcquireEnet()) {
      failed_ = true;
      failure_ = "ENet could not be initialised";
      return;
    }
    enetAcquired_ = true;
  }
  // A reconnection keeps the local port of the first connection when it is still free: the
  // link that comes back is the same one to everything between us and the server.
  if (localPort_ != 0) {
    ENetAddress local{};
    local.host = ENET_HOST_ANY;
    local.port = localPort_;
    host_ = enet_host_create(&local, 1, protocol::kChannelCount, 0, 0);
  }
  if (!host_) host_ = enet_host_create(nullptr, 1, protocol::kChannelCount, 0, 0);
  if (!host_) {
    failed_ = true;
    failure_ = "cannot open a UDP socket";
    return;
  }
  // What the server sends is outside input too.
  host_->maximumPacketSize = protocol::kMaxServerPacketBytes;
  // Data held out of order counts against this cap, the piece that would release it too:
  // it must hold what the server sends while one of its commands comes again (see
  // BoundResendWaits), with room to spare.
  host_->maximumWaitingData = 16 * protocol::kMaxServerPacketBytes;
  ENetAddress address{};
  if (enet_address_set_host(&address, options_.host.c_str()) != 0) {
    failed_ = true;
    failure_ = "cannot resolve the room server '" + options_.host + "'";
    Close();
    return;
  }
  address.port = options_.port;
  serverHost_ = address.host;
  serverPort_ = address.port;
  nonce_ = std::random_device{}();
  askingCookie_ = true;
  firstAsked_ = Clock();
  AskCookie(firstAsked_);
}

void EnetClientTransport::AskCookie(double now) {
  lastAsked_ = now;
  auto question = protocol::EncodeCookieQuestion(nonce_);
  ENetBuffer buffer{question.data(), question.size()};
  ENetAddress to{serverHost_, serverPort_};
  enet_socket_send(host_->socket, &to, &buffer, 1);  // a lost one is asked again
}

bool EnetClientTransport::TakeCookie(double now) {
  // Nothing but the answer is expected before the connect: the socket is read here, not by ENet.
  uint8_t bytes[protocol::kCookieAnswerBytes * 4];
  ENetBuffer buffer{bytes, sizeof bytes};
  ENetAddress from{};
  int length = 0;
  while ((length = enet_socket_receive(host_->socket, &from, &buffer, 1)) > 0) {
    if (from.host != serverHost_ || from.port != serverPort_) continue;
    const auto answer = protocol::ReadCookieAnswer({bytes, static_cast<size_t>(length)});
    if (answer && answer->nonce == nonce_) return Open(answer->cookie);
  }
  if (now - firstAsked_ >= kCookieWaitSeconds) return Open(0);
  if (now - lastAsked_ >= kCookieResendSeconds) AskCookie(now);
  return true;
}

bool EnetClientTransport::Open(uint32_t cookie) {
  askingCookie_ = false;
  ENetAddress to{serverHost_, serverPort_};
  peer_ = enet_host_connect(host_, &to, protocol::kChannelCount, cookie);
  if (!peer_) return false;
  enet_peer_timeout(peer_, options_.timeoutLimit, options_.timeoutMinimumMs, options_.timeoutMaximumMs);
  return true;
}

bool EnetClientTransport::Send(protocol::Channel channel, std::span<const uint8_t> packet) {
  if (!connected_) return false;
  const bool reliable = channel == protocol::Channel::Reliable;
  ENetPacket* p = enet_packet_create(packet.data(), packet.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (enet_peer_send(peer_, static_cast<uint8_t>(channel), p) != 0) {
    enet_packet_destroy(p);
    return false;
  }
  return true;
}

void EnetClientTransport::Service(double, std::vector<TransportEvent>& out) {
  if (failed_) {
    failed_ = false;
    out.push_back({TransportEvent::Kind::Disconnected, protocol::Channel::Reliable, {}, failure_});
    return;
  }
  if (!host_) return;
  if (askingCookie_) {
    if (!TakeCookie(Clock())) {
      Close();
      out.push_back({TransportEvent::Kind::Disconnected, protocol::Channel::Reliable, {}, "cannot start a connection"});
    }
    if (askingCookie_ || !host_) return;
  }
  if (peer_) protocol::BoundResendWaits(peer_);
  ENetEvent ev;
  while (host_ && enet_host_service(host_, &ev, 0) > 0) {
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        connected_ = true;
        // The system picked the port with the first datagram; it is known from here on.
        ENetAddress bound{};
        if (localPort_ == 0 && enet_socket_get_address(host_->socket, &bound) == 0) localPort_ = bound.port;
        // Keep ENet from dropping sync packets at random when round trips vary.
        enet_peer_throttle_configure(peer_, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
        // Queued before ENet acknowledges the server's answer, so both leave in one datagram.
        if (!Greeting().empty()) Send(protocol::Channel::Reliable, Greeting());
        out.push_back({TransportEvent::Kind::Connected, protocol::Channel::Reliable, {}, {}});
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE: {
        TransportEvent e;
        e.kind = TransportEvent::Kind::Received;
        e.channel = ev.channelID == static_cast<uint8_t>(protocol::Channel::Sync) ? protocol::Channel::Sync
                                                                                 : protocol::Channel::Reliable;
        e.bytes.assign(ev.packet->data, ev.packet->data + ev.packet->dataLength);
        enet_packet_destroy(ev.packet);
        out.push_back(std::move(e));
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT:
        out.push_back({TransportEvent::Kind::Disconnected, protocol::Channel::Reliable, {},
                       connected_ ? "the connection to the room server was lost"
                                  : "the room server did not answer"});
        peer_ = nullptr;
        connected_ = false;
        Close();
        break;
      case ENET_EVENT_TYPE_NONE: break;
    }
  }
  if (host_) enet_host_flush(host_);
}

double EnetClientTransport::LinkTime(double) const { return Clock(); }

void EnetClientTransport::Disconnect() {
  if (peer_ && connected_) {
    enet_peer_disconnect_now(peer_, protocol::kGoodbyeData);  // a leave, not a drop
    enet_host_flush(host_);
  }
  Close();
}

void EnetClientTransport::Close() {
  if (host_) enet_host_destroy(host_);
  host_ = nullptr;
  peer_ = nullptr;
  connected_ = false;
  askingCookie_ = false;
}

}  // namespace rumble::net
