#pragma once
// How a room client reaches the room service: ENet for real use, an in-process hub for
// deterministic tests. Both carry whole packets on the reliable or the sync channel.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol/messages.h"

namespace rumble::net {

struct TransportEvent {
  enum class Kind { Connected, Received, Disconnected };
  Kind kind = Kind::Received;
  protocol::Channel channel = protocol::Channel::Reliable;
  std::vector<uint8_t> bytes;  // Received only
  std::string reason;          // Disconnected only
};

class ClientTransport {
 public:
  virtual ~ClientTransport() = default;
  // Starts connecting; the outcome arrives from Service as Connected or Disconnected.
  virtual void Connect() = 0;
  // The packet every connection opens with (the client's hello), on the reliable channel.
  // The transport sends it itself the moment a connection comes up, before it reports
  // Connected, so a server never sees the connection without it: a client that greets a
  // frame later can be taken for an idle handshake and sent away. Empty: none.
  virtual void SetGreeting(std::vector<uint8_t> packet) { greeting_ = std::move(packet); }
  // Queues one packet; false when not connected or the transport refused it.
  virtual bool Send(protocol::Channel channel, std::span<const uint8_t> packet) = 0;
  // Sends what is queued, then appends everything that has arrived by now (seconds).
  virtual void Service(double now, std::vector<TransportEvent>& out) = 0;
  // Says goodbye and closes; no event follows.
  virtual void Disconnect() = 0;
  // The link's own clock, in seconds, for waits that belong to the network (reconnection,
  // a resume window that the server counts): the caller's time for an in-process link, the
  // wall clock for a real one (a headless client may run its own clock faster).
  virtual double LinkTime(double now) const { return now; }
  // Points the next Connect at another address of the same service (the shard that holds a
  // room); an empty host points it back at the first address. False when this transport
  // has only one destination.
  virtual bool Retarget(const std::string& host, uint16_t port) {
    (void)host;
    (void)port;
    return false;
  }

 protected:
  const std::vector<uint8_t>& Greeting() const { return greeting_; }

 private:
  std::vector<uint8_t> greeting_;
};

}  // namespace rumble::net
