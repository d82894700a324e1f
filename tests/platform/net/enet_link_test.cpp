// The link between the room client and the room server over real ENet when one of the server's
// reliable commands is lost again and again: a relay between them loses every copy of that one
// command for a while and lets everything else through, so ENet's own resends are what is
// measured, the same way on every run.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "server/enet_server.h"
#include "tests/support/room_client_harness.h"
#include "tools/netem/enet_datagram.h"

namespace rumble::net {
namespace {

using server::testing::ClientSet;
using server::testing::Now;
using server::testing::TestClient;

// The reliable sequence numbers of the sends (whole or first of a fragmented packet's pieces)
// on the reliable channel in one ENet datagram.
std::vector<uint16_t> ReliableSends(const uint8_t* data, size_t size) {
  std::vector<uint16_t> out;
  for (const netem::EnetSend& send : netem::EnetSends({data, size}))
    if (send.reliable && send.channel == static_cast<uint8_t>(protocol::Channel::Reliable))
      out.push_back(send.reliableSequence);
  return out;
}

// A UDP relay between one client and the server, on its own thread. Once armed, the next
// reliable command from the server is the lost one: every datagram that carries it is dropped
// until `seconds` after its first copy; the times of all its copies are kept.
class OneCommandLoss {
 public:
  explicit OneCommandLoss(uint16_t serverPort) {
    front_ = Bind();
    back_ = Bind();
    server_.sin_family = AF_INET;
    server_.sin_port = htons(serverPort);
    server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    thread_ = std::thread([this] { Run(); });
  }
  ~OneCommandLoss() {
    stop_ = true;
    thread_.join();
    close(front_);
    close(back_);
  }
  uint16_t Port() const {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(front_, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
  }
  void Arm(double seconds) {
    std::lock_guard lock(mutex_);
    armed_ = true;
    seconds_ = seconds;
  }
  std::vector<double> Copies() {
    std::lock_guard lock(mutex_);
    return copies_;
  }

 private:
  static int Bind() {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return s;
  }
  // Whether the relay lets this datagram from the server through.
  bool Passes(const uint8_t* data, size_t size) {
    std::lock_guard lock(mutex_);
    const std::vector<uint16_t> sends = ReliableSends(data, size);
    // The lost one is new: a copy of what the client already has (its acknowledgement late on
    // a busy machine) would be resent no more.
    for (uint16_t seq : sends) {
      if (!armed_ || lost_) newest_ = std::max(newest_, seq);
      else if (seq > newest_) lost_ = seq;
    }
    if (!armed_) return true;
    if (!lost_ || std::find(sends.begin(), sends.end(), *lost_) == sends.end()) return true;
    const double now = Now();
    if (copies_.empty()) firstAt_ = now;
    copies_.push_back(now);
    return now - firstAt_ >= seconds_;
  }
  void Run() {
    uint8_t buffer[2048];
    pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
    while (!stop_) {
      if (poll(fds, 2, 5) <= 0) continue;
      sockaddr_in from{};
      socklen_t n = sizeof from;
      ssize_t got;
      while ((got = recvfrom(front_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &n)) > 0) {
        client_ = from;
        sendto(back_, buffer, static_cast<size_t>(got), 0, reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
      }
      while ((got = recv(back_, buffer, sizeof buffer, 0)) > 0) {
        if (client_.sin_port != 0 && Passes(buffer, static_cast<size_t>(got)))
          sendto(front_, buffer, static_cast<size_t>(got), 0, reinterpret_cast<const sockaddr*>(&client_), sizeof client_);
      }
    }
  }

  int front_ = -1, back_ = -1;
  sockaddr_in server_{}, client_{};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  bool armed_ = false;
  double seconds_ = 0;
  uint16_t newest_ = 0;
  std::optional<uint16_t> lost_;
  double firstAt_ = 0;
  std::vector<double> copies_;
};

TEST(EnetLinkTest, AReliableCommandLostForSecondsComesAgainWithinASecondOfItsLastCopy) {
  server::BackgroundServer server;
  ASSERT_TRUE(server.Start());
  OneCommandLoss relay(server.Port());
  ClientSet set;
  TestClient* host = set.Connected("host", server.Port());
  TestClient* guest = set.Connected("guest", relay.Port());
  ASSERT_TRUE(host && guest);
  ASSERT_TRUE(host->rc->CreateRoom("LINK", {}));
  ASSERT_TRUE(set.RunUntil([&] { return host->InRoom(); }));
  ASSERT_TRUE(guest->rc->JoinRoom("LINK"));
  ASSERT_TRUE(set.RunUntil([&] { return guest->InRoom() && host->rc->Room().MemberCount() == 2; }));

  // The host calls the guest every 20 ms; one of the calls is lost for six seconds.
  relay.Arm(6.0);
  int sent = 0;
  double last = 0;
  set.RunUntil(
      [&] {
        if (Now() - last >= 0.02) {
          last = Now();
          host->rc->SendRpc(1, "Tick", protocol::RpcTarget::Others(), {protocol::RpcArg{++sent}});
        }
        return false;
      },
      8.0);
  const std::vector<double> copies = relay.Copies();
  ASSERT_GE(copies.size(), 3u) << "the lost command was not resent";
  double longest = 0;
  for (size_t i = 1; i < copies.size(); ++i) longest = std::max(longest, copies[i] - copies[i - 1]);
  // Without a bound ENet doubles the wait each time, to seconds after six seconds of loss.
  EXPECT_LT(longest, 1.5) << copies.size() << " copies";
  // And everything the host said reached the guest, in order.
  std::vector<int> ticks;
  for (const NetEvent& e : guest->events)
    if (auto* rpc = std::get_if<event::RpcReceived>(&e)) ticks.push_back(std::get<int>(rpc->args.at(0)));
  ASSERT_FALSE(ticks.empty());
  for (size_t i = 0; i < ticks.size(); ++i) ASSERT_EQ(ticks[i], static_cast<int>(i) + 1);
  EXPECT_GT(ticks.size(), static_cast<size_t>(sent) * 9 / 10);
}

}  // namespace
}  // namespace rumble::net
