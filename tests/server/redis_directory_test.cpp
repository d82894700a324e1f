// Two rumble-server processes sharing a real redis-server that the test starts on a free
// loopback port, without persistence: rooms found across servers, seats that hold across
// them, the rooms of a killed server leaving the list, a Redis that goes away and comes
// back under a running server, seats nobody claims swept out of Redis, and the shards' doors
// for browsers as placements answer them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include "protocol/reward_token.h"
#include "server/redis_directory.h"
#include "server/ticket.h"

#include "tests/support/child_process.h"
#include "tests/support/redis_server.h"
#include "tests/support/room_client_harness.h"
#include "tests/support/temp_dir.h"

namespace rumble::server {
namespace {

using testing::ClientSet;
using testing::TestClient;
using test::FreePort;
using test::RedisPeek;
using test::RedisProgram;
namespace event = net::event;
using protocol::ErrorCode;

bool InRoom(const TestClient& c) { return c.InRoom(); }

std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char ch : s) {
    out += digits[ch >> 4];
    out += digits[ch & 15];
  }
  return out;
}

class RedisDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (RedisProgram().empty()) GTEST_SKIP() << "redis-server is not installed (scripts/install-deps.sh installs it)";
    redisPort_ = FreePort(SOCK_STREAM);
    ASSERT_NE(redisPort_, 0);
    StartRedis();
    std::ofstream(dir_.path() / "cluster.key") << "a cluster key for the test, long enough";
  }

  void StartRedis() {
    redis_ = test::StartRedis(redisPort_, dir_.path());
    ASSERT_TRUE(redis_->Started());
    ASSERT_TRUE(redis_->WaitForLog("Ready to accept connections")) << redis_->Log();
  }

  // A rumble-server of two shards on the shared directory; returns its front door's port.
  uint16_t StartServer(const std::vector<std::string>& more = {}) {
    const uint16_t a = FreePort(SOCK_DGRAM), b = FreePort(SOCK_DGRAM);
    shardPorts_.push_back({a, b});
    const std::string name = "server" + std::to_string(servers_.size());
    std::vector<std::string> args{"--bind", "127.0.0.1", "--shard-ports", std::to_string(a) + "," + std::to_string(b),
                                  "--directory", "redis://127.0.0.1:" + std::to_string(redisPort_), "--cluster-key",
                                  (dir_.path() / "cluster.key").string(), "--timeout-ms", "1000", "--max-peers", "32",
                                  "--max-peers-per-address", "32"};
    args.insert(args.end(), more.begin(), more.end());
    servers_.push_back(std::make_unique<test::ChildProcess>(RUMBLE_SERVER_PROGRAM, args, dir_.path() / (name + ".log")));
    // Placements may go to its shards once Redis knows them.
    EXPECT_TRUE(servers_.back()->WaitForLog("2 shards registered")) << servers_.back()->Log();
    return a;
  }

  // The server (by its index here) whose shard holds the room, as Redis says; -1 when none does.
  int ServerOf(const std::string& room) {
    RedisPeek redis(redisPort_);
    // Keyed by the application version the test clients say (see ClientSet) and the name, in hex.
    const std::string shard = redis.Text({"HGET", "rumble:room:" + Hex("1.0") + ":" + Hex(room), "shard"});
    for (size_t i = 0; i < shardPorts_.size(); ++i)
      for (uint16_t port : shardPorts_[i])
        if (shard == "127.0.0.1:" + std::to_string(port)) return static_cast<int>(i);
    return -1;
  }

  TestClient& Connected(const std::string& nick, uint16_t port) {
    TestClient* c = set_.Connected(nick, port);
    EXPECT_NE(c, nullptr) << nick << " did not connect";
    return c ? *c : set_.Add(nick, port);
  }

  // Asks for the room again, as a player told "try again" would, until it is made while Redis
  // comes back; the codes of the refusals on the way go to `refusals`. True once in the room.
  bool CreatesOnceRedisIsBack(TestClient& c, const std::string& room, std::vector<int>* refusals = nullptr) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int errors = c.Count<event::ServerError>();
      if (!c.rc->CreateRoom(room, {})) return false;
      if (!set_.RunUntil([&] { return InRoom(c) || c.Count<event::ServerError>() > errors; })) return false;
      if (InRoom(c)) return true;
      if (refusals) refusals->push_back(c.Last<event::ServerError>()->code);
      set_.RunFor(0.3);
    }
    return false;
  }

  test::TempDir dir_{"rumble-redis"};
  uint16_t redisPort_ = 0;
  std::unique_ptr<test::ChildProcess> redis_;
  std::vector<std::unique_ptr<test::ChildProcess>> servers_;
  std::vector<std::vector<uint16_t>> shardPorts_;  // per server, the front door first
  ClientSet set_;
};

