// The room service on several shards of one process: rooms on whichever shard is least loaded,
// clients redirected there with a seat ticket, and games that see the same events as on a
// server of one thread.

#include <gtest/gtest.h>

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

bool InRoom(const TestClient& c) { return c.Count<event::RoomJoined>() > 0 && c.rc->InRoom(); }

TEST(ShardGroupTest, RoomsOnOtherShardsAreCreatedAndJoinedThroughTheFrontDoor) {
  ShardGroup group(Options(3), nullptr, ClusterKey::Random());
  ASSERT_TRUE(group.Start());
  const uint16_t front = group.Ports().front();
  ClientSet set;
  TestClient& lobby = set.Add("watcher", front);
  std::vector<TestClient*> hosts;
  // Three rooms over three shards: at least two of them are placed away from the front door.
  for (int i = 0; i < 3; ++i) hosts.push_back(&set.Add("host" + std::to_string(i), front));
  ASSERT_TRUE(set.RunUntil([&] {
    for (auto* h : hosts)
      if (h->Count<event::ConnectedToServer>() == 0) return false;
    return lobby.Count<event::ConnectedToServer>() == 1;
  }));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(hosts[i]->rc->CreateRoom("R" + std::to_string(i), {}));
  ASSERT_TRUE(set.RunUntil([&] { return InRoom(*hosts[0]) && InRoom(*hosts[1]) && InRoom(*hosts[2]); }));
  // (The shards publish their figures every tenth of a second or so.)
  EXPECT_TRUE(set.RunUntil([&] { return Redirects(group) >= 2; }, 2.0));

  // The game saw what it sees from one server: one ConnectedToServer, then the room.
  for (auto* h : hosts) {
    EXPECT_EQ(h->Count<event::ConnectedToServer>(), 1);
    EXPECT_EQ(h->Count<event::RoomCreated>(), 1);
    EXPECT_EQ(h->Count<event::JoinRoomFailed>() + h->Count<event::ServerError>(), 0);
    EXPECT_TRUE(h->rc->IsMasterClient());
  }

  TestClient& guest = set.Add("guest", front);
  ASSERT_TRUE(set.RunUntil([&] { return guest.Count<event::ConnectedToServer>() == 1; }));
  ASSERT_TRUE(guest.rc->JoinRoom("R2"));
  ASSERT_TRUE(set.RunUntil([&] { return InRoom(guest) && hosts[2]->rc->Room().MemberCount() == 2; }));
  EXPECT_EQ(guest.rc->Room().MemberCount(), 2);
  EXPECT_EQ(guest.Count<event::RoomCreated>(), 0);

  // Calls travel between them on the shard.
  ASSERT_TRUE(guest.rc->SendRpc(5, "Ping", net::RpcTarget::Others(), {int32_t{7}}));
  ASSERT_TRUE(set.RunUntil([&] { return hosts[2]->Count<event::RpcReceived>() == 1; }));
  EXPECT_EQ(hosts[2]->Last<event::RpcReceived>()->method, "Ping");

  // The lobby's list holds the rooms of every shard, with their members.
  ASSERT_TRUE(set.RunUntil([&] {
    return lobby.ListedMembers("R0") == 1 && lobby.ListedMembers("R1") == 1 && lobby.ListedMembers("R2") == 2;
  }));

  // After a leave, ConnectedToServer comes once more, from the front door, with its list.
  ASSERT_TRUE(guest.rc->LeaveRoom());
  ASSERT_TRUE(set.RunUntil([&] { return guest.Count<event::ConnectedToServer>() == 2; }));
  EXPECT_FALSE(guest.rc->InRoom());
  ASSERT_TRUE(set.RunUntil([&] { return guest.ListedMembers("R2") == 1 && lobby.ListedMembers("R2") == 1; }));
  // and the client can go in again.
  ASSERT_TRUE(guest.rc->JoinRoom("R1"));
  ASSERT_TRUE(set.RunUntil([&] { return InRoom(guest) && guest.rc->Room().name == "R1"; }));
}

