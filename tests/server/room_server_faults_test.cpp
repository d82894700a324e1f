// A transport that breaks its contract costs the one connection, never the room server.
#include <gtest/gtest.h>

#include "server/room_server.h"

namespace rumble::test {
namespace {

struct CountingSink : server::PeerSink {
  int closed = 0;
  void Send(server::PeerId, protocol::Channel, std::span<const uint8_t>) override {}
  void Close(server::PeerId) override { ++closed; }
};

TEST(RoomServerFaultTest, AnIdReusedWhileConnectedIsRefusedAndTheServerGoesOn) {
  CountingSink sink;
  server::RoomServer rooms({}, sink);
  ASSERT_TRUE(rooms.OnConnect(7, 0));
  EXPECT_FALSE(rooms.OnConnect(7, 0));
  EXPECT_EQ(rooms.Stats().peers, 1u);
  EXPECT_TRUE(rooms.OnConnect(8, 0));
  EXPECT_EQ(rooms.Stats().peers, 2u);
}

}  // namespace
}  // namespace rumble::test
