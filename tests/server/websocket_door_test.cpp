// The room service's WebSocket door on 127.0.0.1 with ephemeral ports, beside ENet: a
// browser's link (here a Boost.Beast client with the page's framing) and a desktop's share
// one room; the door checks the page's origin and bounds handshakes; a browser is redirected
// to another shard's door, of its own server or of another one sharing a redis-server the
// test starts. Every wait is a bounded loop that stops by itself.

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <thread>

#include "platform/net/enet_transport.h"
#include "platform/net/room_client.h"
#include "server/enet_server.h"
#include "server/redis_directory.h"
#include "server/shard_group.h"
#include "server/websocket_door.h"

#include "tests/support/redis_server.h"
#include "tests/support/room_client_harness.h"
#include "tests/support/temp_dir.h"

namespace rumble::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using net::NetEvent;
using net::RoomClient;
using net::TransportEvent;
namespace event = net::event;

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The browser's side of the door, as the page's WebSocketClientTransport frames it, on an
// io_context that Service polls.
class BeastClientTransport final : public net::ClientTransport {
 public:
  // realIp: the X-Real-IP header a front would add (empty: none).
  BeastClientTransport(uint16_t port, std::string origin, std::string realIp = {})
      : home_(port), port_(port), origin_(std::move(origin)), realIp_(std::move(realIp)) {}

  void Connect() override {
    // A fresh context for each connection: the last one's pending work goes with it, unrun.
    ws_.reset();
    io_ = std::make_unique<asio::io_context>();
    events_.clear();
    out_.clear();
    buffer_.clear();
    open_ = false;
    lost_ = false;
    ws_.emplace(*io_);
    beast::get_lowest_layer(*ws_).async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_),
                                                [this](beast::error_code ec) {
      if (ec) return Lost("connect: " + ec.message());
      ws_->set_option(websocket::stream_base::decorator([this](websocket::request_type& req) {
        if (!origin_.empty()) req.set(beast::http::field::origin, origin_);
        if (!realIp_.empty()) req.set("X-Real-IP", realIp_);
      }));
      ws_->async_handshake("127.0.0.1", "/", [this](beast::error_code e) {
        if (e) return Lost("handshake: " + e.message());
        ws_->binary(true);
        open_ = true;
        if (!Greeting().empty()) Send(protocol::Channel::Reliable, Greeting());
        events_.push_back({TransportEvent::Kind::Connected, protocol::Channel::Reliable, {}, {}});
        Read();
      });
    });
  }
  bool Send(protocol::Channel channel, std::span<const uint8_t> packet) override {
    if (!open_) return false;
    std::vector<uint8_t> m{static_cast<uint8_t>(channel)};
    m.insert(m.end(), packet.begin(), packet.end());
    out_.push_back(std::move(m));
    if (out_.size() == 1) Write();
    return true;
  }
  // Sends one text message, which no page of ours sends.
  void SendText(const std::string& text) {
    ws_->text(true);
    ws_->write(asio::buffer(text));
    ws_->binary(true);
  }
  void Service(double, std::vector<TransportEvent>& out) override {
    if (io_) {
      io_->poll();
      io_->restart();
    }
    for (auto& e : events_) out.push_back(std::move(e));
    events_.clear();
  }
  void Disconnect() override {
    if (ws_ && open_) {
      beast::error_code ignored;
      ws_->close(websocket::close_code::normal, ignored);
    }
    open_ = false;
  }
  // Every shard of these tests is on 127.0.0.1; a redirect names another port of it.
  bool Retarget(const std::string& host, uint16_t port) override {
    port_ = host.empty() ? home_ : port;
    retargets_.push_back(port_);
    return true;
  }
  const std::string& failure() const { return failure_; }
  const std::vector<uint16_t>& retargets() const { return retargets_; }

 private:
  void Read() {
    ws_->async_read(buffer_, [this](beast::error_code ec, size_t) {
      if (ec) return Lost(ec.message());
      const auto data = buffer_.cdata();
      const auto* bytes = static_cast<const uint8_t*>(data.data());
      events_.push_back({TransportEvent::Kind::Received, static_cast<protocol::Channel>(bytes[0]),
                         std::vector<uint8_t>(bytes + 1, bytes + data.size()), {}});
      buffer_.consume(buffer_.size());
      Read();
    });
  }
  void Write() {
    ws_->async_write(asio::buffer(out_.front()), [this](beast::error_code ec, size_t) {
      if (ec) return Lost(ec.message());
      out_.pop_front();
      if (!out_.empty()) Write();
    });
  }
  void Lost(const std::string& why) {
    if (failure_.empty()) failure_ = why;
    if (lost_) return;
    lost_ = true;
    open_ = false;
    events_.push_back({TransportEvent::Kind::Disconnected, protocol::Channel::Reliable, {}, why});
  }

  uint16_t home_;
  uint16_t port_;
  std::vector<uint16_t> retargets_;
  std::string origin_;
  std::string realIp_;
  std::unique_ptr<asio::io_context> io_;
  std::optional<websocket::stream<beast::tcp_stream>> ws_;  // goes before its context
  beast::flat_buffer buffer_;
  std::deque<std::vector<uint8_t>> out_;
  std::vector<TransportEvent> events_;
  bool open_ = false;
  bool lost_ = false;
  std::string failure_;
};

