// The room client's connection states, driven message by message over a scripted link: each
// test walks the client to a state through what a real server says, then checks what the game
// hears when the next thing happens there.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/room_client.h"
#include "protocol/messages.h"

namespace rumble::net {
namespace {

namespace s2c = protocol::s2c;
namespace c2s = protocol::c2s;
using protocol::ErrorCode;

// A transport whose every event the test says, and which remembers what the client sent.
class ScriptedLink final : public ClientTransport {
 public:
  std::deque<TransportEvent> incoming;
  std::vector<protocol::ClientMessage> sent;
  int connects = 0;
  std::string target;  // empty: the front door

  void Connect() override { ++connects; }
  bool Send(protocol::Channel, std::span<const uint8_t> packet) override {
    auto messages = protocol::DecodeClientPacket(packet);
    EXPECT_TRUE(messages.has_value());
    if (messages) sent.insert(sent.end(), messages->begin(), messages->end());
    return true;
  }
  void Service(double, std::vector<TransportEvent>& out) override {
    while (!incoming.empty()) {
      out.push_back(std::move(incoming.front()));
      incoming.pop_front();
    }
  }
  void Disconnect() override {}
  bool Retarget(const std::string& host, uint16_t) override {
    target = host;
    return true;
  }
};

class RoomClientStates : public ::testing::Test {
 protected:
  RoomClientStates() { Fresh(); }
  // A new client on a new link.
  void Fresh() {
    heard_.clear();
    now_ = 0;
    auto owned = std::make_unique<ScriptedLink>();
    link_ = owned.get();
    client_ = std::make_unique<RoomClient>(std::move(owned));
    client_->SetNickName("Ash");
  }

  void Up() { link_->incoming.push_back({TransportEvent::Kind::Connected, protocol::Channel::Reliable, {}, {}}); }
  void Down() {
    link_->incoming.push_back({TransportEvent::Kind::Disconnected, protocol::Channel::Reliable, {}, "cut"});
  }
  void Say(const protocol::ServerMessage& msg) {
    TransportEvent ev;
    protocol::Encode(msg, ev.bytes);
    link_->incoming.push_back(std::move(ev));
  }
  // Services the client `seconds` later and collects what the game hears.
  void Pump(double seconds = 0.01) {
    now_ += seconds;
    client_->Service(now_);
    while (auto e = client_->NextEvent()) heard_.push_back(std::move(*e));
  }
  template <typename M>
  int Sent() const {
    int n = 0;
    for (const auto& m : link_->sent) n += std::holds_alternative<M>(m) ? 1 : 0;
    return n;
  }
  // The game's events since the last call, by their index in NetEvent.
  std::vector<size_t> Heard() {
    std::vector<size_t> out;
    for (const auto& e : heard_) out.push_back(e.index());
    heard_.clear();
    return out;
  }
  static size_t Index(const NetEvent& e) { return e.index(); }

  s2c::RoomEntered Entered(bool resumed) const {
    s2c::RoomEntered m;
    m.name = "ROOM";
    m.maxPlayers = 4;
    m.localActor = 2;
    m.masterActor = 1;
    m.members = {{1, "Birch", false}, {2, "Ash", false}};
    m.resumeSeconds = 5;
    m.resumeToken = protocol::Bytes(protocol::kResumeTokenBytes, 7);
    m.resumed = resumed;
    return m;
  }

  // The transport connects and the server greets.
  void Handshake() {
    Up();
    Pump();
    Say(s2c::Welcome{});
    Pump();
  }
  // Connected at the front door and told so.
  void InLobby() {
    client_->Connect("1.0");
    Handshake();
    ASSERT_EQ(Heard(), std::vector<size_t>{Index(event::ConnectedToServer{})});
  }
  // A join sent to the front door, redirected and shown on the room's shard.
  void ClaimingSeat() {
    ASSERT_TRUE(client_->JoinRoom("ROOM"));
    Say(s2c::Redirect{"shard", 7778, protocol::Bytes{1, 2, 3}});
    Pump();
    ASSERT_EQ(link_->target, "shard");
    Handshake();
    ASSERT_EQ(Sent<c2s::ClaimSeat>(), 1);
  }
  // In a room, through the front door or through a redirect to the room's shard.
  void InRoom(bool onShard) {
    InLobby();
    if (onShard) ClaimingSeat();
    else ASSERT_TRUE(client_->JoinRoom("ROOM"));
    Say(Entered(false));
    Pump();
    ASSERT_TRUE(client_->InRoom());
    heard_.clear();
  }
  // The link dropped in the room and a new connection is asking for the place back.
  void AskingBack(bool onShard) {
    InRoom(onShard);
    Down();
    Pump();
    Pump();  // the first try goes out at once
    Handshake();
    ASSERT_EQ(Sent<c2s::Resume>(), 1);
    ASSERT_TRUE(client_->Resuming());
    heard_.clear();
  }

