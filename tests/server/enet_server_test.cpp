// The room service over real ENet on 127.0.0.1 with ephemeral ports. Every wait is a
// bounded loop that stops by itself.

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/net/enet_transport.h"
#include "platform/net/room_client.h"
#include "protocol/connect_cookie.h"
#include "server/enet_server.h"

namespace rumble::server {
namespace {

using net::EnetClientOptions;
using net::EnetClientTransport;
using net::NetEvent;
using net::RoomClient;
namespace event = net::event;

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

EnetServerOptions TestOptions() {
  EnetServerOptions o;
  o.bindAddress = "127.0.0.1";
  o.port = 0;
  o.maxPeers = 8;
  o.maxPeersPerAddress = 8;
  o.timeoutLimit = 2;
  o.timeoutMinimumMs = 200;
  o.timeoutMaximumMs = 600;
  return o;
}

// A throng from one address: every share of one address off, room for `peers` of it.
EnetServerOptions ThrongOptions(size_t peers, size_t halfOpen) {
  EnetServerOptions o = TestOptions();
  o.maxPeers = peers;
  o.maxPeersPerAddress = peers;
  o.maxHalfOpen = halfOpen;
  o.maxHalfOpenPerAddress = 0;
  o.room.maxPendingPeers = peers;
  o.room.maxPendingPerAddress = 0;
  return o;
}

class EnetServerTest : public ::testing::Test {
 protected:
  struct Client {
    std::unique_ptr<RoomClient> rc;
    std::vector<NetEvent> events;
    bool serviced = true;
    // Serviced only this often: it hears and answers late, as over a long round trip.
    double period = 0;
    double next = 0;
  };

  void StartServer(EnetServerOptions options = TestOptions()) {
    server_ = std::make_unique<EnetServer>(options);
    ASSERT_TRUE(server_->Start());
    ASSERT_NE(server_->Port(), 0);
  }

  EnetClientOptions ClientOptions() const {
    EnetClientOptions o;
    o.host = "127.0.0.1";
    o.port = server_->Port();
    o.timeoutLimit = 2;
    o.timeoutMinimumMs = 300;
    o.timeoutMaximumMs = 1000;
    return o;
  }

  Client& AddClient(const std::string& nick) {
    auto& c = clients_.emplace_back(std::make_unique<Client>());
    c->rc = std::make_unique<RoomClient>(std::make_unique<EnetClientTransport>(ClientOptions()));
    c->rc->SetNickName(nick);
    c->rc->Connect("1.0");
    return *c;
  }

  template <typename E>
  static bool Has(const Client& c) {
    for (const auto& e : c.events)
      if (std::holds_alternative<E>(e)) return true;
    return false;
  }

  // Runs server and clients until pred holds or the time runs out; returns pred().
  bool RunUntil(const std::function<bool()>& pred, double seconds = 5.0) {
    const double end = Now() + seconds;
    while (Now() < end) {
      server_->Service(1);
      for (auto& c : clients_) {
        if (!c->serviced || Now() < c->next) continue;
        c->next = Now() + c->period;
        c->rc->Service(Now());
        while (auto e = c->rc->NextEvent()) c->events.push_back(std::move(*e));
      }
      for (auto& raw : raws_) {
        rawEvents_.clear();
        raw->Service(Now(), rawEvents_);
        for (auto& e : rawEvents_)
          if (e.kind == net::TransportEvent::Kind::Disconnected) ++rawLost_;
          else if (e.kind == net::TransportEvent::Kind::Connected) ++rawConnected_;
      }
      if (pred()) return true;
    }
    return pred();
  }

  // The server's address, for clients made directly on ENet.
  ENetAddress ServerAddress() const {
    ENetAddress to{};
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = server_->Port();
    return to;
  }

  EnetClientTransport& AddRaw() {
    raws_.push_back(std::make_unique<EnetClientTransport>(ClientOptions()));
    raws_.back()->Connect();
    return *raws_.back();
  }