class WebSocketDoorTest : public ::testing::Test {
 protected:
  struct Client {
    std::unique_ptr<RoomClient> rc;
    BeastClientTransport* beast = nullptr;
    std::vector<NetEvent> events;
  };

  void Start(WebSocketDoorOptions door = {}) {
    EnetServerOptions o;
    o.bindAddress = "127.0.0.1";
    o.port = 0;
    o.maxPeers = 16;
    server_ = std::make_unique<EnetServer>(o);
    ASSERT_TRUE(server_->Start());
    door.bindAddress = "127.0.0.1";
    door.port = 0;
    door_ = std::make_unique<WebSocketDoor>(door);
    ASSERT_TRUE(door_->Start());
    server_->AttachDoor(door_.get());
  }

  Client& AddEnet(const std::string& nick) {
    net::EnetClientOptions o;
    o.host = "127.0.0.1";
    o.port = server_->Port();
    auto& c = *clients_.emplace_back(std::make_unique<Client>());
    c.rc = std::make_unique<RoomClient>(std::make_unique<net::EnetClientTransport>(o));
    c.rc->SetNickName(nick);
    c.rc->Connect("1.0");
    return c;
  }
  Client& AddBrowser(const std::string& nick, const std::string& origin = "https://play.example",
                     const std::string& realIp = {}) {
    auto transport = std::make_unique<BeastClientTransport>(door_->Port(), origin, realIp);
    auto& c = *clients_.emplace_back(std::make_unique<Client>());
    c.beast = transport.get();
    c.rc = std::make_unique<RoomClient>(std::move(transport));
    c.rc->SetNickName(nick);
    c.rc->Connect("1.0");
    return c;
  }

  template <typename E>
  static bool Has(const Client& c) {
    for (const auto& e : c.events)
      if (std::holds_alternative<E>(e)) return true;
    return false;
  }

  bool RunUntil(const std::function<bool()>& pred, double seconds = 5.0) {
    const double end = Now() + seconds;
    while (Now() < end) {
      server_->Service(1);
      for (auto& c : clients_) {
        c->rc->Service(Now());
        while (auto e = c->rc->NextEvent()) c->events.push_back(std::move(*e));
      }
      if (pred()) return true;
    }
    return pred();
  }

  std::unique_ptr<EnetServer> server_;
  std::unique_ptr<WebSocketDoor> door_;
  std::vector<std::unique_ptr<Client>> clients_;
};