TEST_F(RedisDirectoryTest, TwoServersShareRoomsAndSeats) {
  const uint16_t one = StartServer(), two = StartServer();
  TestClient& host = Connected("host", one);
  TestClient& lobby = Connected("lobby", two);
  // Each front door's lobby is in Redis, where placements weigh it.
  ASSERT_TRUE(set_.RunUntil([&] {
    return RedisPeek(redisPort_).Text({"ZSCORE", "rumble:lobby", "127.0.0.1:" + std::to_string(two)}) == "1";
  }));
  ASSERT_TRUE(host.rc->CreateRoom("Shared", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return InRoom(host); }));
  // The other server's lobby lists it, and a join by code through the other front door finds it.
  ASSERT_TRUE(set_.RunUntil([&] { return lobby.ListedMembers("Shared") == 1; }));
  ASSERT_TRUE(lobby.rc->JoinRoom("Shared"));
  ASSERT_TRUE(set_.RunUntil([&] { return InRoom(lobby) && host.rc->Room().MemberCount() == 2; }));
  EXPECT_EQ(lobby.Count<event::ConnectedToServer>(), 1);
  // A room name is taken across servers.
  TestClient& rival = Connected("rival", two);
  ASSERT_TRUE(rival.rc->CreateRoom("Shared", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return rival.Count<event::ServerError>() == 1; }));
  EXPECT_EQ(rival.Last<event::ServerError>()->code, static_cast<int>(ErrorCode::RoomNameTaken));

  // Four racing for the last seats of a room of four, through both front doors.
  TestClient& owner = Connected("owner", two);
  ASSERT_TRUE(owner.rc->CreateRoom("Four", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return InRoom(owner); }));
  std::vector<TestClient*> joiners;
  for (int i = 0; i < 4; ++i) joiners.push_back(&Connected("j" + std::to_string(i), i % 2 ? one : two));
  const auto race = set_.RaceToJoin(joiners, "Four");
  EXPECT_EQ(race.joined, 3);
  EXPECT_EQ(race.full, 1);
  set_.RunUntil([&] { return owner.rc->Room().MemberCount() == 4; });
  EXPECT_EQ(owner.rc->Room().MemberCount(), 4);
}