  // A raw connection that has said hello, and whose hello the server has counted.
  EnetClientTransport& AddGreetedRaw() {
    EnetClientTransport& raw = AddRaw();
    const int connected = rawConnected_ + 1;
    EXPECT_TRUE(RunUntil([&] { return rawConnected_ == connected; }));
    std::vector<uint8_t> hello;
    protocol::Encode(protocol::ClientMessage{protocol::c2s::Hello{protocol::kProtocolVersion, "1.0"}}, hello);
    const uint64_t before = server_->Stats().messagesIn;
    raw.Send(protocol::Channel::Reliable, hello);
    EXPECT_TRUE(RunUntil([&] { return server_->Stats().messagesIn == before + 1; }));
    return raw;
  }

  std::unique_ptr<EnetServer> server_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::vector<std::unique_ptr<EnetClientTransport>> raws_;
  std::vector<net::TransportEvent> rawEvents_;
  int rawLost_ = 0;
  int rawConnected_ = 0;
};

TEST_F(EnetServerTest, TwoClientsMeetAndCall) {
  StartServer();
  Client& a = AddClient("a");
  Client& b = AddClient("b");
  ASSERT_TRUE(RunUntil([&] { return Has<event::ConnectedToServer>(a) && Has<event::ConnectedToServer>(b); }));
  ASSERT_TRUE(a.rc->CreateRoom("R", {}));
  ASSERT_TRUE(RunUntil([&] { return Has<event::RoomJoined>(a); }));
  ASSERT_TRUE(b.rc->JoinRoom("R"));
  ASSERT_TRUE(RunUntil([&] { return Has<event::RoomJoined>(b) && Has<event::PlayerEnteredRoom>(a); }));
  a.rc->SendRpc(7, "HostStartGame", net::RpcTarget::All(), {protocol::Vec3{1, 2, 3}});
  ASSERT_TRUE(RunUntil([&] { return Has<event::RpcReceived>(b); }));
  for (const auto& e : b.events)
    if (auto* rpc = std::get_if<event::RpcReceived>(&e)) {
      EXPECT_EQ(rpc->method, "HostStartGame");
      EXPECT_EQ(rpc->senderActor, 1);
      EXPECT_EQ(std::get<protocol::Vec3>(rpc->args[0]), (protocol::Vec3{1, 2, 3}));
    }
  // The server's datagrams went out through its batch, not one system call each from ENet.
  EXPECT_GT(server_->Batch()->DatagramsOut(), 0u);
}

TEST_F(EnetServerTest, AClientThatVanishesGoesQuietThenLeavesItsRoomWhenItsWindowIsOver) {
  EnetServerOptions options = TestOptions();
  options.room.resumeSeconds = 0.5;
  StartServer(options);
  Client& a = AddClient("a");
  Client& b = AddClient("b");
  ASSERT_TRUE(RunUntil([&] { return Has<event::ConnectedToServer>(a) && Has<event::ConnectedToServer>(b); }));
  a.rc->CreateRoom("R", {});
  ASSERT_TRUE(RunUntil([&] { return Has<event::RoomJoined>(a); }));
  b.rc->JoinRoom("R");
  ASSERT_TRUE(RunUntil([&] { return Has<event::RoomJoined>(b); }));
  a.events.clear();
  a.rc->SendRpc(7, "KeepBusy", net::RpcTarget::Others(), {});
  b.serviced = false;  // no goodbye, no acks: gone
  ASSERT_TRUE(RunUntil([&] { return Has<event::PlayerWentQuiet>(a); }, 10.0));
  EXPECT_FALSE(Has<event::PlayerLeftRoom>(a));
  EXPECT_TRUE(a.rc->IsMasterClient());
  ASSERT_TRUE(RunUntil([&] { return Has<event::PlayerLeftRoom>(a); }, 10.0));
  EXPECT_EQ(a.rc->Room().MemberCount(), 1);
  EXPECT_TRUE(a.rc->IsMasterClient());
}

TEST_F(EnetServerTest, OversizedPacketsAreRefused) {
  StartServer();
  EnetClientTransport& raw = AddGreetedRaw();
  ASSERT_EQ(server_->Stats().messagesIn, 1u);

  // Over the codec's cap but under ENet's: decoded never, counted as dropped.
  raw.Send(protocol::Channel::Reliable, std::vector<uint8_t>(protocol::kMaxClientPacketBytes + 1, 2));
  ASSERT_TRUE(RunUntil([&] { return server_->Stats().droppedByRule == 1; }));
  // Over ENet's packet cap: ENet itself throws the fragments away, nothing reaches the rooms.
  raw.Send(protocol::Channel::Reliable, std::vector<uint8_t>(TestOptions().maxPacketBytes + 1024, 2));
  RunUntil([] { return false; }, 0.5);
  EXPECT_EQ(server_->Stats().messagesIn, 2u);

  // A bare datagram larger than any ENet datagram is junk: skipped, and the round goes on.
  ENetSocket junk = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  const ENetAddress to = ServerAddress();
  std::vector<uint8_t> big(6000, 7);
  ENetBuffer buffer{big.data(), big.size()};
  ASSERT_EQ(enet_socket_send(junk, &to, &buffer, 1), 6000);
  enet_socket_destroy(junk);
  ASSERT_TRUE(RunUntil([&] { return server_->Batch()->Oversized() == 1; }));
  RunUntil([] { return false; }, 0.3);
  EXPECT_EQ(rawLost_, 0);
}

TEST_F(EnetServerTest, OneRoundTakesEveryWaitingDatagramBeforeSending) {
  StartServer();
  EnetClientTransport& raw = AddGreetedRaw();
  ASSERT_EQ(server_->Stats().messagesIn, 1u);

  // More datagrams than one ENet service call reads (256), each sent on its own; on
  // loopback they are in the server's socket once the client's send returns.
  constexpr int kDatagrams = 600;
  std::vector<uint8_t> sync;
  protocol::Encode(protocol::ClientMessage{protocol::c2s::Sync{1, {1, 2, 3}}}, sync);
  for (int i = 0; i < kDatagrams; ++i) {
    raw.Send(protocol::Channel::Reliable, sync);
    rawEvents_.clear();
    raw.Service(Now(), rawEvents_);
  }
  server_->Service(0);
  EXPECT_EQ(server_->Stats().messagesIn, 1u + kDatagrams);
}

TEST_F(EnetServerTest, PeersFromOneAddressAreCapped) {
  auto options = TestOptions();
  options.maxPeersPerAddress = 2;
  StartServer(options);
  for (int i = 0; i < 3; ++i) AddRaw();
  ASSERT_TRUE(RunUntil([&] { return rawConnected_ + rawLost_ == 3; }, 8.0));
  EXPECT_EQ(rawConnected_, 2);
  EXPECT_EQ(rawLost_, 1);
}

TEST_F(EnetServerTest, ThePeerWindowWidensForAThrongAndNarrowsWhenItLeaves) {
  auto options = ThrongOptions(300, 300);
  StartServer(options);
  const size_t quiet = server_->PeerWindow();
  ASSERT_LT(quiet, 150u);
  // More connections than the window first holds, all at once: every one gets a slot.
  for (int i = 0; i < 150; ++i) AddRaw();
  ASSERT_TRUE(RunUntil([&] { return rawConnected_ == 150; }, 10.0));
  EXPECT_EQ(rawLost_, 0);
  EXPECT_GE(server_->PeerWindow(), 150u);
  EXPECT_LE(server_->PeerWindow(), options.maxPeers);
  // They leave: the window narrows again, and newcomers still get in.
  for (auto& raw : raws_) raw->Disconnect();
  raws_.clear();
  ASSERT_TRUE(RunUntil([&] { return server_->PeerWindow() == quiet; }, 5.0));
  rawConnected_ = 0;
  for (int i = 0; i < 3; ++i) AddRaw();
  EXPECT_TRUE(RunUntil([&] { return rawConnected_ == 3; }));
}

TEST_F(EnetServerTest, AThrongOverTheHalfOpenSlotsStrandsNoClientThatHeardItsAnswer) {
  auto options = ThrongOptions(64, 8);
  options.room.handshakeTimeoutSeconds = 30;  // these phones never say hello
  StartServer(options);
  ENetHost* phones = enet_host_create(nullptr, 16, protocol::kChannelCount, 0, 0);
  ASSERT_NE(phones, nullptr);
  const ENetAddress to = ServerAddress();
  auto connect = [&] {
    ENetPeer* peer = enet_host_connect(phones, &to, protocol::kChannelCount, 0);
    ASSERT_NE(peer, nullptr);
    enet_peer_timeout(peer, 2, 300, 1000);
  };
  int connected = 0, lost = 0;
  auto hear = [&] {
    ENetEvent ev{};
    for (int r = enet_host_service(phones, &ev, 0); r > 0; r = enet_host_check_events(phones, &ev)) {
      connected += ev.type == ENET_EVENT_TYPE_CONNECT;
      lost += ev.type == ENET_EVENT_TYPE_DISCONNECT;
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    }
  };
  // The first eight are answered. The next eight's connects reach the server before the
  // first eight's acknowledgements of their answers, which the first eight send believing
  // themselves connected.
  for (int i = 0; i < 8; ++i) connect();
  enet_host_flush(phones);
  RunUntil([] { return false; }, 0.05);
  for (int i = 0; i < 8; ++i) connect();
  enet_host_flush(phones);
  for (const double end = Now() + 1.0; connected < 8 && Now() < end;) hear();
  ASSERT_EQ(connected, 8);
  enet_host_flush(phones);
  // Every one of them is in, on both sides, and none is lost.
  EXPECT_TRUE(RunUntil([&] {
    hear();
    return connected == 16 && server_->Stats().peers == 16;
  }, 4.0));
  RunUntil([&] { hear(); return false; }, 1.5);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(server_->Stats().peers, 16u);
  enet_host_destroy(phones);
}

TEST_F(EnetServerTest, IdleHandshakesCannotLockNewcomersOut) {
  auto options = TestOptions();
  options.room.maxPendingPeers = 2;
  StartServer(options);
  // Two connections that finish ENet's handshake and never say hello take every pending place.
  AddRaw();
  AddRaw();
  ASSERT_TRUE(RunUntil([&] { return rawConnected_ == 2; }));
  // A player still gets in; the oldest idle connection makes way.
  Client& player = AddClient("p");
  ASSERT_TRUE(RunUntil([&] { return Has<event::ConnectedToServer>(player) && rawLost_ == 1; }, 8.0));
  EXPECT_EQ(server_->Stats().evictedPending, 1u);
  EXPECT_EQ(server_->Stats().peers, 2u);
  RunUntil([] { return false; }, 0.3);
  EXPECT_FALSE(Has<event::ConnectionLost>(player));
}

TEST_F(EnetServerTest, TheGamesClientSaysHelloInTheDatagramThatCompletesItsConnect) {
  // A bare ENet host in the server's place, to see what arrives with the connect.
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  address.port = 0;
  ENetHost* host = enet_host_create(&address, 4, protocol::kChannelCount, 0, 0);
  ASSERT_NE(host, nullptr);
  ENetAddress bound{};
  enet_socket_get_address(host->socket, &bound);
  EnetClientOptions o;
  o.host = "127.0.0.1";
  o.port = bound.port;
  RoomClient client(std::make_unique<EnetClientTransport>(o));
  client.Connect("1.0");
  ENetEvent ev{};
  bool connected = false;
  for (const double end = Now() + 5; !connected && Now() < end;) {
    client.Service(Now());
    while (!connected && enet_host_service(host, &ev, 1) > 0) connected = ev.type == ENET_EVENT_TYPE_CONNECT;
  }
  ASSERT_TRUE(connected);
  // The client is not serviced again: its hello must already be here.
  std::optional<protocol::ClientMessage> hello;
  while (!hello && enet_host_service(host, &ev, 20) > 0) {
    if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
    auto messages = protocol::DecodeClientPacket({ev.packet->data, ev.packet->dataLength});
    if (messages && !messages->empty()) hello = messages->front();
    enet_packet_destroy(ev.packet);
  }
  ASSERT_TRUE(hello.has_value()) << "nothing came with the connect";
  ASSERT_TRUE(std::holds_alternative<protocol::c2s::Hello>(*hello));
  EXPECT_EQ(std::get<protocol::c2s::Hello>(*hello).appVersion, "1.0");
  client.Disconnect();
  enet_host_destroy(host);
}

// A connect as ENet's first datagram carries it, from a socket that never answers: costs a
// forger one datagram and no reply path.
class ForgedConnects {
 public:
  explicit ForgedConnects(uint16_t port, const char* from = "127.0.0.1")
      : socket_(enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM)) {
    enet_address_set_host_ip(&to_, "127.0.0.1");
    to_.port = port;
    ENetAddress any{};
    enet_address_set_host_ip(&any, from);
    enet_socket_bind(socket_, &any);
    enet_socket_set_option(socket_, ENET_SOCKOPT_NONBLOCK, 1);
  }
  ~ForgedConnects() { enet_socket_destroy(socket_); }