TEST_F(WebSocketDoorTest, ABrowserAndADesktopPlayerShareOneRoom) {
  Start();
  Client& desktop = AddEnet("desk");
  Client& browser = AddBrowser("web");
  ASSERT_TRUE(RunUntil([&] { return Has<event::ConnectedToServer>(desktop) && Has<event::ConnectedToServer>(browser); }))
      << browser.beast->failure();
  ASSERT_TRUE(desktop.rc->CreateRoom("R", {}));
  ASSERT_TRUE(RunUntil([&] { return Has<event::RoomJoined>(desktop); }));
  ASSERT_TRUE(browser.rc->JoinRoom("R"));
  ASSERT_TRUE(RunUntil([&] { return Has<event::RoomJoined>(browser) && Has<event::PlayerEnteredRoom>(desktop); }));
  EXPECT_EQ(browser.rc->Room().MemberCount(), 2);
  // Calls cross the two links both ways, stamped with the true sender.
  browser.rc->SendRpc(7, "Hello", net::RpcTarget::Others(), {std::string("from the page")});
  desktop.rc->SendRpc(7, "Hello", net::RpcTarget::Others(), {std::string("from the desktop")});
  ASSERT_TRUE(RunUntil([&] { return Has<event::RpcReceived>(desktop) && Has<event::RpcReceived>(browser); }));
  for (const auto& e : desktop.events)
    if (auto* rpc = std::get_if<event::RpcReceived>(&e)) {
      EXPECT_EQ(std::get<std::string>(rpc->args[0]), "from the page");
      EXPECT_EQ(rpc->senderActor, 2);
    }
  // The browser leaves with a goodbye: the desktop player sees it leave, not go quiet.
  browser.rc->Disconnect();
  ASSERT_TRUE(RunUntil([&] { return Has<event::PlayerLeftRoom>(desktop); }));
  EXPECT_FALSE(Has<event::PlayerWentQuiet>(desktop));
}

TEST_F(WebSocketDoorTest, ABrowsersPacketWakesAShardWaitingOnItsQuietSocket) {
  Start();
  Client& browser = AddBrowser("web");
  ASSERT_TRUE(RunUntil([&] { return Has<event::ConnectedToServer>(browser); })) << browser.beast->failure();
  RunUntil([] { return false; }, 0.2);  // whatever the connection left to say is said
  // The shard waits up to ten seconds for a datagram that never comes; the browser's create,
  // sent meanwhile, ends the wait and is answered in the same round.
  std::atomic<bool> served{false};
  double waited = 0;
  std::thread shard([&] {
    const double start = Now();
    server_->Service(10'000);
    waited = Now() - start;
    served = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(browser.rc->CreateRoom("R", {}));
  for (const double end = Now() + 12; !served && Now() < end;) browser.rc->Service(Now());
  shard.join();
  EXPECT_LT(waited, 5.0);
  EXPECT_TRUE(RunUntil([&] { return Has<event::RoomJoined>(browser); }));
}

TEST_F(WebSocketDoorTest, OnlyThePagesOfTheAllowedOriginsGetIn) {
  WebSocketDoorOptions door;
  door.allowedOrigins = {"https://play.example"};
  Start(door);
  struct Case {
    const char* origin;
    bool admitted;
  };
  const Case cases[] = {{"https://play.example", true}, {"https://evil.example", false}, {"", false},
                        {"https://play.example.evil", false}};
  for (const Case& c : cases) {
    Client& client = AddBrowser("web", c.origin);
    ASSERT_TRUE(RunUntil([&] { return Has<event::ConnectedToServer>(client) || client.beast->failure().size(); }));
    EXPECT_EQ(Has<event::ConnectedToServer>(client), c.admitted) << '"' << c.origin << "\" " << client.beast->failure();
  }
  EXPECT_EQ(door_->Refused(), 3u);
}

TEST_F(WebSocketDoorTest, TheBrowsersBehindATrustedFrontCountByTheirOwnAddresses) {
  // One connection per address. Every connection here comes from 127.0.0.1, a front when
  // trusted, whose X-Real-IP header names the browser behind it.
  struct Case {
    const char* what;
    std::vector<std::string> trusted;
    std::vector<std::string> realIps;
    std::vector<bool> admitted;
  };
  const Case cases[] = {
      {"two browsers behind the front", {"127.0.0.1"}, {"203.0.113.7", "203.0.113.8"}, {true, true}},
      {"one browser twice behind the front", {"127.0.0.1"}, {"203.0.113.7", "203.0.113.7"}, {true, false}},
      {"a header from a front nobody trusts", {}, {"203.0.113.7", "203.0.113.8"}, {true, false}},
      {"a front that does not name the browser", {"127.0.0.1"}, {"", "not an address"}, {false, false}},
  };
  for (const Case& c : cases) {
    clients_.clear();
    WebSocketDoorOptions door;
    door.maxPerAddress = 1;
    door.trustedProxies = c.trusted;
    Start(door);
    for (size_t i = 0; i < c.realIps.size(); ++i) {
      Client& client = AddBrowser("web", "https://play.example", c.realIps[i]);
      ASSERT_TRUE(RunUntil([&] { return Has<event::ConnectedToServer>(client) || client.beast->failure().size(); }));
      EXPECT_EQ(Has<event::ConnectedToServer>(client), c.admitted[i]) << c.what << ", browser " << i;
    }
  }
}

TEST_F(WebSocketDoorTest, SlowHandshakesAndMessagesThatAreNoPacketsAreCutOffAlone) {
  WebSocketDoorOptions door;
  door.handshakeSeconds = 0.3;
  Start(door);
  Client& good = AddBrowser("good");
  ASSERT_TRUE(RunUntil([&] { return Has<event::ConnectedToServer>(good); }));

  // A TCP connection that never sends its upgrade request is closed once its time is up.
  asio::io_context io;
  tcp::socket silent(io);
  silent.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), door_->Port()));
  silent.non_blocking(true);
  bool closed = false;
  ASSERT_TRUE(RunUntil([&] {
    char byte;
    beast::error_code ec;
    silent.read_some(asio::buffer(&byte, 1), ec);
    closed = closed || (ec && ec != asio::error::would_block);
    return closed;
  }, 3.0));

  // A text message is no packet of ours: that link closes, the other goes on.
  Client& rude = AddBrowser("rude");
  ASSERT_TRUE(RunUntil([&] { return Has<event::ConnectedToServer>(rude); }));
  rude.beast->SendText("hello?");
  ASSERT_TRUE(RunUntil([&] { return Has<event::ConnectionLost>(rude); }));
  ASSERT_TRUE(good.rc->CreateRoom("R", {}));
  ASSERT_TRUE(RunUntil([&] { return Has<event::RoomJoined>(good); }));
  EXPECT_EQ(door_->Refused(), 2u);
}

