// What one client, or one address, may cost the room logic: pending places, seats on the way
// in, reward tokens, bytes relayed into a room and join replays. Driven directly, with a sink
// that records what each peer is sent and which connections the server let go.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "server/room_server.h"

namespace rumble::test {
namespace {

using protocol::ClientMessage;
namespace c2s = protocol::c2s;
namespace s2c = protocol::s2c;

struct RecordingSink : server::PeerSink {
  std::map<server::PeerId, std::vector<protocol::ServerMessage>> received;
  std::set<server::PeerId> closed, dropped;
  void Send(server::PeerId peer, protocol::Channel, std::span<const uint8_t> packet) override {
    auto messages = protocol::DecodeServerPacket(packet);
    ASSERT_TRUE(messages);
    for (auto& m : *messages) received[peer].push_back(std::move(m));
  }
  void Close(server::PeerId peer) override { closed.insert(peer); }
  void Drop(server::PeerId peer) override { dropped.insert(peer); }
  template <typename M> int Count(server::PeerId peer) const {
    auto it = received.find(peer);
    int n = 0;
    if (it != received.end())
      for (const auto& m : it->second) n += std::holds_alternative<M>(m);
    return n;
  }
};

constexpr uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return uint32_t{a} << 24 | uint32_t{b} << 16 | uint32_t{c} << 8 | d;
}

class RoomServerLimitsTest : public ::testing::Test {
 protected:
  void Start(server::ServerOptions options = {}, server::RoomRouter* router = nullptr) {
    rooms_ = std::make_unique<server::RoomServer>(options, sink_, router);
  }
  void Send(server::PeerId peer, const ClientMessage& m) {
    std::vector<uint8_t> bytes;
    protocol::Encode(m, bytes);
    rooms_->OnReceive(peer, protocol::Channel::Reliable, bytes, now_);
  }
  void Hello(server::PeerId peer) { Send(peer, c2s::Hello{protocol::kProtocolVersion, "1.0"}); }
  void Flush() { rooms_->Flush(now_); }

  RecordingSink sink_;
  std::unique_ptr<server::RoomServer> rooms_;
  double now_ = 0;
};

TEST_F(RoomServerLimitsTest, IdleConnectionsFromAFewAddressesEvictTheirOwnNotANewcomer) {
  server::ServerOptions options;
  options.maxPendingPeers = 8;
  options.maxPendingPerAddress = 3;
  Start(options);
  // A player whose hello is on its way, then a flood of idle connections: from one address,
  // then from two networks.
  ASSERT_TRUE(rooms_->OnConnect(1, now_, Ip(10, 0, 0, 7)));
  server::PeerId id = 100;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(rooms_->OnConnect(id++, now_, Ip(192, 0, 2, 1)));
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(rooms_->OnConnect(id++, now_, Ip(198, 51, 100, i % 20)));
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(rooms_->OnConnect(id++, now_, Ip(203, 0, i % 2, i % 20)));
  EXPECT_EQ(sink_.dropped.count(1), 0u);
  EXPECT_EQ(rooms_->Stats().evictedPending, 93u);  // 101 connections, 8 places
  Hello(1);
  Flush();
  EXPECT_EQ(sink_.Count<s2c::Welcome>(1), 1);

  // An address never holds more than its share, even with places free: its oldest make way.
  Start(options);
  sink_.dropped.clear();
  for (server::PeerId p = 1; p <= 5; ++p) ASSERT_TRUE(rooms_->OnConnect(p, now_, Ip(10, 9, 9, 9)));
  EXPECT_EQ(sink_.dropped, (std::set<server::PeerId>{1, 2}));
  EXPECT_EQ(rooms_->Stats().evictedPending, 2u);
}

}  // namespace
}  // namespace rumble::test
