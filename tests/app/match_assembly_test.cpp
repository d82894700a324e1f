// Assembling a match of game clients: the steps every match on one machine takes, and a
// failure that names the step and the client it stopped at.
#include <gtest/gtest.h>

#include "tests/support/match_harness.h"

namespace rumble::test {
namespace {

TEST(MatchAssemblyTest, FillsTheRoomOrNamesTheClientThatCouldNotJoin) {
  {
    MatchHarness h(HarnessOptions{.clients = 4});
    ASSERT_TRUE(h.EnterRoom()) << h.Errors();
    for (HarnessClient& c : h.clients) {
      EXPECT_EQ(c.net()->Room().name, h.roomName);
      EXPECT_EQ(c.net()->Room().MemberCount(), 4);
    }
    EXPECT_TRUE(h.clients[0].net()->IsMasterClient());
  }
  // A room holds four: the fifth is refused, and the failure says who and where.
  MatchHarness h(HarnessOptions{.clients = 5});
  EXPECT_FALSE(h.EnterRoom());
  EXPECT_EQ(h.failure, "client4 could not join " + h.clients[0].net()->Room().name) << h.Errors();
}

}  // namespace
}  // namespace rumble::test