// The shards' own directory, except that no room is ever placed on the front door: every
// create through it is redirected.
class AwayFromTheFrontDoor final : public Directory {
 public:
  void AddShard(const std::string& shard, uint16_t webSocketPort) override {
    if (!front_.empty()) local_->AddShard(shard, webSocketPort);
    else front_ = shard;
  }
  Placement PlaceRoom(const RoomKey& key, const RoomSettings& settings, const std::string& seat,
                      uint64_t expiresAtMs) override {
    return local_->PlaceRoom(key, settings, seat, expiresAtMs);
  }
  Placement ReserveSeat(const RoomKey& key, const std::string& seat, uint64_t expiresAtMs) override {
    return local_->ReserveSeat(key, seat, expiresAtMs);
  }
  void UpdateRoom(const std::string& shard, const RoomKey& key, const RoomSettings& settings, int members,
                  const std::string& usedSeat) override {
    local_->UpdateRoom(shard, key, settings, members, usedSeat);
  }
  void ReleaseSeat(const RoomKey& key, const std::string& seat) override { local_->ReleaseSeat(key, seat); }
  bool SeatHeld(const RoomKey& key, const std::string& seat) override { return local_->SeatHeld(key, seat); }
  std::optional<bool> UseOnce(const std::string& id, uint64_t issuedAtMs, uint64_t expiresAtMs) override {
    return local_->UseOnce(id, issuedAtMs, expiresAtMs);
  }
  uint64_t ListVersion(const std::string& appVersion) override { return local_->ListVersion(appVersion); }
  RoomListing VisibleRooms(const std::string& appVersion) override { return local_->VisibleRooms(appVersion); }

