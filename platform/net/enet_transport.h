#pragma once
// ClientTransport over ENet (UDP).

#include <cstdint>
#include <string>

#include "platform/net/transport.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace rumble::net {

struct EnetClientOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 7777;
  // ENet's time-out of a silent server (see enet_peer_timeout).
  uint32_t timeoutLimit = 32;
  uint32_t timeoutMinimumMs = 5000;
  uint32_t timeoutMaximumMs = 30000;
};

class EnetClientTransport final : public ClientTransport {
 public:
  explicit EnetClientTransport(EnetClientOptions options);
  ~EnetClientTransport() override;

  void Connect() override;
  bool Send(protocol::Channel channel, std::span<const uint8_t> packet) override;
  void Service(double now, std::vector<TransportEvent>& out) override;
  void Disconnect() override;
  bool Retarget(const std::string& host, uint16_t port) override;
  double LinkTime(double now) const override;

 private:
  // Asks the server for a cookie (protocol/connect_cookie.h), which a server holding many
  // half-open handshakes wants in the connect; sent again while no answer comes.
  void AskCookie(double now);
  // Takes the answer when it has come and opens the connection with it; without one for
  // kCookieWaitSeconds, opens it without (a server that gives no cookies). False when the
  // connection cannot even start.
  bool TakeCookie(double now);
  bool Open(uint32_t cookie);
  void Close();

  static constexpr double kCookieResendSeconds = 0.25;
  static constexpr double kCookieWaitSeconds = 1.0;

  EnetClientOptions options_;
  EnetClientOptions home_;  // the address given at construction: the front door
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  uint32_t serverHost_ = 0;  // the address connected to, as ENet keeps it
  uint16_t serverPort_ = 0;
  bool askingCookie_ = false;
  uint32_t nonce_ = 0;  // of this connection's question, echoed by the answer
  double firstAsked_ = 0;
  double lastAsked_ = 0;
  bool connected_ = false;
  bool failed_ = false;  // set when Connect could not even start
  std::string failure_;
  bool enetAcquired_ = false;
  uint16_t localPort_ = 0;  // of the first connection, taken again by the later ones
};

}  // namespace rumble::net
