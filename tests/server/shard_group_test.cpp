// The room service on several shards of one process: rooms on whichever shard is least loaded,
// clients redirected there with a seat ticket, and games that see the same events as on a
// server of one thread.

#include <gtest/gtest.h>

#include <chrono>

#include "protocol/messages.h"
#include "protocol/reward_token.h"
#include "server/shard_group.h"
#include "tests/support/room_client_harness.h"

namespace rumble::server {
namespace {

using testing::ClientSet;
using testing::TestClient;
namespace event = net::event;

ShardGroupOptions Options(int shards) {
  ShardGroupOptions o;
  o.shards = shards;
  o.shardFill = 0;  // every room to the least loaded shard, so that a few rooms spread
  o.server.bindAddress = "127.0.0.1";
  o.server.port = 0;
  o.server.maxPeers = 16;
  o.server.maxPeersPerAddress = 16;
  o.server.timeoutLimit = 2;
  o.server.timeoutMinimumMs = 200;
  o.server.timeoutMaximumMs = 600;
  return o;
}

int Redirects(const ShardGroup& group) {
  uint64_t n = 0;
  for (const auto& s : group.Status()) n += s.stats.redirects;
  return static_cast<int>(n);
}

// A group of shards on free loopback ports, and clients of it.
class ShardGroupTest : public ::testing::Test {
 protected:
  void Start(int shards, std::shared_ptr<Directory> directory = nullptr) { Start(Options(shards), std::move(directory)); }
  void Start(const ShardGroupOptions& options, std::shared_ptr<Directory> directory = nullptr) {
    group_ = std::make_unique<ShardGroup>(options, std::move(directory), ClusterKey::Random());
    ASSERT_TRUE(group_->Start());
  }
  TestClient& Connected(const std::string& nick, int shard = 0) {
    TestClient* c = set_.Connected(nick, group_->Ports()[static_cast<size_t>(shard)]);
    EXPECT_NE(c, nullptr) << nick << " did not connect";
    return c ? *c : set_.Add(nick, 0);
  }
  std::unique_ptr<ShardGroup> group_;
  ClientSet set_;
};

TEST_F(ShardGroupTest, RoomsOnOtherShardsAreCreatedAndJoinedThroughTheFrontDoor) {
  Start(3);
  TestClient& lobby = Connected("watcher");
  // Three rooms over three shards: at least two of them are placed away from the front door.
  std::vector<TestClient*> hosts;
  for (int i = 0; i < 3; ++i) hosts.push_back(&Connected("host" + std::to_string(i)));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(hosts[i]->rc->CreateRoom("R" + std::to_string(i), {}));
  ASSERT_TRUE(set_.RunUntil([&] { return hosts[0]->InRoom() && hosts[1]->InRoom() && hosts[2]->InRoom(); }));
  // (The shards publish their figures every tenth of a second or so.)
  EXPECT_TRUE(set_.RunUntil([&] { return Redirects(*group_) >= 2; }, 2.0));

  // The game saw what it sees from one server: one ConnectedToServer, then the room.
  for (auto* h : hosts) {
    EXPECT_EQ(h->Count<event::ConnectedToServer>(), 1);
    EXPECT_EQ(h->Count<event::RoomCreated>(), 1);
    EXPECT_EQ(h->Count<event::JoinRoomFailed>() + h->Count<event::ServerError>(), 0);
    EXPECT_TRUE(h->rc->IsMasterClient());
  }

  TestClient& guest = Connected("guest");
  ASSERT_TRUE(guest.rc->JoinRoom("R2"));
  ASSERT_TRUE(set_.RunUntil([&] { return guest.InRoom() && hosts[2]->rc->Room().MemberCount() == 2; }));
  EXPECT_EQ(guest.rc->Room().MemberCount(), 2);
  EXPECT_EQ(guest.Count<event::RoomCreated>(), 0);

  // Calls travel between them on the shard.
  ASSERT_TRUE(guest.rc->SendRpc(5, "Ping", net::RpcTarget::Others(), {int32_t{7}}));
  ASSERT_TRUE(set_.RunUntil([&] { return hosts[2]->Count<event::RpcReceived>() == 1; }));
  EXPECT_EQ(hosts[2]->Last<event::RpcReceived>()->method, "Ping");

  // The lobby's list holds the rooms of every shard, with their members.
  ASSERT_TRUE(set_.RunUntil([&] {
    return lobby.ListedMembers("R0") == 1 && lobby.ListedMembers("R1") == 1 && lobby.ListedMembers("R2") == 2;
  }));

  // After a leave, ConnectedToServer comes once more, from the front door, with its list.
  ASSERT_TRUE(guest.rc->LeaveRoom());
  ASSERT_TRUE(set_.RunUntil([&] { return guest.Count<event::ConnectedToServer>() == 2; }));
  EXPECT_FALSE(guest.rc->InRoom());
  ASSERT_TRUE(set_.RunUntil([&] { return guest.ListedMembers("R2") == 1 && lobby.ListedMembers("R2") == 1; }));
  // and the client can go in again.
  ASSERT_TRUE(guest.rc->JoinRoom("R1"));
  ASSERT_TRUE(set_.RunUntil([&] { return guest.InRoom() && guest.rc->Room().name == "R1"; }));
}

TEST_F(ShardGroupTest, RefusalsReachTheGameAsOnOneServer) {
  Start(2);
  TestClient& a = Connected("a");
  TestClient& b = Connected("b");
  ASSERT_TRUE(b.rc->JoinRoom("nowhere"));
  ASSERT_TRUE(set_.RunUntil([&] { return b.Count<event::JoinRoomFailed>() == 1; }));
  EXPECT_EQ(b.Last<event::JoinRoomFailed>()->code, static_cast<int>(protocol::ErrorCode::RoomNotFound));

  ASSERT_TRUE(a.rc->CreateRoom("Taken", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return a.InRoom(); }));
  ASSERT_TRUE(b.rc->CreateRoom("Taken", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return b.Count<event::ServerError>() == 1; }));
  EXPECT_EQ(b.Last<event::ServerError>()->code, static_cast<int>(protocol::ErrorCode::RoomNameTaken));
  EXPECT_EQ(b.Count<event::ConnectedToServer>(), 1);
  // Still in the lobby and able to go on.
  ASSERT_TRUE(b.rc->JoinRoom("Taken"));
  ASSERT_TRUE(set_.RunUntil([&] { return b.InRoom(); }));
}