 private:
  std::unique_ptr<Directory> local_ = MakeLocalDirectory();
  std::string front_;
};

// Two shards on loopback with a WebSocket door each; every room is placed on the second.
ShardGroupOptions TwoShardsWithDoors(std::vector<uint16_t> publicPorts = {}) {
  ShardGroupOptions options;
  options.shards = 2;
  options.server.bindAddress = "127.0.0.1";
  options.server.port = 0;
  options.server.maxPeers = 16;
  options.webSocket = WebSocketDoorOptions{};
  options.webSocket->port = 0;
  options.webSocketPublicPorts = std::move(publicPorts);
  return options;
}

TEST(WebSocketShardsTest, ABrowserFollowsARedirectToTheShardsDoorAndADesktopPlayerJoinsItThere) {
  ShardGroup group(TwoShardsWithDoors(), std::make_shared<AwayFromTheFrontDoor>(), ClusterKey::Random());
  ASSERT_TRUE(group.Start());
  const auto doors = group.WebSocketPorts();
  ASSERT_EQ(doors.size(), 2u);

  auto transport = std::make_unique<BeastClientTransport>(doors[0], "https://play.example");
  BeastClientTransport& beast = *transport;
  RoomClient browser(std::move(transport));
  net::EnetClientOptions o;
  o.host = "127.0.0.1";
  o.port = group.Ports()[0];
  RoomClient desktop(std::make_unique<net::EnetClientTransport>(o));
  browser.SetNickName("web");
  desktop.SetNickName("desk");
  browser.Connect("1.0");
  desktop.Connect("1.0");
  std::vector<NetEvent> browserEvents, desktopEvents;
  auto runUntil = [&](const std::function<bool()>& pred) {
    for (const double end = Now() + 5.0; Now() < end && !pred();) {
      browser.Service(Now());
      desktop.Service(Now());
      while (auto e = browser.NextEvent()) browserEvents.push_back(std::move(*e));
      while (auto e = desktop.NextEvent()) desktopEvents.push_back(std::move(*e));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
  };
  auto connected = [](const std::vector<NetEvent>& events) {
    for (const auto& e : events)
      if (std::holds_alternative<event::ConnectedToServer>(e)) return true;
    return false;
  };
  auto failed = [](const std::vector<NetEvent>& events) {
    for (const auto& e : events)
      if (std::holds_alternative<event::JoinRoomFailed>(e) || std::holds_alternative<event::ServerError>(e))
        return true;
    return false;
  };

  ASSERT_TRUE(runUntil([&] { return connected(browserEvents); })) << beast.failure();
  ASSERT_TRUE(browser.CreateRoom("R", {}));
  // Sent to the second shard's WebSocket door (not its UDP port), where its ticket is taken.
  ASSERT_TRUE(runUntil([&] { return browser.InRoom() || failed(browserEvents); })) << beast.failure();
  ASSERT_TRUE(browser.InRoom());
  EXPECT_EQ(beast.retargets(), std::vector<uint16_t>{doors[1]});

  ASSERT_TRUE(runUntil([&] { return connected(desktopEvents); }));
  ASSERT_TRUE(desktop.JoinRoom("R"));
  ASSERT_TRUE(runUntil([&] { return browser.Room().MemberCount() == 2 && desktop.InRoom(); }));
  EXPECT_FALSE(failed(desktopEvents));
  browser.SendRpc(7, "Hello", net::RpcTarget::Others(), {std::string("from the page")});
  ASSERT_TRUE(runUntil([&] {
    for (const auto& e : desktopEvents)
      if (std::holds_alternative<event::RpcReceived>(e)) return true;
    return false;
  }));
}

TEST(WebSocketShardsTest, BehindAFrontARedirectNamesThePortTheFrontListensAtForTheShard) {
  ShardGroup group(TwoShardsWithDoors({443, 8443}), std::make_shared<AwayFromTheFrontDoor>(), ClusterKey::Random());
  ASSERT_TRUE(group.Start());
  auto transport = std::make_unique<BeastClientTransport>(group.WebSocketPorts()[0], "https://play.example");
  BeastClientTransport& beast = *transport;
  RoomClient browser(std::move(transport));
  browser.Connect("1.0");
  bool asked = false;
  for (const double end = Now() + 5.0; Now() < end && beast.retargets().empty();) {
    browser.Service(Now());
    while (auto e = browser.NextEvent())
      if (!asked && std::holds_alternative<event::ConnectedToServer>(*e)) asked = browser.CreateRoom("R", {});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(asked) << beast.failure();
  EXPECT_EQ(beast.retargets(), std::vector<uint16_t>{8443});
}


// Two servers sharing a redis-server, each a group of two shards in this process with a
// directory of its own in Redis and the same cluster key, as two rumble-server processes are.
class WebSocketClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::RedisProgram().empty())
      GTEST_SKIP() << "redis-server is not installed (scripts/install-deps.sh installs it)";
    redisPort_ = test::FreePort(SOCK_STREAM);
    ASSERT_NE(redisPort_, 0);
    redis_ = test::StartRedis(redisPort_, dir_.path());
    ASSERT_TRUE(redis_->Started());
    ASSERT_TRUE(redis_->WaitForLog("Ready to accept connections")) << redis_->Log();
  }

  // A server whose shards have doors (browsers reach them at publicPorts when given) or none,
  // once Redis knows its shards and its directory takes placements.
  ShardGroup& StartServer(bool doors, std::vector<uint16_t> publicPorts = {}) {
    RedisDirectoryOptions o;
    o.port = redisPort_;
    std::shared_ptr<Directory> directory = MakeRedisDirectory(o);
    ShardGroupOptions options = TwoShardsWithDoors(std::move(publicPorts));
    if (!doors) options.webSocket.reset();
    ShardGroup& group = *servers_.emplace_back(std::make_unique<ShardGroup>(options, directory, key_));
    EXPECT_TRUE(group.Start());
    test::RedisPeek redis(redisPort_);
    EXPECT_TRUE(set_.RunUntil([&] {
      for (const auto& shard : group.Addresses())
        if (redis.Text({"HGET", "rumble:shardsrv", shard}).empty()) return false;
      return directory->UseOnce(NewSeatId(), WallClockMs(), WallClockMs() + 1000).has_value();
    })) << "the server's shards were not registered in Redis";
    return group;
  }

  // A desktop player through a server's front door, once connected.
  testing::TestClient& Desktop(const std::string& nick, const ShardGroup& server) {
    testing::TestClient& c = set_.Add(nick, server.Ports()[0]);
    EXPECT_TRUE(set_.RunUntil([&] { return c.Count<event::ConnectedToServer>() == 1; })) << nick;
    return c;
  }
  // A browser through a server's front door (a WebSocket door), once connected; *beast is its link.
  testing::TestClient& Browser(const std::string& nick, const ShardGroup& server, BeastClientTransport** beast) {
    auto transport = std::make_unique<BeastClientTransport>(server.WebSocketPorts()[0], "https://play.example");
    *beast = transport.get();
    testing::TestClient& c = set_.Add(nick, std::move(transport));
    EXPECT_TRUE(set_.RunUntil([&] { return c.Count<event::ConnectedToServer>() == 1; })) << (*beast)->failure();
    return c;
  }

  // A room made through the server's front door while no other server is registered: it
  // lives on one of that server's shards.
  testing::TestClient& HostOn(const ShardGroup& server, const std::string& room) {
    testing::TestClient& host = Desktop("host", server);
    EXPECT_TRUE(host.rc->CreateRoom(room, {}));
    EXPECT_TRUE(set_.RunUntil([&] { return host.InRoom(); })) << host.Story();
    return host;
  }

  // In the room, or told why not.
  bool Answered(const testing::TestClient& c) {
    return set_.RunUntil([&] { return c.InRoom() || c.Count<event::JoinRoomFailed>() > 0; });
  }

  test::TempDir dir_{"rumble-ws-cluster"};
  uint16_t redisPort_ = 0;
  std::unique_ptr<test::ChildProcess> redis_;
  const ClusterKey key_ = ClusterKey::Random();
  std::vector<std::unique_ptr<ShardGroup>> servers_;
  testing::ClientSet set_;
};

