// Gathered sends on real loopback sockets, through ENet's own send function.

#include "server/datagram_batch.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rumble::server {
namespace {

// Checks how DatagramBatch changes plain ENet socket calls, using two non-blocking loopback UDP
// sockets. Each test sends through sender_ and reads through receiver_ with ENet's own functions,
// so the batch is reached only by being tied to one socket and having a Scope open. A batch on the
// sender holds datagrams until its scope closes; one on the receiver reads ahead and hands them
// out one by one. ENet must be initialized before the sockets open, and the sockets go before it
// is shut down.
class DatagramBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(enet_initialize(), 0);
    sender_ = Open();
    receiver_ = Open();
    // Open binds to port 0, so the system picks the port and it has to be read back before
    // anything can be sent there.
    enet_socket_get_address(receiver_, &to_);
  }
  void TearDown() override {
    enet_socket_destroy(sender_);
    enet_socket_destroy(receiver_);
    enet_deinitialize();
  }

  static ENetSocket Open() {
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress any{};
    enet_address_set_host_ip(&any, "127.0.0.1");
    any.port = 0;
    EXPECT_EQ(enet_socket_bind(s, &any), 0);
    // Without this, the read that finds the socket empty would block and Received would never
    // return.
    enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
    return s;
  }

  // Returns the bytes accepted over both parts, so "tw" and "o" give 3. An empty tail is left out,
  // not passed as a zero-length part.
  int Send(const std::string& head, const std::string& tail = "") {
    ENetBuffer parts[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<char*>(tail.data()), tail.size()}};
    return enet_socket_send(sender_, &to_, parts, tail.empty() ? 1 : 2);
  }

  // Everything waiting at the receiver, one string per datagram, read as ENet reads.
  std::vector<std::string> Received(size_t bufferBytes = 8192) {
    std::vector<std::string> out;
    std::vector<char> buffer(bufferBytes);
    for (int i = 0; i < 200; ++i) {
      ENetBuffer b{buffer.data(), buffer.size()};
      ENetAddress from{};
      const int n = enet_socket_receive(receiver_, &from, &b, 1);
      // Zero means nothing is waiting and a negative value is an error; either ends the read. An
      // empty datagram would also end it, so tests send none.
      if (n <= 0) break;
      out.emplace_back(buffer.data(), static_cast<size_t>(n));
      EXPECT_EQ(from.port, senderPort());
    }
    return out;
  }

  uint16_t senderPort() const {
    ENetAddress a{};
    enet_socket_get_address(sender_, &a);
    return a.port;
  }

  ENetSocket sender_{};
  ENetSocket receiver_{};
  ENetAddress to_{};
};

TEST_F(DatagramBatchTest, SendsOfTheBatchedSocketLeaveTogetherInOrder) {
  DatagramBatch batch(sender_);
  {
    DatagramBatch::Scope gather(batch);
    EXPECT_EQ(Send("one"), 3);
    EXPECT_EQ(Send("tw", "o"), 3);  // ENet hands a header and a body as separate parts
    EXPECT_EQ(Send("three"), 5);
    EXPECT_TRUE(Received().empty());
  }
  // The closing brace above ended the scope, and that is what sent the three held datagrams in one
  // call.
  EXPECT_EQ(Received(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(batch.DatagramsOut(), 3u);
  EXPECT_EQ(batch.SendCalls(), 1u);
}

TEST_F(DatagramBatchTest, AFullBatchAndAnOversizedDatagramKeepTheOrder) {
  DatagramBatch batch(sender_);
  std::vector<std::string> sent;
  {
    DatagramBatch::Scope gather(batch);
    // Two more than a batch holds: the full batch has to go out mid-scope, leaving two gathered.
    for (size_t i = 0; i < DatagramBatch::kCapacity + 2; ++i) sent.push_back(std::to_string(i)), Send(sent.back());
    // One byte too big for a slot, so it cannot be gathered; those two must leave before it, and
    // "last" after it.
    sent.push_back(std::string(DatagramBatch::kSlotBytes + 1, 'x'));
    Send(sent.back());
    sent.push_back("last");
    Send(sent.back());
  }
  EXPECT_EQ(Received(), sent);
  EXPECT_EQ(batch.Refused(), 0u);
}

TEST_F(DatagramBatchTest, OtherSocketsSendAtOnce) {
  ENetSocket other = Open();
  DatagramBatch batch(other);
  DatagramBatch::Scope gather(batch);
  EXPECT_EQ(Send("now"), 3);
  EXPECT_EQ(Received(), (std::vector<std::string>{"now"}));
  EXPECT_EQ(batch.DatagramsOut(), 0u);
  enet_socket_destroy(other);
}

TEST_F(DatagramBatchTest, ReceivesAreReadAheadAndOversizedJunkIsSkipped) {
  std::vector<std::string> sent;
  for (size_t i = 0; i < DatagramBatch::kCapacity + 5; ++i) {
    sent.push_back("d" + std::to_string(i));
    Send(sent.back());
    // Sent after d3, so it falls inside the first full read and takes one of its places. Six
    // datagrams are then left for the second read.
    if (i == 3) Send(std::string(DatagramBatch::kSlotBytes + 100, 'x'));
  }
  DatagramBatch batch(receiver_);
  DatagramBatch::Scope gather(batch);
  EXPECT_EQ(Received(), sent);
  EXPECT_EQ(batch.Oversized(), 1u);
  EXPECT_EQ(batch.DatagramsIn(), sent.size());
  EXPECT_EQ(batch.ReceiveCalls(), 2u);  // a full read, then the rest, which left the socket empty
  EXPECT_FALSE(batch.HasReceived());
  // What arrives after that waits for the next round's scope.
  Send("later");
  EXPECT_TRUE(Received().empty());
  EXPECT_TRUE(batch.Drained());
  // Opened while the first scope is still alive: a new scope, not the end of the old one, lets the
  // batch read the socket again.
  DatagramBatch::Scope next(batch);
  EXPECT_EQ(Received(), (std::vector<std::string>{"later"}));
}

TEST_F(DatagramBatchTest, WithoutABatchACutDatagramIsAnErrorAsInEnet) {
  Send("longer than the buffer");
  ENetBuffer b{};
  char small[4];
  b.data = small;
  b.dataLength = sizeof small;
  ENetAddress from{};
  // The 22-byte datagram does not fit in 4 bytes, and ENet reports that as -1, not as a shortened
  // read.
  EXPECT_EQ(enet_socket_receive(receiver_, &from, &b, 1), -1);
}

}  // namespace
}  // namespace rumble::server