TEST_F(RedisDirectoryTest, AKilledServersRoomsLeaveTheList) {
  // Each room to the least loaded shard (lobbies count), so that the four spread over both
  // servers; where each one went is read from Redis.
  const uint16_t one = StartServer({"--shard-fill", "0"}), two = StartServer({"--shard-fill", "0"});
  TestClient& lobby = Connected("lobby", two);
  std::vector<TestClient*> hosts;
  for (int i = 0; i < 4; ++i) {
    hosts.push_back(&Connected("h" + std::to_string(i), one));
    ASSERT_TRUE(hosts.back()->rc->CreateRoom("K" + std::to_string(i), {}));
  }
  ASSERT_TRUE(set_.RunUntil([&] {
    for (auto* h : hosts)
      if (!InRoom(*h)) return false;
    return lobby.rc->RoomList().size() == 4;
  }));
  std::vector<bool> onKilled;
  for (int i = 0; i < 4; ++i) {
    const int server = ServerOf("K" + std::to_string(i));
    ASSERT_GE(server, 0) << "K" << i << " is on no shard Redis knows";
    onKilled.push_back(server == 0);
  }
  const auto doomed = static_cast<size_t>(std::count(onKilled.begin(), onKilled.end(), true));
  ASSERT_GT(doomed, 0u) << "no room went to the server that is killed";
  ASSERT_LT(doomed, 4u) << "no room went to the server that lives";
  servers_[0]->Stop(SIGKILL);
  // Those whose rooms were on the dead server lose them. Such a host tries to take its place
  // back (and gives up after the resume window); a host on the live server whose link only
  // stalled under load is back in its room by itself.
  auto lost = [&](const TestClient* h) { return h->Count<event::ConnectionLost>() > 0 || h->rc->Resuming(); };
  auto survivors = [&] {
    size_t n = 0;
    for (auto* h : hosts) n += lost(h) ? 0 : 1;
    return n;
  };
  // The dead server's rooms leave the list together when its registration runs out, and
  // each of their hosts notices on its own time: waited for until both agree.
  ASSERT_TRUE(set_.RunUntil([&] { return survivors() == 4 - doomed && lobby.rc->RoomList().size() == 4 - doomed; }, 15.0))
      << "listed " << lobby.rc->RoomList().size() << ", hosts still in their rooms " << survivors() << " of "
      << 4 - doomed << " on the live server";
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lost(hosts[i]), onKilled[i]) << "K" << i;
    EXPECT_EQ(lobby.ListedMembers("K" + std::to_string(i)), onKilled[i] ? -1 : 1) << "K" << i;
  }
}

TEST_F(RedisDirectoryTest, RoomsGoOnWhileRedisIsAwayAndComeBackWithIt) {
  const uint16_t front = StartServer();
  TestClient& host = Connected("host", front);
  TestClient& guest = Connected("guest", front);
  TestClient& late = Connected("late", front);
  ASSERT_TRUE(host.rc->CreateRoom("Live", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return InRoom(host); })) << host.Story() << servers_[0]->Log();
  ASSERT_TRUE(guest.rc->JoinRoom("Live"));
  ASSERT_TRUE(set_.RunUntil([&] { return InRoom(guest); }));

  redis_->Stop();
  ASSERT_TRUE(guest.rc->SendRpc(5, "StillHere", net::RpcTarget::Others(), {}));
  ASSERT_TRUE(set_.RunUntil([&] { return host.Count<event::RpcReceived>() == 1; }));
  ASSERT_TRUE(late.rc->CreateRoom("Later", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return late.Count<event::ServerError>() == 1; }));
  EXPECT_EQ(late.Last<event::ServerError>()->code, static_cast<int>(ErrorCode::DirectoryDown));

  StartRedis();  // empty: nothing was kept
  // The server reconnects by itself and tells Redis of its room again; creates work again.
  ASSERT_TRUE(CreatesOnceRedisIsBack(late, "Later"));
  TestClient& watcher = Connected("watcher", front);
  ASSERT_TRUE(set_.RunUntil([&] { return watcher.ListedMembers("Live") == 2; }, 5.0));
  EXPECT_EQ(host.Count<event::ConnectionLost>(), 0);
}

