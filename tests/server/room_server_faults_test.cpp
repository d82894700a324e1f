// A transport or a router that breaks its contract costs the one connection (or the one room),
// never the room server.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "protocol/invariant.h"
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

// What each peer was sent, decoded, and which connections the server closed.
struct RecordingSink : server::PeerSink {
  std::map<server::PeerId, std::vector<protocol::ServerMessage>> received;
  std::set<server::PeerId> closed;
  void Send(server::PeerId peer, protocol::Channel, std::span<const uint8_t> packet) override {
    auto messages = protocol::DecodeServerPacket(packet);
    ASSERT_TRUE(messages);
    for (auto& m : *messages) received[peer].push_back(std::move(m));
  }
  void Close(server::PeerId peer) override { closed.insert(peer); }
  template <typename M> int Count(server::PeerId peer) const {
    auto it = received.find(peer);
    int n = 0;
    if (it != received.end())
      for (const auto& m : it->second) n += std::holds_alternative<M>(m);
    return n;
  }
};

// Every room lives here; breaks its contract, by throwing, where it is told to.
struct FaultyRouter : server::RoomRouter {
  std::string failCreateOf;    // asked to place a room of this name
  std::string failSecondOf;    // told that this room has a second member
  Route RouteCreate(server::PeerId, const std::string&, const std::string& room, const server::RoomSettings&) override {
    if (room == failCreateOf) throw InvariantBroken("a router that cannot place a room");
    return {};
  }
  Route RouteJoin(server::PeerId, const std::string&, const std::string&) override { return {}; }
  std::optional<Seat> Claim(server::PeerId, const std::string&, std::span<const uint8_t>) override { return std::nullopt; }
  void RoomChanged(const server::RoomKey& key, const server::RoomSettings&, int members, const std::string&) override {
    if (key.name == failSecondOf && members == 2) throw InvariantBroken("a router that lost count");
  }
  std::optional<bool> UseOnce(const std::string&, uint64_t, uint64_t) override { return true; }
  uint64_t ListVersion(const std::string&) override { return 0; }
  std::vector<protocol::RoomListEntry> RoomList(const std::string&) override { return {}; }
};

class RoomServerFaultInHandlingTest : public ::testing::Test {
 protected:
  RoomServerFaultInHandlingTest() : rooms_({}, sink_, &router_) {}

  void Connect(server::PeerId peer) {
    ASSERT_TRUE(rooms_.OnConnect(peer, now_));
    Send(peer, protocol::c2s::Hello{protocol::kProtocolVersion, "1.0"});
  }
  void Send(server::PeerId peer, const protocol::ClientMessage& m) {
    std::vector<uint8_t> bytes;
    protocol::Encode(m, bytes);
    rooms_.OnReceive(peer, protocol::Channel::Reliable, bytes, now_);
    now_ += 0.01;
    rooms_.Flush(now_);
    // The transport reports each connection the server closed as gone.
    for (server::PeerId id : sink_.closed)
      if (gone_.insert(id).second) rooms_.OnDisconnect(id, false);
  }

  RecordingSink sink_;
  FaultyRouter router_;
  server::RoomServer rooms_;
  std::set<server::PeerId> gone_;
  double now_ = 1;
};

// A fault while handling a message from a member takes down that member's room, whose state
// can no longer be trusted, and nothing else: another room plays on, a client in the lobby
// still creates, and the broken room's name can be used again.
TEST_F(RoomServerFaultInHandlingTest, AFaultInARoomClosesThatRoomAndTheOthersGoOn) {
  router_.failSecondOf = "broken";
  for (server::PeerId id : {1, 2, 3, 4, 5}) Connect(id);
  Send(1, protocol::c2s::CreateRoom{"broken"});
  Send(3, protocol::c2s::CreateRoom{"fine"});
  Send(4, protocol::c2s::JoinRoom{"fine"});
  ASSERT_EQ(rooms_.Stats().rooms, 2u);
  ASSERT_TRUE(sink_.closed.empty());

  Send(2, protocol::c2s::JoinRoom{"broken"});
  EXPECT_EQ(sink_.closed, (std::set<server::PeerId>{1, 2}));
  EXPECT_EQ(rooms_.Stats().rooms, 1u);
  EXPECT_EQ(rooms_.Stats().peers, 3u);

  // The room that had no fault relays as before.
  Send(3, protocol::c2s::SetProperties{{{"map", std::string("Spire")}}});
  EXPECT_EQ(sink_.Count<protocol::s2c::PropertiesChanged>(4), 1);
  // The lobby is served, and the name is free again.
  router_.failSecondOf.clear();
  Send(5, protocol::c2s::CreateRoom{"broken"});
  EXPECT_EQ(sink_.Count<protocol::s2c::RoomEntered>(5), 1);
  EXPECT_EQ(sink_.closed.size(), 2u);
}

// Outside a room there is only the connection to lose.
TEST_F(RoomServerFaultInHandlingTest, AFaultOutsideARoomClosesOnlyThatConnection) {
  router_.failCreateOf = "cursed";
  for (server::PeerId id : {1, 2, 3}) Connect(id);
  Send(2, protocol::c2s::CreateRoom{"fine"});
  Send(1, protocol::c2s::CreateRoom{"cursed"});
  EXPECT_EQ(sink_.closed, (std::set<server::PeerId>{1}));
  EXPECT_EQ(sink_.Count<protocol::s2c::RoomEntered>(1), 0);
  Send(3, protocol::c2s::JoinRoom{"fine"});
  EXPECT_EQ(sink_.Count<protocol::s2c::RoomEntered>(3), 1);
  EXPECT_EQ(sink_.Count<protocol::s2c::MemberJoined>(2), 1);
  EXPECT_EQ(rooms_.Stats().peers, 2u);
}

}  // namespace
}  // namespace rumble::test