  void Send(uint32_t connectId) {
    auto datagram = protocol::BareConnect(connectId, 0);
    ENetBuffer buffer{datagram.data(), datagram.size()};
    enet_socket_send(socket_, &to_, &buffer, 1);
  }
  // Datagrams the server sent back, read without waiting.
  int Replies() {
    uint8_t bytes[2048];
    ENetBuffer buffer{bytes, sizeof bytes};
    ENetAddress from{};
    while (enet_socket_receive(socket_, &from, &buffer, 1) > 0) ++replies_;
    return replies_;
  }

 private:
  ENetSocket socket_;
  ENetAddress to_{};
  int replies_ = 0;
};

TEST_F(EnetServerTest, ForgedConnectsHoldFewSlotsAndGetFewReplies) {
  auto options = TestOptions();
  options.maxHalfOpen = 3;
  options.halfOpenTimeoutMs = 700;
  StartServer(options);
  // One connect that is never finished: answered, answered again once, then forgotten
  // (ENet alone answers again at 0.5 s, 1.5 s, 3.5 s... for half a minute).
  ForgedConnects forger(server_->Port());
  forger.Send(1);
  RunUntil([] { return false; }, 2.5);
  EXPECT_LE(forger.Replies(), 2);
  EXPECT_GE(forger.Replies(), 1);
  EXPECT_EQ(server_->HalfOpenDropped(), 1u);

  // A flood of them takes at most the half-open slots, and a player still gets in.
  for (uint32_t id = 2; id < 40; ++id) forger.Send(id);
  RunUntil([] { return false; }, 0.1);
  Client& player = AddClient("p");
  ASSERT_TRUE(RunUntil([&] { return Has<event::ConnectedToServer>(player); }));
  EXPECT_GE(server_->HalfOpenDropped(), 30u);
}

TEST_F(EnetServerTest, AFloodOfConnectsFromAFewAddressesCannotEvictAHandshakeOnItsWay) {
  auto options = TestOptions();
  options.maxHalfOpen = 8;
  options.maxHalfOpenPerAddress = 2;
  StartServer(options);
  // The player's connect (after its cookie) is answered, and its answer waits for it, as over
  // a long round trip.
  Client& player = AddClient("p");
  player.serviced = false;
  for (int i = 0; i < 2; ++i) {
    player.rc->Service(Now());
    RunUntil([] { return false; }, 0.05);
  }
  // Meanwhile many more connects than there are slots, from four addresses of another network.
  std::vector<std::unique_ptr<ForgedConnects>> forgers;
  for (const char* from : {"127.0.1.1", "127.0.1.2", "127.0.1.3", "127.0.1.4"})
    forgers.push_back(std::make_unique<ForgedConnects>(server_->Port(), from));
  for (uint32_t id = 1; id <= 40; ++id) {
    forgers[id % forgers.size()]->Send(id);
    if (id % 8 == 0) RunUntil([] { return false; }, 0.01);
  }
  EXPECT_GE(server_->HalfOpenDropped(), 30u);
  player.serviced = true;
  EXPECT_TRUE(RunUntil([&] { return Has<event::ConnectedToServer>(player); }));
}

TEST_F(EnetServerTest, AFloodOfForgedConnectsFromTheNewcomersOwnNetworkCannotOutrunItsRoundTrip) {
  auto options = TestOptions();
  options.maxHalfOpen = 8;
  options.maxHalfOpenPerAddress = 2;
  options.halfOpenWithoutCookie = 4;
  StartServer(options);
  // While handshakes are few, a client that asks no cookie (an older one) is let in.
  ENetHost* older = enet_host_create(nullptr, 1, protocol::kChannelCount, 0, 0);
  ASSERT_NE(older, nullptr);
  const ENetAddress to = ServerAddress();
  ASSERT_NE(enet_host_connect(older, &to, protocol::kChannelCount, 0), nullptr);
  ENetEvent ev{};
  EXPECT_TRUE(RunUntil([&] { return enet_host_service(older, &ev, 0) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT; }));
  enet_peer_disconnect_now(ev.peer, 0);
  enet_host_flush(older);
  enet_host_destroy(older);
  RunUntil([] { return false; }, 0.1);

  // The player hears the server only every 150 ms; meanwhile connects come from 200 other
  // addresses of its own /24, a few every millisecond, far more than the slots, for as long
  // as it tries. Each address holds no more slots than the player does.
  std::vector<std::unique_ptr<ForgedConnects>> forgers;
  for (int i = 2; i < 202; ++i)
    forgers.push_back(std::make_unique<ForgedConnects>(server_->Port(), ("127.0.0." + std::to_string(i)).c_str()));
  Client& player = AddClient("p");
  player.period = 0.15;
  uint32_t id = 0;
  EXPECT_TRUE(RunUntil([&] {
    for (int k = 0; k < 4; ++k, ++id) forgers[id % forgers.size()]->Send(id + 1);
    return Has<event::ConnectedToServer>(player);
  }));
  EXPECT_GT(server_->ConnectsWithoutCookie(), 100u);
}

TEST_F(EnetServerTest, AMemberCutForItsBacklogKeepsItsPlace) {
  auto options = TestOptions();
  options.maxBacklogBytes = 64 * 1024;
  options.room.resumeSeconds = 5;
  StartServer(options);
  Client& host = AddClient("host");
  Client& guest = AddClient("guest");
  ASSERT_TRUE(RunUntil([&] { return Has<event::ConnectedToServer>(host) && Has<event::ConnectedToServer>(guest); }));
  host.rc->CreateRoom("R", {});
  ASSERT_TRUE(RunUntil([&] { return Has<event::RoomJoined>(host); }));
  guest.rc->JoinRoom("R");
  ASSERT_TRUE(RunUntil([&] { return Has<event::RoomJoined>(guest) && Has<event::PlayerEnteredRoom>(host); }));
  // The guest stops taking anything in while the host's calls pile up for it.
  guest.serviced = false;
  const std::vector<net::RpcArg> big{std::vector<uint8_t>(protocol::kMaxArgBytes, 3)};
  for (int i = 0; i < 100; ++i) host.rc->SendRpc(1, "Paint", net::RpcTarget::Others(), big);
  ASSERT_TRUE(RunUntil([&] { return server_->ClosedForBacklog() == 1; }));
  // It went quiet, not away, and its game takes the place back.
  ASSERT_TRUE(RunUntil([&] { return Has<event::PlayerWentQuiet>(host); }));
  EXPECT_FALSE(Has<event::PlayerLeftRoom>(host));
  guest.serviced = true;
  EXPECT_TRUE(RunUntil([&] { return guest.rc->InRoom() && !guest.rc->Resuming() && server_->Stats().resumed == 1; }));
  EXPECT_FALSE(Has<event::PlayerLeftRoom>(host));
}

// Packs messages into as few client packets as the codec allows.
std::vector<std::vector<uint8_t>> Packets(const std::vector<protocol::ClientMessage>& messages) {
  std::vector<std::vector<uint8_t>> packets;
  protocol::BatchBuilder batch;
  std::vector<uint8_t> bytes;
  for (const auto& m : messages) {
    bytes.clear();
    protocol::Encode(m, bytes);
    if (!batch.Empty() && !batch.Fits(bytes.size(), protocol::kMaxClientPacketBytes)) {
      packets.emplace_back(batch.Packet().begin(), batch.Packet().end());
      batch.Clear();
    }
    batch.Add(bytes);
  }
  if (!batch.Empty()) packets.emplace_back(batch.Packet().begin(), batch.Packet().end());
  return packets;
}

TEST_F(EnetServerTest, AJoinLoopOnABigRoomIsCutOffAndTheRoomCarriesOn) {
  auto options = TestOptions();
  options.maxBacklogBytes = 128 * 1024;
  const std::vector<net::RpcArg> big{std::vector<uint8_t>(protocol::kMaxArgBytes, 9)};
  std::vector<uint8_t> call;
  protocol::Encode(protocol::ServerMessage{protocol::s2c::Rpc{1, 1, "Paint", big}}, call);
  options.room.maxBufferedBytes = 100 * call.size();
  StartServer(options);
  Client& host = AddClient("host");
  ASSERT_TRUE(RunUntil([&] { return Has<event::ConnectedToServer>(host); }));
  host.rc->CreateRoom("Big", {});
  ASSERT_TRUE(RunUntil([&] { return Has<event::RoomJoined>(host); }));
  // Buffered calls with the largest byte array, up to the room's byte cap and one more.
  for (int i = 0; i < 101; ++i) host.rc->SendRpc(1, "Paint", net::RpcTarget::AllBuffered(), big);
  ASSERT_TRUE(RunUntil([&] { return Has<event::ServerError>(host); }));  // the 101st is refused
  for (const auto& e : host.events) {
    if (auto* error = std::get_if<event::ServerError>(&e)) {
      EXPECT_EQ(error->code, static_cast<int>(protocol::ErrorCode::LimitReached));
    }
  }

  // Each join is sent the room's buffered calls again; joining and leaving in one breath
  // asks for far more than the client takes in.
  EnetClientTransport& raw = AddGreetedRaw();
  std::vector<protocol::ClientMessage> loop;
  for (int i = 0; i < 20; ++i) {
    loop.push_back(protocol::c2s::JoinRoom{"Big"});
    loop.push_back(protocol::c2s::LeaveRoom{});
  }
  for (const auto& packet : Packets(loop)) raw.Send(protocol::Channel::Reliable, packet);
  ASSERT_TRUE(RunUntil([&] { return rawLost_ == 1; }));
  EXPECT_EQ(server_->ClosedForBacklog(), 1u);

  // The host's room is untouched.
  host.events.clear();
  Client& guest = AddClient("guest");
  ASSERT_TRUE(RunUntil([&] { return Has<event::ConnectedToServer>(guest); }));
  guest.rc->JoinRoom("Big");
  ASSERT_TRUE(RunUntil([&] { return Has<event::RoomJoined>(guest) && Has<event::PlayerEnteredRoom>(host); }));
  ASSERT_TRUE(RunUntil([&] {
    int calls = 0;
    for (const auto& e : guest.events) calls += std::holds_alternative<event::RpcReceived>(e);
    return calls == 100;
  }));
  EXPECT_EQ(server_->ClosedForBacklog(), 1u);
}

TEST_F(EnetServerTest, ABurstOfLargeCallsInsideTheRateLimitArrivesWhole) {
  StartServer();
  Client& guest = AddClient("guest");
  ASSERT_TRUE(RunUntil([&] { return Has<event::ConnectedToServer>(guest); }));
  EnetClientTransport& raw = AddGreetedRaw();
  raw.Send(protocol::Channel::Reliable, Packets({protocol::c2s::CreateRoom{"R", 4, true, true}})[0]);
  ASSERT_TRUE(RunUntil([&] { return server_->Stats().rooms == 1; }));
  guest.rc->JoinRoom("R");
  ASSERT_TRUE(RunUntil([&] { return Has<event::RoomJoined>(guest); }));
  // Far fewer messages than the burst allows, but in the largest packets a client may send,
  // each in several fragments.
  std::vector<protocol::ClientMessage> calls;
  const std::vector<protocol::RpcArg> big{std::vector<uint8_t>(protocol::kMaxArgBytes, 5)};
  for (int i = 0; i < 790; ++i) calls.push_back(protocol::c2s::Rpc{1, "Paint", net::RpcTarget::Others(), big});
  const auto packets = Packets(calls);
  ASSERT_GT(packets.front().size(), 3000u);
  for (const auto& packet : packets) raw.Send(protocol::Channel::Reliable, packet);
  auto received = [&] {
    int n = 0;
    for (const auto& e : guest.events) n += std::holds_alternative<event::RpcReceived>(e);
    return n;
  };
  EXPECT_TRUE(RunUntil([&] { return received() == 790; }, 10.0)) << received() << " calls arrived";
  EXPECT_EQ(rawLost_, 0);
}

TEST(BackgroundServerTest, RunsOnAnEphemeralPortAndStops) {
  BackgroundServer bg;
  ASSERT_TRUE(bg.Start());
  ASSERT_NE(bg.Port(), 0);
  EnetClientOptions o;
  o.port = bg.Port();
  RoomClient rc(std::make_unique<EnetClientTransport>(o));
  rc.Connect("1.0");
  bool connected = false;
  const double end = Now() + 5.0;
  while (!connected && Now() < end) {
    rc.Service(Now());
    while (auto e = rc.NextEvent()) connected |= std::holds_alternative<event::ConnectedToServer>(*e);
  }
  EXPECT_TRUE(connected);
  rc.Disconnect();
  bg.Stop();
  bg.Stop();
}

}  // namespace
}  // namespace rumble::server
