// Seat tickets and the shard router that checks them: a ticket is good once, on its shard, for
// the client it was made for, before it runs out, and only under the cluster's key.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>

#include "server/shard_router.h"
#include "server/ticket.h"
#include "tests/support/temp_dir.h"

namespace rumble::server {
namespace {

constexpr uint32_t kClient = 0x0100007f;  // 127.0.0.1 as ENet keeps it
constexpr uint32_t kOther = 0x0200007f;

class TicketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = MakeLocalDirectory();
    directory_->AddShard("127.0.0.1:1000", 0);
    directory_->AddShard("127.0.0.1:1001", 0);
    for (int i = 0; i < 2; ++i) {
      routers_[i] = std::make_unique<ShardRouter>(*directory_, key_, 5.0);
      routers_[i]->Bind("127.0.0.1:100" + std::to_string(i), [this](PeerId peer) -> std::optional<uint32_t> {
        return peer == 1 ? kClient : kOther;
      });
    }
  }

  // A join of an existing room through shard 0 that is sent to shard 1: the ticket.
  std::vector<uint8_t> JoinTicket() {
    // Fill shard 0 a little so the room goes to shard 1.
    directory_->UpdateRoom("127.0.0.1:1000", {"1.0", "busy"}, {}, 3, {});
    // With 3 members on shard 0 and none on shard 1, the create is redirected. Claiming its ticket
    // and calling RoomChanged on shard 1 publishes the room, which the later RouteJoin needs.
    auto created = routers_[0]->RouteCreate(1, "1.0", "room", {});
    EXPECT_EQ(created.kind, RoomRouter::Route::Kind::There);
    auto seat = routers_[1]->Claim(1, "1.0", created.redirect.ticket);
    // ASSERT cannot be used in a function that returns a value, so a failed claim does not stop
    // the helper; hence the null checks here and in the next call.
    EXPECT_TRUE(seat && seat->create);
    routers_[1]->RoomChanged({"1.0", "room"}, {}, 1, seat ? seat->seat : "");
    auto joined = routers_[0]->RouteJoin(1, "1.0", "room");
    EXPECT_EQ(joined.kind, RoomRouter::Route::Kind::There);
    EXPECT_EQ(joined.redirect.port, 1001);
    return joined.redirect.ticket;
  }

  ClusterKey key_ = ClusterKey::Random();
  std::unique_ptr<Directory> directory_;
  // Declared after the directory they are built on, so they are destroyed before it.
  std::unique_ptr<ShardRouter> routers_[2];
};

TEST_F(TicketTest, SealedTicketsOpenOnlyUnderTheirKey) {
  Ticket t;
  t.appVersion = "1.0";
  t.room = "ABCD";
  t.clientAddress = kClient;
  t.shard = "10.0.0.2:7778";
  t.expiresAtMs = WallClockMs() + 1000;
  t.seat = NewSeatId();
  const auto bytes = SealTicket(t, key_);
  EXPECT_EQ(OpenTicket(bytes, key_), t);
  EXPECT_FALSE(OpenTicket(bytes, ClusterKey::Random()));
  // A single flipped bit in the first, sixth, middle or last byte must be enough to refuse the
  // ticket.
  for (size_t i : {size_t{0}, size_t{5}, bytes.size() / 2, bytes.size() - 1}) {
    auto forged = bytes;
    forged[i] ^= 0x01;
    EXPECT_FALSE(OpenTicket(forged, key_)) << "byte " << i;
  }
  EXPECT_FALSE(OpenTicket(std::span(bytes).first(bytes.size() - 1), key_));
  EXPECT_FALSE(OpenTicket({}, key_));
}

TEST_F(TicketTest, AGoodTicketClaimsItsSeatOnce) {
  const auto ticket = JoinTicket();
  // Each case differs from the good claim in one respect only: the shard, the peer's address or
  // the app version.
  struct Case {
    const char* what;
    int shard;
    PeerId peer;
    std::string app;
  };
  // Refused first, so the good claim below is the first use of the ticket.
  for (const Case& c : {Case{"on another shard", 0, 1, "1.0"}, Case{"by another client", 1, 2, "1.0"},
                        Case{"from another version", 1, 1, "2.0"}})
    EXPECT_FALSE(routers_[c.shard]->Claim(c.peer, c.app, ticket)) << c.what;
  // Success here also shows that the three refused claims did not use the ticket up.
  auto seat = routers_[1]->Claim(1, "1.0", ticket);
  ASSERT_TRUE(seat);
  EXPECT_FALSE(seat->create);
  EXPECT_EQ(seat->room, "room");
  EXPECT_FALSE(routers_[1]->Claim(1, "1.0", ticket)) << "replayed";
}

