#pragma once
// ClientTransport over ENet (UDP).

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
  void Close();

  EnetClientOptions options_;
  EnetClientOptions home_;  // the address given at construction: the front door
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  bool connected_ = false;
  bool failed_ = false;  // set when Connect could not even start
  std::string failure_;
  bool enetAcquired_ = false;
  uint16_t localPort_ = 0;  // of the first connection, taken again by the later ones
};

}  // namespace rumble::net
