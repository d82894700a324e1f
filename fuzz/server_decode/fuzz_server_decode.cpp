// Fuzzes what a client can send: the first bytes pick a channel and a few peers, the rest
// is cut into packets that go through the decoder and into the room logic, which must
// neither crash nor hand out a packet it could not decode itself.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "protocol/messages.h"
#include "server/room_server.h"

namespace {

using namespace rumble;

class CheckingSink final : public server::PeerSink {
 public:
  void Send(server::PeerId, protocol::Channel, std::span<const uint8_t> packet) override {
    if (packet.size() > protocol::kMaxServerPacketBytes || !protocol::DecodeServerPacket(packet)) std::abort();
  }
  void Close(server::PeerId) override {}
};

std::vector<uint8_t> Encoded(const protocol::ClientMessage& m) {
  std::vector<uint8_t> out;
  protocol::Encode(m, out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)protocol::DecodeClientPacket({data, size});

  CheckingSink sink;
  server::ServerOptions options;
  server::RoomServer room(options, sink);
  double now = 0;
  // Two well-behaved peers in a room, so that fuzzed requests have someone to reach.
  for (server::PeerId p = 1; p <= 3; ++p) room.OnConnect(p, now);
  room.OnReceive(1, protocol::Channel::Reliable, Encoded(protocol::c2s::Hello{protocol::kProtocolVersion, "1.0"}), now);
  room.OnReceive(2, protocol::Channel::Reliable, Encoded(protocol::c2s::Hello{protocol::kProtocolVersion, "1.0"}), now);
  room.OnReceive(1, protocol::Channel::Reliable, Encoded(protocol::c2s::CreateRoom{"R", 4, true, true}), now);
  room.OnReceive(2, protocol::Channel::Reliable, Encoded(protocol::c2s::JoinRoom{"R"}), now);
  room.Flush(now);

  // The rest: [peer byte][length byte][packet]...
  size_t i = 0;
  while (i + 2 <= size) {
    const server::PeerId peer = 1 + data[i] % 3;
    const auto channel = (data[i] & 0x80) ? protocol::Channel::Sync : protocol::Channel::Reliable;
    const size_t len = std::min<size_t>(data[i + 1] * 4u, size - i - 2);
    room.OnReceive(peer, channel, {data + i + 2, len}, now);
    now += 0.01;
    if (data[i] & 0x40) room.Flush(now);
    if ((data[i] & 0x3F) == 0x3F) room.OnDisconnect(peer);
    i += 2 + len;
  }
  room.Flush(now + 10);
  return 0;
}