TEST_F(RedisDirectoryTest, TheFirstCreateAfterRedisIsBackIsNotRefused) {
  const uint16_t front = StartServer();
  TestClient& before = Connected("before", front);
  ASSERT_TRUE(before.rc->CreateRoom("Before", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return InRoom(before); }));
  // Restarted while the front door's own connection is idle: it only learns when it next speaks.
  redis_->Stop();
  StartRedis();
  ASSERT_TRUE(servers_[0]->WaitForLog("is back (registration)")) << servers_[0]->Log();
  // The registration that follows tells the shards Redis answers.
  ASSERT_TRUE(set_.RunUntil([&] {
    const std::string log = servers_[0]->Log();
    const size_t back = log.find("is back (registration)");
    return back != std::string::npos && log.find("registered in Redis", back) != std::string::npos;
  }, 10.0)) << servers_[0]->Log();
  TestClient& after = Connected("after", front);
  ASSERT_TRUE(after.rc->CreateRoom("After", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return InRoom(after) || after.Count<event::ServerError>() > 0; }));
  EXPECT_TRUE(InRoom(after)) << after.Story() << servers_[0]->Log();
}

TEST_F(RedisDirectoryTest, ARedisThatHangsIsTreatedAsGoneAndIsTakenBackWhenItAnswers) {
  const uint16_t front = StartServer();
  TestClient& host = Connected("host", front);
  TestClient& guest = Connected("guest", front);
  TestClient& late = Connected("late", front);
  ASSERT_TRUE(host.rc->CreateRoom("Live", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return InRoom(host); }));
  ASSERT_TRUE(guest.rc->JoinRoom("Live"));
  ASSERT_TRUE(set_.RunUntil([&] { return InRoom(guest); }));

  // Stopped, not gone: connections are still taken and nothing is answered.
  ASSERT_EQ(kill(redis_->Pid(), SIGSTOP), 0);
  ASSERT_TRUE(guest.rc->SendRpc(5, "StillHere", net::RpcTarget::Others(), {}));
  ASSERT_TRUE(set_.RunUntil([&] { return host.Count<event::RpcReceived>() == 1; }));
  // Once the server has found Redis silent, a create is refused at once: the shard that is
  // asked does not wait for Redis, so its rooms and its lobby carry on.
  ASSERT_TRUE(set_.RunUntil([&] { return servers_[0]->Log().find("lost Redis") != std::string::npos; }));
  bool refused = false;
  for (int attempt = 0; attempt < 20 && !refused; ++attempt) {
    const int errors = late.Count<event::ServerError>();
    ASSERT_TRUE(late.rc->CreateRoom("Later", {}));
    ASSERT_TRUE(set_.RunUntil([&] { return InRoom(late) || late.Count<event::ServerError>() > errors; }))
        << late.Story() << servers_[0]->Log();
    ASSERT_FALSE(InRoom(late)) << "a room was placed while Redis answered nothing";
    refused = late.Last<event::ServerError>()->code == static_cast<int>(ErrorCode::DirectoryDown);
  }
  EXPECT_TRUE(refused);
  ASSERT_TRUE(guest.rc->SendRpc(5, "StillHere", net::RpcTarget::Others(), {}));
  ASSERT_TRUE(set_.RunUntil([&] { return host.Count<event::RpcReceived>() == 2; }));

  ASSERT_EQ(kill(redis_->Pid(), SIGCONT), 0);
  EXPECT_TRUE(CreatesOnceRedisIsBack(late, "Later"));
  EXPECT_EQ(host.Count<event::ConnectionLost>(), 0);
}

