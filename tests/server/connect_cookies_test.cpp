// The cookie a server gives before it holds a handshake: good for its own address and port,
// for a short while, and from no other server.

#include "server/connect_cookies.h"

#include <gtest/gtest.h>

#include <array>

#include "protocol/connect_cookie.h"

namespace rumble::server {
namespace {

TEST(ConnectCookiesTest, ACookieIsGoodOnlyForItsAskerAndForAShortWhile) {
  const ConnectCookies cookies(8.0);
  const uint32_t host = 0x0100007F;  // 127.0.0.1 as ENet keeps it
  const uint16_t port = 40000;
  const double at = 1000.5;  // early in its bucket
  const uint32_t cookie = cookies.For(host, port, at);
  const uint32_t otherServers = ConnectCookies(8.0).For(host, port, at);
  struct Case {
    const char* what;
    uint32_t cookie;
    uint32_t host;
    uint16_t port;
    double at;
    bool valid;
  };
  const std::array cases{
      Case{"at once", cookie, host, port, at, true},
      Case{"at the end of the next bucket", cookie, host, port, 1015.9, true},
      Case{"two buckets on", cookie, host, port, 1016.1, false},
      Case{"in the bucket before it was made", cookie, host, port, 999.0, false},
      Case{"from another port", cookie, host, port + 1, at, false},
      Case{"from another address of its network", cookie, 0x0200007F, port, at, false},
      Case{"none at all", 0, host, port, at, false},
      Case{"made by another server", otherServers, host, port, at, false},
  };
  EXPECT_NE(cookie, 0u);
  for (const Case& c : cases) EXPECT_EQ(cookies.Valid(c.cookie, c.host, c.port, c.at), c.valid) << c.what;
}

TEST(ConnectCookiesTest, TheExchangeReadsOnlyItsOwnDatagrams) {
  const auto question = protocol::EncodeCookieQuestion(0xA1B2C3D4);
  const auto answer = protocol::EncodeCookieAnswer(0xA1B2C3D4, 0x01020304);
  EXPECT_EQ(protocol::ReadCookieQuestion(question), 0xA1B2C3D4u);
  ASSERT_TRUE(protocol::ReadCookieAnswer(answer).has_value());
  EXPECT_EQ(protocol::ReadCookieAnswer(answer)->cookie, 0x01020304u);
  // An answer is never taken for a question, nor either for a connect, nor a cut one for anything.
  EXPECT_FALSE(protocol::ReadCookieQuestion(answer));
  EXPECT_FALSE(protocol::ReadCookieAnswer(question));
  EXPECT_FALSE(protocol::ConnectData(question));
  EXPECT_FALSE(protocol::ConnectData(answer));
  EXPECT_FALSE(protocol::ReadCookieQuestion(std::span(question).first(question.size() - 1)));
  EXPECT_LT(answer.size(), question.size());
  // A connect's data field is read where ENet put it.
  EXPECT_EQ(protocol::ConnectData(protocol::BareConnect(7, 0xC0FFEE01)), 0xC0FFEE01u);
}

}  // namespace
}  // namespace rumble::server
