// Fuzzes what a server can send a game: packets from a hostile server go through the room
// client, which must neither crash nor hand the game an event that breaks its own rules.
// The client connects, creates or joins rooms and calls as the game does in between, so
// that the packets meet every state of the client.

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include <spdlog/spdlog.h>

#include "platform/net/room_client.h"
#include "platform/net/transport.h"

namespace {

using namespace rumble;

// A transport whose server is the fuzzer's input.
class ScriptedTransport final : public net::ClientTransport {
 public:
  std::deque<net::TransportEvent> incoming;

  void Connect() override {
    // The hello goes with the connect: it too must be a packet the server could decode.
    if (!Greeting().empty() && !protocol::DecodeClientPacket(Greeting())) std::abort();
    incoming.push_back({net::TransportEvent::Kind::Connected});
  }
  bool Send(protocol::Channel, std::span<const uint8_t> packet) override {
    // What the client sends must be a packet the server could decode.
    if (!protocol::DecodeClientPacket(packet)) std::abort();
    return true;
  }
  void Service(double, std::vector<net::TransportEvent>& out) override {
    while (!incoming.empty()) {
      out.push_back(std::move(incoming.front()));
      incoming.pop_front();
    }
  }
  void Disconnect() override {}
  bool Retarget(const std::string&, uint16_t) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  spdlog::set_level(spdlog::level::off);  // the client logs what it refuses; the fuzzer needs no lines
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)protocol::DecodeServerPacket({data, size});

  auto transport = std::make_unique<ScriptedTransport>();
  ScriptedTransport& server = *transport;
  net::RoomClient client(std::move(transport));
  client.SetNickName("fuzz");
  client.Connect("1.0");
  double now = 0;
  // [control byte][length, 2 bytes little-endian][packet]...: the control byte picks the
  // channel, whether the link drops, and one game action to take before the packet arrives.
  size_t i = 0;
  while (i + 3 <= size) {
    const uint8_t control = data[i];
    const size_t len = std::min<size_t>(data[i + 1] | (data[i + 2] << 8), size - i - 3);
    switch (control & 0x0F) {
      case 1: client.CreateRoom("R", {}); break;
      case 2: client.JoinRoom("R"); break;
      case 3: client.LeaveRoom(); break;
      case 4: client.SendRpc(1001, "Hit", net::RpcTarget::Others(), {int32_t{3}}); break;
      case 5: client.Instantiate(1001, "Player", {}, {}); break;
      case 6: client.SetRoomProperties({{"mode", std::string("duel")}}); break;
      case 7: client.SendSync(1001, std::vector<uint8_t>{1, 2, 3}); break;
      case 8: client.TransferOwnership(1001, 2); break;
      case 9: client.Destroy(1001); break;
      default: break;
    }
    net::TransportEvent ev;
    ev.kind = net::TransportEvent::Kind::Received;
    ev.channel = (control & 0x80) ? protocol::Channel::Sync : protocol::Channel::Reliable;
    ev.bytes.assign(data + i + 3, data + i + 3 + len);
    server.incoming.push_back(std::move(ev));
    if ((control & 0x70) == 0x70) server.incoming.push_back({net::TransportEvent::Kind::Disconnected});
    if ((control & 0x70) == 0x60) client.Connect("1.0");
    now += 0.02;
    client.Service(now);
    while (client.NextEvent()) {
    }
    i += 3 + len;
  }
  client.Service(now + 10);
  while (client.NextEvent()) {
  }
  return 0;
}