TEST_F(WebSocketClusterTest, ABrowserAtOneServersFrontDoorIsSeatedAtTheDoorOfAnotherServersShard) {
  ShardGroup& far = StartServer(true);
  testing::TestClient& host = HostOn(far, "Far");
  ShardGroup& near = StartServer(true);

  BeastClientTransport* beast = nullptr;
  testing::TestClient& browser = Browser("web", near, &beast);
  ASSERT_TRUE(browser.rc->JoinRoom("Far"));
  ASSERT_TRUE(Answered(browser));
  ASSERT_TRUE(browser.InRoom()) << browser.Story() << beast->failure();
  // Straight to the far server's door of the room's shard: its ticket is taken only there.
  ASSERT_EQ(beast->retargets().size(), 1u);
  const auto farDoors = far.WebSocketPorts();
  EXPECT_NE(std::find(farDoors.begin(), farDoors.end(), beast->retargets()[0]), farDoors.end());

  testing::TestClient& desktop = Desktop("desk", near);
  ASSERT_TRUE(desktop.rc->JoinRoom("Far"));
  ASSERT_TRUE(Answered(desktop));
  ASSERT_TRUE(desktop.InRoom()) << desktop.Story();
  ASSERT_TRUE(set_.RunUntil([&] { return host.rc->Room().MemberCount() == 3; }));
  browser.rc->SendRpc(7, "Hello", net::RpcTarget::Others(), {std::string("from the page")});
  EXPECT_TRUE(set_.RunUntil([&] {
    return host.Count<event::RpcReceived>() == 1 && desktop.Count<event::RpcReceived>() == 1;
  }));
}