TEST(ShardGroupTest, RefusalsReachTheGameAsOnOneServer) {
  ShardGroup group(Options(2), nullptr, ClusterKey::Random());
  ASSERT_TRUE(group.Start());
  const uint16_t front = group.Ports().front();
  ClientSet set;
  TestClient& a = set.Add("a", front);
  TestClient& b = set.Add("b", front);
  ASSERT_TRUE(set.RunUntil([&] { return a.Count<event::ConnectedToServer>() && b.Count<event::ConnectedToServer>(); }));
  ASSERT_TRUE(b.rc->JoinRoom("nowhere"));
  ASSERT_TRUE(set.RunUntil([&] { return b.Count<event::JoinRoomFailed>() == 1; }));
  EXPECT_EQ(b.Last<event::JoinRoomFailed>()->code, static_cast<int>(protocol::ErrorCode::RoomNotFound));

  ASSERT_TRUE(a.rc->CreateRoom("Taken", {}));
  ASSERT_TRUE(set.RunUntil([&] { return InRoom(a); }));
  ASSERT_TRUE(b.rc->CreateRoom("Taken", {}));
  ASSERT_TRUE(set.RunUntil([&] { return b.Count<event::ServerError>() == 1; }));
  EXPECT_EQ(b.Last<event::ServerError>()->code, static_cast<int>(protocol::ErrorCode::RoomNameTaken));
  EXPECT_EQ(b.Count<event::ConnectedToServer>(), 1);
  // Still in the lobby and able to go on.
  ASSERT_TRUE(b.rc->JoinRoom("Taken"));
  ASSERT_TRUE(set.RunUntil([&] { return InRoom(b); }));
}

TEST(ShardGroupTest, AFullRoomRefusesTheFifthOfRacingJoinsThroughTwoFronts) {
  ShardGroup group(Options(2), nullptr, ClusterKey::Random());
  ASSERT_TRUE(group.Start());
  const auto ports = group.Ports();
  ClientSet set;
  TestClient& host = set.Add("host", ports[0]);
  ASSERT_TRUE(set.RunUntil([&] { return host.Count<event::ConnectedToServer>() == 1; }));
  ASSERT_TRUE(host.rc->CreateRoom("Four", {}));
  ASSERT_TRUE(set.RunUntil([&] { return InRoom(host); }));
  // Any shard answers creates and joins; these come in through both.
  std::vector<TestClient*> joiners;
  for (int i = 0; i < 4; ++i) joiners.push_back(&set.Add("j" + std::to_string(i), ports[i % 2]));
  ASSERT_TRUE(set.RunUntil([&] {
    for (auto* j : joiners)
      if (!j->Count<event::ConnectedToServer>()) return false;
    return true;
  }));
  for (auto* j : joiners) ASSERT_TRUE(j->rc->JoinRoom("Four"));
  auto settled = [&] {
    int done = 0;
    for (auto* j : joiners) done += InRoom(*j) || j->Count<event::JoinRoomFailed>() ? 1 : 0;
    return done == 4;
  };
  ASSERT_TRUE(set.RunUntil(settled));
  int in = 0, full = 0;
  for (auto* j : joiners) {
    in += InRoom(*j) ? 1 : 0;
    if (auto* f = j->Last<event::JoinRoomFailed>()) full += f->code == static_cast<int>(protocol::ErrorCode::RoomFull);
  }
  EXPECT_EQ(in, 3);
  EXPECT_EQ(full, 1);
  set.RunFor(0.2);
  EXPECT_EQ(host.rc->Room().MemberCount(), 4);
}

TEST(ShardGroupTest, OneShardNeedsNoDirectoryAndNeverRedirects) {
  ShardGroup group(Options(1), nullptr, ClusterKey::Random());
  ASSERT_TRUE(group.Start());
  ClientSet set;
  TestClient& a = set.Add("a", group.Ports().front());
  ASSERT_TRUE(set.RunUntil([&] { return a.Count<event::ConnectedToServer>() == 1; }));
  ASSERT_TRUE(a.rc->CreateRoom("Solo", {}));
  ASSERT_TRUE(set.RunUntil([&] { return InRoom(a); }));
  set.RunFor(0.3);
  EXPECT_EQ(Redirects(group), 0);
}

}  // namespace
}  // namespace rumble::server
