// What one client, or one address, may cost the room logic: pending places, seats on the way
// in, reward tokens, bytes relayed into a room and join replays. Driven directly, with a sink
// that records what each peer is sent and which connections the server let go.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/room_server.h"
#include "server/shard_router.h"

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

class RoomTrafficTest : public RoomServerLimitsTest {
 protected:
  // Host 1 creates "R"; each id in `members` joins it. All from their own address.
  void Room(const std::vector<server::PeerId>& members) {
    for (server::PeerId id = 1; id <= 1 + members.size(); ++id) {
      ASSERT_TRUE(rooms_->OnConnect(id, now_, Ip(10, 0, 0, static_cast<uint8_t>(id))));
      Hello(id);
    }
    Send(1, c2s::CreateRoom{"R", 4, true, true});
    for (server::PeerId id : members) Send(id, c2s::JoinRoom{"R"});
    Flush();
  }
  // Bytes the peer was sent in relayed calls.
  size_t CallBytes(server::PeerId peer) const {
    size_t n = 0;
    auto it = sink_.received.find(peer);
    if (it != sink_.received.end())
      for (const auto& m : it->second)
        if (auto* rpc = std::get_if<s2c::Rpc>(&m))
          for (const auto& a : rpc->args) n += std::get<std::vector<uint8_t>>(a).size();
    return n;
  }
};

TEST_F(RoomTrafficTest, ASenderOfLargeCallsIsThrottledAndCutNotItsRoom) {
  server::ServerOptions options;
  options.byteRatePerSecond = 64 * 1024;
  options.byteBurst = 256 * 1024;
  Start(options);
  Room({2});
  // 300 calls of 3 KiB a second, well inside the message rate, for two seconds.
  const c2s::Rpc call{5, "Paint", protocol::RpcTarget::Others(),
                      {std::vector<uint8_t>(1024, 1), std::vector<uint8_t>(1024, 2), std::vector<uint8_t>(1024, 3)}};
  for (int i = 0; i < 600 && !sink_.closed.count(1); ++i) {
    now_ += 1.0 / 300;
    Send(1, call);
    Flush();
  }
  // The member got what the limit lets through, and the flooder was cut off for it.
  EXPECT_LE(CallBytes(2), 256 * 1024 + 2 * 64 * 1024 + 3 * 1024);
  EXPECT_GE(CallBytes(2), 200 * 1024u);
  EXPECT_TRUE(sink_.closed.count(1));
  EXPECT_FALSE(sink_.closed.count(2));
  EXPECT_GT(rooms_->Stats().overByteRate, 0u);
}

TEST_F(RoomTrafficTest, AnAddressJoiningABigRoomInALoopRunsOutOfReplays) {
  server::ServerOptions options;
  options.replayBytesPerSecond = 64 * 1024;
  options.replayBurst = 512 * 1024;
  Start(options);
  Room({});
  // About 100 KiB of buffered calls that every joiner is sent again.
  for (int i = 0; i < 100; ++i)
    Send(1, c2s::Rpc{5, "Paint", protocol::RpcTarget::AllBuffered(), {std::vector<uint8_t>(1000, 7)}});
  ASSERT_TRUE(rooms_->OnConnect(9, now_, Ip(192, 0, 2, 9)));
  Hello(9);
  int joined = 0;
  for (int i = 0; i < 50; ++i) {
    now_ += 0.01;
    Send(9, c2s::JoinRoom{"R"});
    Send(9, c2s::LeaveRoom{});
    Flush();
  }
  joined = sink_.Count<s2c::RoomEntered>(9);
  EXPECT_GE(joined, 4);
  EXPECT_LE(joined, 6);  // the burst, and what half a second refills
  EXPECT_EQ(rooms_->Stats().joinsOverReplay, static_cast<uint64_t>(50 - joined));
  // Another address joins at once, and the same one again once its budget has refilled.
  ASSERT_TRUE(rooms_->OnConnect(10, now_, Ip(198, 51, 100, 10)));
  Hello(10);
  Send(10, c2s::JoinRoom{"R"});
  now_ += 3;
  Send(9, c2s::JoinRoom{"R"});
  Flush();
  EXPECT_EQ(sink_.Count<s2c::RoomEntered>(10), 1);
  EXPECT_EQ(sink_.Count<s2c::RoomEntered>(9), joined + 1);
}

// A directory in another process, whose placements wait until the test lets them through.
struct GatedDirectory : server::Directory {
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  bool Remote() const override { return true; }
  void AddShard(const std::string&, uint16_t) override {}
  server::Placement PlaceRoom(const server::RoomKey&, const server::RoomSettings&, const std::string&,
                              uint64_t) override {
    open.wait_for(std::chrono::seconds(3));
    return {server::Placement::Status::Placed, "127.0.0.1:2"};
  }
  server::Placement ReserveSeat(const server::RoomKey& key, const std::string& seat, uint64_t at) override {
    return PlaceRoom(key, {}, seat, at);
  }
  void ReleaseSeat(const server::RoomKey&, const std::string&) override {}
  bool SeatHeld(const server::RoomKey&, const std::string&) override { return true; }
  void UpdateRoom(const std::string&, const server::RoomKey&, const server::RoomSettings&, int,
                  const std::string&) override {}
  std::optional<bool> UseOnce(const std::string&, uint64_t, uint64_t) override { return true; }
  uint64_t ListVersion(const std::string&) override { return 0; }
  server::RoomListing VisibleRooms(const std::string&) override { return {}; }
};

TEST_F(RoomServerLimitsTest, ACreateThatWaitsForTheDirectoryHoldsUpNobodyElse) {
  GatedDirectory directory;
  server::ShardRouter router(directory, server::ClusterKey::Random(), 5.0);
  router.Bind("127.0.0.1:1", [](server::PeerId) { return std::optional<uint32_t>(0x0100007f); });
  Start({}, &router);
  for (server::PeerId id : {1, 2}) {
    ASSERT_TRUE(rooms_->OnConnect(id, now_, Ip(10, 0, 0, static_cast<uint8_t>(id))));
    Hello(id);
  }
  Send(1, c2s::CreateRoom{"Far", 4, true, true});
  Send(1, c2s::JoinRoom{"Twice"});  // one entry at a time
  // While the directory has not answered, the shard serves the others and owes 1 its answer.
  Send(2, c2s::SetNickName{"b"});
  Send(2, c2s::CreateRoom{"Also"});
  Flush();
  EXPECT_EQ(sink_.Count<s2c::Redirect>(1), 0);
  EXPECT_EQ(sink_.Count<s2c::Error>(1), 1);  // the second entry
  directory.gate.set_value();
  for (int i = 0; i < 300 && (sink_.Count<s2c::Redirect>(1) == 0 || sink_.Count<s2c::Redirect>(2) == 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Flush();
  }
  EXPECT_EQ(sink_.Count<s2c::Redirect>(1), 1);
  EXPECT_EQ(sink_.Count<s2c::Redirect>(2), 1);
}

}  // namespace
}  // namespace rumble::test