  ScriptedLink* link_ = nullptr;
  std::unique_ptr<RoomClient> client_;
  std::vector<NetEvent> heard_;
  double now_ = 0;
};

TEST_F(RoomClientStates, AResumeRefusedOnAShardLeavesTheGameConnectedAtTheFrontDoorAndSaysSo) {
  AskingBack(/*onShard=*/true);
  Say(s2c::JoinFailed{static_cast<uint16_t>(ErrorCode::ResumeRefused), "The room could not be resumed"});
  Pump();
  EXPECT_EQ(link_->target, "");  // back at the front door
  Handshake();
  // The room is lost, and the lobby is there again: a menu that greyed its buttons on the loss
  // brings them back.
  EXPECT_EQ(Heard(), (std::vector<size_t>{Index(event::ConnectionLost{}), Index(event::ConnectedToServer{})}));
  EXPECT_TRUE(client_->IsConnected());
  EXPECT_FALSE(client_->Resuming());
  EXPECT_FALSE(client_->InRoom());
  EXPECT_TRUE(client_->JoinRoom("OTHER"));
}

TEST_F(RoomClientStates, AnErrorWhileThePlaceIsAskedBackDoesNotEndTheResume) {
  for (bool onShard : {false, true}) {
    SCOPED_TRACE(onShard ? "on a shard" : "at the front door");
    Fresh();
    AskingBack(onShard);
    Say(s2c::Error{static_cast<uint16_t>(ErrorCode::NotReady), "slow down"});
    Say(Entered(/*resumed=*/true));
    Pump();
    const std::vector<size_t> heard = Heard();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), Index(event::ServerError{}));
    EXPECT_EQ(heard.back(), Index(event::Resumed{}));
    EXPECT_TRUE(client_->InRoom());
    EXPECT_FALSE(client_->Resuming());
    EXPECT_EQ(link_->target, onShard ? "shard" : "");
  }
}

TEST_F(RoomClientStates, AShardThatDropsBeforeSeatingUsIsARefusedEntryNotALostConnection) {
  InLobby();
  ClaimingSeat();
  Down();
  Pump();
  EXPECT_EQ(link_->target, "");
  Handshake();
  EXPECT_EQ(Heard(), std::vector<size_t>{Index(event::JoinRoomFailed{})});
  EXPECT_TRUE(client_->IsConnected());
  EXPECT_TRUE(client_->JoinRoom("ROOM"));
}

TEST_F(RoomClientStates, AServerThatDoesNotAnswerIsAskedAgainOnAFreshConnectionUntilTheDeadline) {
  struct Case {
    const char* what;
    double answersAfter;  // link seconds after the first try; <0: never
    int connects;
    bool connected;
  };
  for (const Case& k : {Case{"answers the first try", 1.0, 1, true}, Case{"answers the second try", 4.0, 2, true},
                        Case{"answers the third try", 12.0, 3, true}, Case{"never answers", -1, 4, false}}) {
    SCOPED_TRACE(k.what);
    Fresh();
    client_->Connect("1.0");
    for (double t = 0; t < RoomClient::kConnectSeconds + 1; t += 0.25) {
      if (k.answersAfter >= 0 && t >= k.answersAfter && !client_->IsConnected()) Handshake();
      else Pump(0.25);
    }
    EXPECT_EQ(link_->connects, k.connects);
    EXPECT_EQ(client_->IsConnected(), k.connected);
    EXPECT_EQ(Heard(), std::vector<size_t>{k.connected ? Index(event::ConnectedToServer{}) : Index(event::ConnectionLost{})});
  }
}

TEST_F(RoomClientStates, AShardThatNeverAnswersSendsTheJoinBackRefusedWithinTheDeadline) {
  InLobby();
  ASSERT_TRUE(client_->JoinRoom("ROOM"));
  Say(s2c::Redirect{"shard", 7778, protocol::Bytes{1, 2, 3}});
  Pump();
  const int connects = link_->connects;
  for (double t = 0; t < RoomClient::kConnectSeconds + 0.5; t += 0.25) Pump(0.25);
  EXPECT_GT(link_->connects, connects + 1);  // the shard was asked again
  EXPECT_EQ(link_->target, "");
  Handshake();
  EXPECT_EQ(Heard(), std::vector<size_t>{Index(event::JoinRoomFailed{})});
  EXPECT_TRUE(client_->IsConnected());
}

}  // namespace
}  // namespace rumble::net