TEST_F(WebSocketClusterTest, AServerWithoutDoorsSeatsDesktopPlayersSentFromAnotherAndBrowsersAreToldWhyNot) {
  // As Redis sees it, a server of an older version that says nothing of doors is the same.
  ShardGroup& far = StartServer(false);
  testing::TestClient& host = HostOn(far, "Far");
  ShardGroup& near = StartServer(true);

  testing::TestClient& desktop = Desktop("desk", near);
  ASSERT_TRUE(desktop.rc->JoinRoom("Far"));
  ASSERT_TRUE(Answered(desktop));
  ASSERT_TRUE(desktop.InRoom()) << desktop.Story();
  ASSERT_TRUE(set_.RunUntil([&] { return host.rc->Room().MemberCount() == 2; }));

  BeastClientTransport* beast = nullptr;
  testing::TestClient& browser = Browser("web", near, &beast);
  ASSERT_TRUE(browser.rc->JoinRoom("Far"));
  ASSERT_TRUE(Answered(browser));
  ASSERT_FALSE(browser.InRoom());
  EXPECT_EQ(browser.Last<event::JoinRoomFailed>()->message, "The room's server takes no browsers");
  EXPECT_TRUE(beast->retargets().empty());
  EXPECT_TRUE(browser.rc->IsConnected()) << "the browser stays in its lobby";
}

TEST_F(WebSocketClusterTest, BehindAFrontAnotherServersRedirectNamesThePortItsFrontListensAt) {
  ShardGroup& far = StartServer(true, {8443, 8444});
  HostOn(far, "Far");
  ShardGroup& near = StartServer(true);
  BeastClientTransport* beast = nullptr;
  testing::TestClient& browser = Browser("web", near, &beast);
  ASSERT_TRUE(browser.rc->JoinRoom("Far"));
  // Nothing listens at those ports here: what matters is where the browser was sent.
  ASSERT_TRUE(set_.RunUntil([&] { return !beast->retargets().empty() || browser.Count<event::JoinRoomFailed>(); }));
  ASSERT_EQ(beast->retargets().size(), 1u) << browser.Story();
  EXPECT_TRUE(beast->retargets()[0] == 8443 || beast->retargets()[0] == 8444) << beast->retargets()[0];
}

}  // namespace
}  // namespace rumble::server