TEST_F(ShardGroupTest, AFullRoomRefusesTheFifthOfRacingJoinsThroughTwoFronts) {
  Start(2);
  TestClient& host = Connected("host");
  ASSERT_TRUE(host.rc->CreateRoom("Four", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return host.InRoom(); }));
  // Any shard answers creates and joins; these come in through both.
  std::vector<TestClient*> joiners;
  for (int i = 0; i < 4; ++i) joiners.push_back(&Connected("j" + std::to_string(i), i % 2));
  const auto race = set_.RaceToJoin(joiners, "Four");
  EXPECT_EQ(race.joined, 3);
  EXPECT_EQ(race.full, 1);
  set_.RunUntil([&] { return host.rc->Room().MemberCount() == 4; });
  EXPECT_EQ(host.rc->Room().MemberCount(), 4);
}

TEST_F(ShardGroupTest, ARewardTokenOpensOneRoomWhicheverShardItIsShownTo) {
  const auto signer = *reward::RewardSigner::FromSecret(reward::RewardSigner::NewSecret());
  ShardGroupOptions options = Options(2);
  options.server.room.rewardKey = *reward::DecodePublicKey(signer.PublicKey());
  Start(options);
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string token = signer.Sign({"once", "video-unit", "ann", 1, "game", now});
  TestClient& a = Connected("a");
  ASSERT_TRUE(a.rc->SendRewardToken(token));
  ASSERT_TRUE(a.rc->CreateRoom("Paid", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return a.InRoom(); }));
  // The same token again, straight to the other shard and through the front door: refused.
  const int refused = static_cast<int>(protocol::ErrorCode::RewardRequired);
  TestClient& b = Connected("b", 1);
  ASSERT_TRUE(b.rc->SendRewardToken(token));
  ASSERT_TRUE(b.rc->CreateRoom("Free", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return b.Count<event::ServerError>() == 1; }));
  EXPECT_EQ(b.Last<event::ServerError>()->code, refused);
  TestClient& c = Connected("c");
  ASSERT_TRUE(c.rc->SendRewardToken(token));
  ASSERT_TRUE(c.rc->JoinRoom("Paid"));
  ASSERT_TRUE(set_.RunUntil([&] { return c.Count<event::JoinRoomFailed>() == 1; }));
  EXPECT_EQ(c.Last<event::JoinRoomFailed>()->code, refused);
}