TEST_F(TicketTest, AnExpiredTicketIsRefused) {
  Ticket t;
  t.kind = Ticket::Kind::Join;
  t.appVersion = "1.0";
  t.room = "room";
  t.clientAddress = kClient;
  t.shard = "127.0.0.1:1001";
  t.expiresAtMs = WallClockMs() - 1;
  t.seat = NewSeatId();
  EXPECT_FALSE(routers_[1]->Claim(1, "1.0", SealTicket(t, key_)));
  // Same seat id, later expiry: the claim now passes, so time was the only reason for the refusal,
  // and that refusal did not spend the seat.
  t.expiresAtMs = WallClockMs() + 1000;
  EXPECT_TRUE(routers_[1]->Claim(1, "1.0", SealTicket(t, key_)));
}

TEST_F(TicketTest, SeatsHeldByTicketsCountAgainstTheRoomsSize) {
  directory_->UpdateRoom("127.0.0.1:1001", {"1.0", "pair"}, {2, true, true}, 1, {});
  EXPECT_EQ(routers_[0]->RouteJoin(1, "1.0", "pair").kind, RoomRouter::Route::Kind::There);
  auto second = routers_[0]->RouteJoin(2, "1.0", "pair");
  EXPECT_EQ(second.kind, RoomRouter::Route::Kind::Refused);
  EXPECT_EQ(second.code, protocol::ErrorCode::RoomFull);
  // Versions never meet.
  EXPECT_EQ(routers_[0]->RouteJoin(1, "2.0", "pair").code, protocol::ErrorCode::RoomNotFound);
}

TEST_F(TicketTest, AConnectionHoldsOneSeatOnItsWayAndAnAddressAFew) {
  // A room of four with its host, on the other shard.
  directory_->UpdateRoom("127.0.0.1:1001", {"1.0", "four"}, {4, true, true}, 1, {});
  // One connection asking again and again holds one seat: the last.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(routers_[0]->RouteJoin(1, "1.0", "four").kind, RoomRouter::Route::Kind::There);
  // So two others still get in; a third from their address (it holds two, and the room's
  // last seat is one's) finds the room full.
  EXPECT_EQ(routers_[0]->RouteJoin(2, "1.0", "four").kind, RoomRouter::Route::Kind::There);
  EXPECT_EQ(routers_[0]->RouteJoin(3, "1.0", "four").kind, RoomRouter::Route::Kind::There);
  EXPECT_EQ(routers_[0]->RouteJoin(4, "1.0", "four").code, protocol::ErrorCode::RoomFull);
  // Its share (three) taken, the address is refused whatever room it asks for, until a seat
  // is claimed.
  directory_->UpdateRoom("127.0.0.1:1001", {"1.0", "big"}, {16, true, true}, 1, {});
  const auto fourth = routers_[0]->RouteJoin(5, "1.0", "big");
  ASSERT_EQ(fourth.kind, RoomRouter::Route::Kind::There);
  EXPECT_EQ(routers_[0]->RouteJoin(6, "1.0", "big").code, protocol::ErrorCode::LimitReached);
  auto seat = routers_[1]->Claim(5, "1.0", fourth.redirect.ticket);
  ASSERT_TRUE(seat);
  routers_[1]->RoomChanged({"1.0", "big"}, {16, true, true}, 2, seat->seat);
  EXPECT_EQ(routers_[0]->RouteJoin(6, "1.0", "big").kind, RoomRouter::Route::Kind::There);
}