TEST_F(RedisDirectoryTest, ARewardTokenServesOnceAcrossServersAndIsKeptWhileRedisIsAway) {
  const auto signer = *reward::RewardSigner::FromSecret(reward::RewardSigner::NewSecret());
  std::ofstream(dir_.path() / "reward.pub") << signer.PublicKey() << "\n";
  const std::vector<std::string> withKey{"--reward-key", (dir_.path() / "reward.pub").string()};
  const uint16_t one = StartServer(withKey), two = StartServer(withKey);
  const auto token = [&](const std::string& id) {
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    return signer.Sign({id, "video-unit", "ann", 1, "game", now});
  };
  TestClient& host = Connected("host", one);
  ASSERT_TRUE(host.rc->SendRewardToken(token("first")));
  ASSERT_TRUE(host.rc->CreateRoom("Paid", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return InRoom(host); })) << host.Story();
  // The token shown again at the other server's front door does not open a second room.
  TestClient& again = Connected("again", two);
  ASSERT_TRUE(again.rc->SendRewardToken(token("first")));
  ASSERT_TRUE(again.rc->CreateRoom("Free", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return again.Count<event::ServerError>() == 1; }));
  EXPECT_EQ(again.Last<event::ServerError>()->code, static_cast<int>(ErrorCode::RewardRequired));

  // Redis away: the use of a fresh token cannot be checked, and the player keeps the token.
  redis_->Stop();
  TestClient& patient = Connected("patient", two);
  ASSERT_TRUE(patient.rc->SendRewardToken(token("second")));
  ASSERT_TRUE(patient.rc->CreateRoom("Later", {}));
  ASSERT_TRUE(set_.RunUntil([&] { return patient.Count<event::ServerError>() == 1; }));
  EXPECT_EQ(patient.Last<event::ServerError>()->code, static_cast<int>(ErrorCode::DirectoryDown));
  StartRedis();
  std::vector<int> refusals;
  EXPECT_TRUE(CreatesOnceRedisIsBack(patient, "Later", &refusals));  // with the token kept: no new video watched
  for (int code : refusals) EXPECT_EQ(code, static_cast<int>(ErrorCode::DirectoryDown));

  // Redis came back empty, but the token spent before is spent still, at either server. A server
  // that has not yet told Redis again what it spent says it cannot check just now: ask again.
  for (uint16_t port : {one, two}) {
    TestClient& replay = Connected("replay" + std::to_string(port), port);
    ASSERT_TRUE(replay.rc->SendRewardToken(token("first")));
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int errors = replay.Count<event::ServerError>();
      ASSERT_TRUE(replay.rc->CreateRoom("Again" + std::to_string(port), {}));
      ASSERT_TRUE(set_.RunUntil([&] { return InRoom(replay) || replay.Count<event::ServerError>() > errors; }));
      if (InRoom(replay) || replay.Last<event::ServerError>()->code != static_cast<int>(ErrorCode::DirectoryDown))
        break;
      set_.RunFor(0.3);
    }
    ASSERT_FALSE(InRoom(replay)) << "a token spent before Redis restarted opened a room at " << port;
    EXPECT_EQ(replay.Last<event::ServerError>()->code, static_cast<int>(ErrorCode::RewardRequired));
  }
}