TEST_F(ShardGroupTest, AShardThatDoesNotAnswerSendsTheClientBackWithARefusal) {
  // A shard the directory knows of but nobody runs: "127.0.0.1:1" sorts first among equals.
  std::shared_ptr<Directory> directory = MakeLocalDirectory();
  directory->AddShard("127.0.0.1:1", 0);
  Start(2, directory);
  TestClient& a = Connected("a");
  ASSERT_TRUE(a.rc->CreateRoom("Lost", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return a.Count<event::ServerError>() == 1; }, 8.0)) << a.Story();
  EXPECT_EQ(a.Last<event::ServerError>()->code, static_cast<int>(protocol::ErrorCode::DirectoryDown));
  // Back at the front door, in the lobby, without a second ConnectedToServer; the seat held on
  // the dead shard makes it the busier one, so the next try lands on a live shard.
  EXPECT_EQ(a.Count<event::ConnectedToServer>(), 1);
  EXPECT_TRUE(a.rc->IsConnected());
  ASSERT_TRUE(a.rc->CreateRoom("Found", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return a.InRoom(); })) << a.Story();
}

TEST_F(ShardGroupTest, TheFrontDoorsLobbyCountsTowardItsLoad) {
  std::shared_ptr<Directory> directory = MakeLocalDirectory();
  Start(Options(2), directory);
  directory->UpdateRoom(group_->Addresses()[1], {"1.0", "Two"}, {}, 2, {});
  std::vector<TestClient*> lobby;
  for (int i = 0; i < 3; ++i) lobby.push_back(&Connected("lobby" + std::to_string(i)));
  set_.RunFor(0.3);  // the shards tell the directory of their lobbies every tenth of a second
  // The other shard has two members, but the front door holds three connections.
  ASSERT_TRUE(lobby[0]->rc->CreateRoom("Away", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return lobby[0]->InRoom(); }));
  EXPECT_TRUE(set_.RunUntil([&] { return Redirects(*group_) == 1; }, 2.0));
}

TEST_F(ShardGroupTest, OneShardNeedsNoDirectoryAndNeverRedirects) {
  Start(1);
  TestClient& a = Connected("a");
  ASSERT_TRUE(a.rc->CreateRoom("Solo", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return a.InRoom(); }));
  set_.RunFor(0.3);
  EXPECT_EQ(Redirects(*group_), 0);
}

TEST(PublicHostNameTest, OnlyNamesARedirectCanCarryPass) {
  for (const std::string host : {"127.0.0.1", "game.example.org", "shard_2-eu"}) EXPECT_TRUE(IsPublicHostName(host)) << host;
  for (const std::string& host :
       std::vector<std::string>{"", "two words", "host:7777", "[::1]", std::string(protocol::kMaxHostName + 1, 'a')})
    EXPECT_FALSE(IsPublicHostName(host)) << host;
  EXPECT_TRUE(IsPublicHostName(std::string(protocol::kMaxHostName, 'a')));
}

}  // namespace
}  // namespace rumble::server