TEST_F(TicketTest, SeatsNobodyClaimsGiveTheirLoadBackWithoutBeingAskedFor) {
  // Shard 0 holds two rooms on their way in, shard 1 one: the next room goes to shard 1.
  const uint64_t soon = WallClockMs() + 50;
  EXPECT_EQ(directory_->PlaceRoom({"1.0", "a"}, {}, NewSeatId(), soon + 60'000).shard, "127.0.0.1:1000");
  EXPECT_EQ(directory_->PlaceRoom({"1.0", "b"}, {}, NewSeatId(), soon + 60'000).shard, "127.0.0.1:1001");
  const std::string unclaimed = NewSeatId();
  EXPECT_EQ(directory_->PlaceRoom({"1.0", "c"}, {}, unclaimed, soon).shard, "127.0.0.1:1000");
  EXPECT_TRUE(directory_->SeatHeld({"1.0", "c"}, unclaimed));
  // Once room c's seat runs out unclaimed, shard 0 is as loaded as shard 1 again, though
  // nobody asked for room c.
  while (WallClockMs() <= soon + 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(directory_->PlaceRoom({"1.0", "d"}, {}, NewSeatId(), soon + 60'000).shard, "127.0.0.1:1000");
  EXPECT_FALSE(directory_->SeatHeld({"1.0", "c"}, unclaimed));
  // Placing or reserving the same seat again (an answer that was lost) is the same seat.
  const std::string seat = NewSeatId();
  const auto first = directory_->PlaceRoom({"1.0", "e"}, {}, seat, soon + 60'000);
  const auto again = directory_->PlaceRoom({"1.0", "e"}, {}, seat, soon + 60'000);
  EXPECT_EQ(again.status, Placement::Status::Placed);
  EXPECT_EQ(again.shard, first.shard);
  ASSERT_EQ(first.shard, "127.0.0.1:1001");
  // ... and counted once: two more rooms share out evenly.
  EXPECT_EQ(directory_->PlaceRoom({"1.0", "f"}, {}, NewSeatId(), soon + 60'000).shard, "127.0.0.1:1000");
  EXPECT_EQ(directory_->PlaceRoom({"1.0", "g"}, {}, NewSeatId(), soon + 60'000).shard, "127.0.0.1:1001");
}

TEST(ShardFillTest, RoomsFillTheFullestShardBelowTheMarkAndLobbiesCountAsLoad) {
  auto directory = MakeLocalDirectory();
  for (const char* shard : {"s0", "s1", "s2"}) directory->AddShard(shard, 0);
  directory->SetShardFill(8);
  auto place = [&](const std::string& name) {
    return directory->PlaceRoom({"1.0", name}, {}, NewSeatId(), WallClockMs() + 60'000).shard;
  };
  directory->UpdateRoom("s1", {"1.0", "six"}, {}, 6, {});
  directory->UpdateRoom("s2", {"1.0", "two"}, {}, 2, {});
  EXPECT_EQ(place("a"), "s1");  // the fullest below 8, not the emptiest
  EXPECT_EQ(place("b"), "s1");  // now at 8
  EXPECT_EQ(place("c"), "s2");  // 2 before the empty s0
  // The fill weighs the rooms alone: a lobby of 7 does not make s0 the fullest.
  directory->SetLobby("s0", 7);
  EXPECT_EQ(place("d"), "s2");
  // Every shard's rooms at 8: the least loaded, lobbies counted (s0 8 and 7, s1 8, s2 8).
  directory->UpdateRoom("s0", {"1.0", "eight"}, {8, true, true}, 8, {});
  directory->UpdateRoom("s2", {"1.0", "four"}, {}, 4, {});
  EXPECT_EQ(place("e"), "s1");  // the first of a tie
  EXPECT_EQ(place("f"), "s2");
  // No mark: always the least loaded, lobbies counted (s0 8, s1 9, s2 9).
  directory->SetShardFill(0);
  directory->SetLobby("s0", 0);
  EXPECT_EQ(place("g"), "s0");
}

TEST(ClusterKeyTest, FromAFileOfEnoughBytes) {
  test::TempDir temp("rumble-key");
  const auto& dir = temp.path();
  // These streams are temporaries, closed at the end of each statement, so the contents are on
  // disk before FromFile reads them.
  std::ofstream(dir / "short") << "tiny";
  std::ofstream(dir / "good") << "a secret that is long enough";
  std::ofstream(dir / "same") << "a secret that is long enough";
  EXPECT_FALSE(ClusterKey::FromFile((dir / "short").string()));
  EXPECT_FALSE(ClusterKey::FromFile((dir / "missing").string()));
  EXPECT_FALSE(ClusterKey::FromFile(dir.string()));  // a folder
  auto a = ClusterKey::FromFile((dir / "good").string());
  auto b = ClusterKey::FromFile((dir / "same").string());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Bytes(), b->Bytes());
}

}  // namespace
}  // namespace rumble::server