TEST_F(RedisDirectoryTest, SeatsNobodyClaimsLeaveRedisWithTheirKeysExpiringAndClaimedOnesStay) {
  RedisDirectoryOptions o;
  o.port = redisPort_;
  o.refreshSeconds = 0.2;  // the sweep's period too
  auto directory = MakeRedisDirectory(o);
  const std::string shard = "127.0.0.1:7";
  directory->AddShard(shard, 0);
  RedisPeek redis(redisPort_);
  ASSERT_TRUE(redis.Ok());
  const auto wallMs = [] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch()).count());
  };
  const auto until = [](const std::function<bool()>& done) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(20)))
      if (done()) return true;
    return done();
  };
  const RoomKey left{"1.0", "Left"}, kept{"1.0", "Kept"};
  const auto roomKey = [](const RoomKey& k) { return "rumble:room:" + Hex(k.appVersion) + ":" + Hex(k.name); };
  const auto seatsKey = [](const RoomKey& k) { return "rumble:seats:" + Hex(k.appVersion) + ":" + Hex(k.name); };
  const std::string roomSet = "rumble:rooms:" + Hex("1.0");
  // Placed once the directory has registered its shard.
  ASSERT_TRUE(until([&] {
    return directory->PlaceRoom(kept, {}, "bb22", wallMs() + 60'000).status == Placement::Status::Placed;
  }));
  directory->UpdateRoom(shard, kept, {}, 1, "bb22");  // its creator arrived
  ASSERT_TRUE(until([&] { return redis.Pttl(roomKey(kept)) == -1; })) << "a claimed room keeps an expiry";

  // A placement and a reservation, both given up on the way: nobody ever asks for them again.
  const uint64_t soon = wallMs() + 600;
  ASSERT_EQ(directory->PlaceRoom(left, {}, "aa11", soon).status, Placement::Status::Placed);
  ASSERT_EQ(directory->ReserveSeat(kept, "cc33", soon).status, Placement::Status::Placed);
  for (const auto& key : {roomKey(left), seatsKey(left), seatsKey(kept)})
    EXPECT_GT(redis.Pttl(key), 0) << key << " would stay for ever without a sweep";
  // The sweep's index by expiry (a claimed seat's entry stays until its time, and is then dropped).
  const auto due = [](const RoomKey& k, const std::string& seat) { return seat + ":" + Hex(k.appVersion) + ":" + Hex(k.name); };
  EXPECT_NE(redis.Text({"ZSCORE", "rumble:seatdue", due(left, "aa11")}), "");
  EXPECT_NE(redis.Text({"ZSCORE", "rumble:seatdue", due(kept, "cc33")}), "");
  EXPECT_EQ(redis.Integer({"SISMEMBER", roomSet, Hex("Left")}), 1);

  // Swept once they run out: the room only a seat held is gone from Redis, and the load it
  // and the reservation gave the shard is given back; the claimed room stays as it was.
  EXPECT_TRUE(until([&] {
    return redis.Pttl(roomKey(left)) == -2 && redis.Pttl(seatsKey(left)) == -2 &&
           redis.Text({"ZSCORE", "rumble:seatdue", due(left, "aa11")}).empty() &&
           redis.Text({"ZSCORE", "rumble:seatdue", due(kept, "cc33")}).empty();
  }));
  EXPECT_EQ(redis.Integer({"SISMEMBER", roomSet, Hex("Left")}), 0);
  EXPECT_EQ(redis.Integer({"ZCARD", seatsKey(kept)}), 0);
  EXPECT_EQ(redis.Pttl(roomKey(kept)), -1);
  EXPECT_EQ(redis.Integer({"SISMEMBER", roomSet, Hex("Kept")}), 1);
  EXPECT_EQ(redis.Text({"ZSCORE", "rumble:load", shard}), "1");  // Kept's one member
}

TEST_F(RedisDirectoryTest, AShardsDoorIsAnsweredWithItsPlacementsAndForgottenWhenItsAddressComesBackWithout) {
  RedisDirectoryOptions o;
  o.port = redisPort_;
  o.refreshSeconds = 0.2;
  const std::string shard = "127.0.0.1:7";
  const auto placed = [&](Directory& directory, const std::string& room) {
    Placement p;
    const auto seat = NewSeatId();
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      p = directory.PlaceRoom({"1.0", room}, {}, seat, WallClockMs() + 60'000);
      if (p.status == Placement::Status::Placed) break;
    }
    return p;
  };
  {
    auto withDoor = MakeRedisDirectory(o);
    withDoor->AddShard(shard, 8443);
    const Placement p = placed(*withDoor, "Door");
    ASSERT_EQ(p.status, Placement::Status::Placed);
    EXPECT_EQ(p.shard, shard);
    EXPECT_EQ(p.webSocketPort, 8443);
    EXPECT_EQ(withDoor->ReserveSeat({"1.0", "Door"}, NewSeatId(), WallClockMs() + 60'000).webSocketPort, 8443);
  }
  // The server comes back at the same address without its doors: browsers are no longer sent there.
  auto without = MakeRedisDirectory(o);
  without->AddShard(shard, 0);
  const Placement p = placed(*without, "NoDoor");
  ASSERT_EQ(p.status, Placement::Status::Placed);
  EXPECT_EQ(p.webSocketPort, 0);
}

}  // namespace
}  // namespace rumble::server
