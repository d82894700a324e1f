// A room server with a reward key: creating or joining a room needs a fresh, unused token
// signed by the ad server's key, so a client that skips the video gets no room.

#include <gtest/gtest.h>

#include "platform/net/room_client.h"
#include "memory_hub/memory_hub.h"
#include "protocol/reward_token.h"

namespace rumble::net {
namespace {

using protocol::ErrorCode;
// Serves both as the server's clock and as the default signing time, so a token's age in a test is
// exact and does not depend on the real time.
constexpr int64_t kNowMs = 1'700'000'000'000;

class RewardKeyTest : public ::testing::Test {
 protected:
  static server::ServerOptions WithKey(const reward::RewardSigner& signer) {
    server::ServerOptions o;
    o.rewardKey = *reward::DecodePublicKey(signer.PublicKey());
    o.unixMillis = [] { return kNowMs; };
    return o;
  }
  // Reads signer_ while building hub_, which works because signer_ is declared first and members
  // are initialised in declaration order.
  RewardKeyTest() : hub_(WithKey(signer_), 3) {}

  // Drains the events of connecting, so a later Outcome sees just what the test itself caused. The
  // reference stays valid as more clients are added, since the vector holds pointers.
  RoomClient& Add() {
    clients_.push_back(std::make_unique<RoomClient>(hub_.CreateClient()));
    clients_.back()->Connect("1.0");
    Pump();
    while (clients_.back()->NextEvent()) {}
    return *clients_.back();
  }
  // Moves the shared clock on by 0.04 in four steps and services every client at each, so requests
  // and their replies get several turns to pass.
  void Pump() {
    for (int i = 0; i < 4; ++i) {
      now_ += 0.01;
      for (auto& c : clients_) c->Service(now_);
    }
  }
  // The refusal code of the last create or join, 0 when it went through.
  static int Outcome(RoomClient& c) {
    // Stays -1 when no matching event is queued, so silence is not mistaken for success; with
    // several, the last one wins. The loop empties the queue.
    int code = -1;
    while (auto e = c.NextEvent()) {
      if (auto* f = std::get_if<event::JoinRoomFailed>(&*e)) code = f->code;
      else if (auto* s = std::get_if<event::ServerError>(&*e)) code = s->code;
      else if (std::holds_alternative<event::RoomJoined>(*e)) code = 0;
    }
    return code;
  }
  std::string Token(const std::string& id, int64_t atMs = kNowMs, const reward::RewardSigner* by = nullptr) {
    return (by ? *by : signer_).Sign({id, "video-unit", "ann", 1, "game", atMs});
  }

  reward::RewardSigner signer_ = *reward::RewardSigner::FromSecret(reward::RewardSigner::NewSecret());
  MemoryHub hub_;
  double now_ = 0;
  std::vector<std::unique_ptr<RoomClient>> clients_;
};

TEST_F(RewardKeyTest, OnlyAFreshUnusedTokenOfTheKeyOpensARoom) {
  const auto other = *reward::RewardSigner::FromSecret(reward::RewardSigner::NewSecret());
  std::string tampered = Token("t");
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
  const int refused = static_cast<int>(ErrorCode::RewardRequired);
  struct Case { const char* name; std::string token; int outcome; };
  const Case cases[] = {
      {"no token", "", refused},
      {"a good token", Token("v1"), 0},
      {"the same token again", Token("v1"), refused},
      {"a tampered token", tampered, refused},
      {"a token of another key", Token("v2", kNowMs, &other), refused},
      {"a token eleven minutes old", Token("v3", kNowMs - 11 * 60'000), refused},
      // What the server took before it started is forgotten: such a token may have been used.
      {"a token from before the server started", Token("v5", kNowMs - 60'000), refused},
      {"another good token", Token("v4"), 0},
  };
  int room = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoomClient& client = Add();
    if (!c.token.empty()) {
      ASSERT_TRUE(client.SendRewardToken(c.token));
    }
    client.CreateRoom("R" + std::to_string(room++), {});
    Pump();
    EXPECT_EQ(Outcome(client), c.outcome);
    EXPECT_EQ(client.InRoom(), c.outcome == 0);
  }
}

TEST_F(RewardKeyTest, JoiningNeedsItsOwnTokenAndATokenServesOnce) {
  RoomClient& host = Add();
  host.SendRewardToken(Token("host"));
  host.CreateRoom("R", {});
  Pump();
  ASSERT_EQ(Outcome(host), 0);

  RoomClient& guest = Add();
  guest.JoinRoom("R");
  Pump();
  EXPECT_EQ(Outcome(guest), static_cast<int>(ErrorCode::RewardRequired));
  guest.SendRewardToken(Token("guest"));
  guest.JoinRoom("R");
  Pump();
  EXPECT_EQ(Outcome(guest), 0);
  guest.LeaveRoom();
  Pump();
  // Called to discard the events of leaving, so the next Outcome reports on the second join alone.
  Outcome(guest);
  guest.JoinRoom("R");  // the token was used up by the first join
  Pump();
  EXPECT_EQ(Outcome(guest), static_cast<int>(ErrorCode::RewardRequired));
}

TEST_F(RewardKeyTest, ACreateOrJoinTheRoomRefusesLeavesTheTokenForTheNextTry) {
  RoomClient& host = Add();
  host.SendRewardToken(Token("host"));
  host.CreateRoom("Taken", {});
  Pump();
  ASSERT_EQ(Outcome(host), 0);

  RoomClient& player = Add();
  player.SendRewardToken(Token("player"));
  player.CreateRoom("Taken", {});
  Pump();
  EXPECT_EQ(Outcome(player), static_cast<int>(ErrorCode::RoomNameTaken));
  player.JoinRoom("Missing");
  Pump();
  EXPECT_EQ(Outcome(player), static_cast<int>(ErrorCode::RoomNotFound));
  player.JoinRoom("Taken");  // the one video watched still pays for it
  Pump();
  EXPECT_EQ(Outcome(player), 0);
}

}  // namespace
}  // namespace rumble::net
