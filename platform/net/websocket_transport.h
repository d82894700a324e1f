#pragma once
// ClientTransport over a WebSocket, the one link a browser page may open to the room
// service. Each binary message is one packet with its channel in front:
//   [channel: 1 byte, 0 reliable, 1 sync][the packet, as on ENet]
// The WebSocket itself is reliable and ordered, so the sync channel rides in order too; a
// sync packet is dropped when too much is waiting to go out (it is superseded anyway).

#include <string>

#include "platform/net/transport.h"

namespace rumble::net {

struct WebSocketClientOptions {
  std::string url = "ws://127.0.0.1:7778/";  // ws:// or wss://, host, port and path
  // Bytes waiting in the browser's send buffer above which a sync packet is not queued.
  size_t syncBacklogBytes = 64 * 1024;
};

class WebSocketClientTransport final : public ClientTransport {
 public:
  explicit WebSocketClientTransport(WebSocketClientOptions options);
  ~WebSocketClientTransport() override;

  void Connect() override;
  bool Send(protocol::Channel channel, std::span<const uint8_t> packet) override;
  void Service(double now, std::vector<TransportEvent>& out) override;
  void Disconnect() override;
  // The same scheme and path at another host and port (a shard's WebSocket door).
  bool Retarget(const std::string& host, uint16_t port) override;
  double LinkTime(double now) const override;

  // The browser's events, from its event loop; public for the callbacks only.
  void OnOpen();
  void OnMessage(const uint8_t* data, size_t size, bool text);
  void OnClose(const std::string& reason);

 private:
  void Close();

  WebSocketClientOptions options_;
  std::string home_;  // the url given at construction: the front door
  int socket_ = 0;    // the browser's handle; 0: none
  bool open_ = false;
  bool closedSeen_ = false;
  std::vector<TransportEvent> pending_;
};

// "ws://host:port/path" with host and port replaced; empty when `url` is not a ws/wss url.
std::string RetargetedUrl(const std::string& url, const std::string& host, uint16_t port);

}  // namespace rumble::net
