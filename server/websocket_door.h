#pragma once
// The room service's door for browsers: a WebSocket listener (Boost.Beast) whose peers join
// the rooms of one shard beside its ENet peers, behind the same room logic. Each binary
// message is one packet with its channel in front:
//   [channel: 1 byte, 0 reliable, 1 sync][the packet, as on ENet]
// The sockets live on the door's own thread; the shard takes what arrived with Take() and
// answers through Send/Close/Drop, all on the shard's thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "protocol/messages.h"
#include "server/room_server.h"

namespace rumble::server {

struct WebSocketDoorOptions {
  std::string bindAddress = "0.0.0.0";
  uint16_t port = 7778;  // 0 picks a free port
  // The page origins allowed to connect ("https://game.example"); empty: any. A browser
  // always sends its page's origin, so this keeps other sites' pages from using the service.
  std::vector<std::string> allowedOrigins;
  // Addresses of fronts (a TLS proxy such as nginx) whose connections carry a browser each:
  // the browser's own address comes in their X-Real-IP header, and counts for the limits per
  // address and the seat tickets instead of the front's. Nobody else's header is believed.
  std::vector<std::string> trustedProxies;
  size_t maxConnections = 1024;
  size_t maxPerAddress = 8;
  // Connections that have not finished the HTTP upgrade: few, and each for a short time, as
  // ENet's half-open ones; a newcomer finding them all taken is turned away.
  size_t maxHandshakes = 64;
  double handshakeSeconds = 2.0;
  size_t maxHandshakeBytes = 8192;  // the upgrade request's header
  // Bytes queued for one peer and not yet written; a peer whose backlog would pass this is
  // cut off (as ENet's maxBacklogBytes).
  size_t maxBacklogBytes = 1 << 20;
  double idleSeconds = 30.0;  // a connection silent this long is dropped (pings included)
};

// What a door peer did, for the shard to hand to its room logic.
struct DoorEvent {
  enum class Kind { Connected, Received, Disconnected };
  Kind kind = Kind::Received;
  PeerId peer = 0;
  protocol::Channel channel = protocol::Channel::Reliable;
  std::vector<uint8_t> bytes;  // Received
  bool dropped = false;        // Disconnected: the link was lost rather than closed with a goodbye
  uint32_t address = 0;        // Connected: the IPv4 address it comes from, network order (0: not IPv4)
};

class WebSocketDoor {
 public:
  explicit WebSocketDoor(WebSocketDoorOptions options);
  ~WebSocketDoor();  // stops
  WebSocketDoor(const WebSocketDoor&) = delete;
  WebSocketDoor& operator=(const WebSocketDoor&) = delete;

  // Binds and starts the door's thread. False (and a log line) when the address cannot be bound.
  bool Start();
  void Stop();
  uint16_t Port() const { return port_; }

  // The ids of door peers have the top bit set; ENet's never do.
  static bool IsDoorPeer(PeerId id) { return (id >> 63) != 0; }

  // Appends what happened since the last call, in order.
  void Take(std::vector<DoorEvent>& out);
  // A descriptor that polls readable while events wait to be taken, until Take: the shard
  // waits on it beside its UDP socket, so that a browser's packet starts a round as a
  // datagram does. Another after each Start.
  int WakeFd() const;
  void Send(PeerId peer, protocol::Channel channel, std::span<const uint8_t> packet);
  // Writes what is queued, then closes; a Disconnected event follows.
  void Close(PeerId peer);
  // Cuts the peer off at once; no event follows.
  void Drop(PeerId peer);

  // Connections refused at the door (a bad origin, too many, a handshake too slow or too big).
  uint64_t Refused() const { return refused_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
  std::atomic<uint64_t> refused_{0};
};

}  // namespace rumble::server
