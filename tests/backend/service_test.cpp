// The seven endpoints over real HTTP, as the game's backend client calls them.
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "backend_fixture.h"

namespace rumble::backend::testing {
namespace {

using nlohmann::json;

json Parse(const Reply& reply) { return json::parse(reply.body); }

TEST_F(BackendTest, RegistrationRefusesATakenNameWithAnErrorStatus) {
  const Reply first = Register("ann lee", "pw1");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "successful");

  const Reply again = Register("ann lee", "another");
  EXPECT_GE(again.status, 400);
  EXPECT_EQ(again.body, "Username is already in use");

  // Names are taken byte for byte: another case is another user.
  EXPECT_EQ(Register("Ann Lee", "pw").status, 200);
  // The first registration's password still holds.
  EXPECT_EQ(Login("ann lee", "pw1").body, R"([{"Points":0}])");
}

TEST_F(BackendTest, RegistrationRefusesEmptyAndNonUtf8Names) {
  EXPECT_EQ(Register("", "pw").status, 400);
  EXPECT_EQ(Register("someone", "").status, 400);
  EXPECT_EQ(Call("/insertUser.php?username=%ff%fe&password=pw").status, 400);
  EXPECT_EQ(Call("/getdata.php").body, "[]");
}

TEST_F(BackendTest, LoginAnswersTheUsersPointsOrAnEmptyArray) {
  ASSERT_EQ(Register("bo", "right").status, 200);
  ASSERT_EQ(AddPoints("bo", "12").body, "12");

  struct Case {
    const char* name;
    const char* password;
    const char* reply;
  };
  const Case cases[] = {
      {"bo", "right", R"([{"Points":12}])"},
      {"bo", "wrong", "[]"},
      {"bo", "Right", "[]"},
      {"bo", "", "[]"},
      {"nobody", "right", "[]"},
      {"", "", "[]"},
  };
  for (const auto& c : cases) {
    const Reply reply = Login(c.name, c.password);
    EXPECT_EQ(reply.status, 200) << c.name << "/" << c.password;
    EXPECT_EQ(reply.body, c.reply) << c.name << "/" << c.password;
  }
}

TEST_F(BackendTest, PointsAddUpAndZeroReadsTheTotal) {
  ASSERT_EQ(Register("cy", "pw").status, 200);
  EXPECT_EQ(AddPoints("cy", "0").body, "0");
  EXPECT_EQ(AddPoints("cy", "5").body, "5");
  EXPECT_EQ(AddPoints("cy", "5").body, "10");
  EXPECT_EQ(AddPoints("cy", "-3").body, "7");
  EXPECT_EQ(AddPoints("cy", "0").body, "7");
  EXPECT_EQ(Login("cy", "pw").body, R"([{"Points":7}])");
}

TEST_F(BackendTest, PointsRefuseUnknownUsersBadNumbersAndOverflow) {
  ASSERT_EQ(Register("di", "pw").status, 200);
  // The game asks for the points of "" on a fresh install: no such user, an error status.
  EXPECT_EQ(AddPoints("", "0").status, 404);
  EXPECT_EQ(AddPoints("nobody", "5").status, 404);
  for (const char* bad : {"", "five", "5x", "1.5", "99999999999999999999"}) {
    EXPECT_EQ(AddPoints("di", bad).status, 400) << bad;
  }
  EXPECT_EQ(AddPoints("di", "2147483000").body, "2147483000");
  EXPECT_EQ(AddPoints("di", "1000").status, 400);  // past the 32-bit range: refused, kept
  EXPECT_EQ(AddPoints("di", "0").body, "2147483000");
}

TEST_F(BackendTest, LeaderboardShowsTheTenBestFirstTiesToTheOlderAccount) {
  EXPECT_EQ(Call("/getdata.php").body, "[]");
  // Twelve users; points 0, 10, ..., 110, with "p5" and "p5b" tied.
  for (int i = 0; i < 12; ++i) {
    const std::string name = "p" + std::to_string(i);
    ASSERT_EQ(Register(name, "pw").status, 200);
    ASSERT_EQ(AddPoints(name, std::to_string(i * 10)).status, 200);
  }
  ASSERT_EQ(Register("p5b", "pw").status, 200);
  ASSERT_EQ(AddPoints("p5b", "50").status, 200);

  const Reply reply = Call("/getdata.php");
  ASSERT_EQ(reply.status, 200);
  const json rows = Parse(reply);
  ASSERT_EQ(rows.size(), 10u);
  const char* expected[] = {"p11", "p10", "p9", "p8", "p7", "p6", "p5", "p5b", "p4", "p3"};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["PlayerName"], expected[i]) << i;
    EXPECT_TRUE(rows[i]["Points"].is_number_integer());
  }
  EXPECT_EQ(rows[0]["Points"], 110);
  EXPECT_EQ(rows[9]["Points"], 30);
}

TEST_F(BackendTest, RoomCountsGoUpAndDownButNeverBelowZero) {
  EXPECT_EQ(AddRoom("AB12").body, "successful");
  EXPECT_EQ(Count("AB12", "Check").body, "0");
  EXPECT_EQ(Count("AB12", "increase").body, "1");
  EXPECT_EQ(Count("AB12", "increase").body, "2");
  EXPECT_EQ(Count("AB12", "Check").body, "2");
  EXPECT_EQ(Count("AB12", "decrease").body, "1");
  EXPECT_EQ(Count("AB12", "decrease").body, "0");
  EXPECT_EQ(Count("AB12", "decrease").body, "0");
  EXPECT_EQ(Count("AB12", "Check").body, "0");
  EXPECT_EQ(Count("AB12", "increase").body, "1");
}

TEST_F(BackendTest, RoomCountsRefuseUnknownRoomsAndModes) {
  ASSERT_EQ(AddRoom("R1").status, 200);
  EXPECT_EQ(Count("", "Check").status, 404);  // the game may send an empty code
  EXPECT_EQ(Count("nope", "increase").status, 404);
  EXPECT_EQ(Call("/getdata.php").status, 200);
  for (const char* mode : {"check", "CHECK", "Increase", "", "inc"}) {
    EXPECT_EQ(Count("R1", mode).status, 400) << mode;
  }
  EXPECT_EQ(Count("R1", "Check").body, "0");
  EXPECT_EQ(AddRoom("").status, 400);
}

TEST_F(BackendTest, RoomListGivesCodesAndCountsInRegistrationOrder) {
  EXPECT_EQ(Call("/GetRoomsList.php").body, "[]");
  for (const char* code : {"ZZ9", "AA1", "MM5"}) ASSERT_EQ(AddRoom(code).status, 200);
  ASSERT_EQ(Count("AA1", "increase").status, 200);
  ASSERT_EQ(Count("AA1", "increase").status, 200);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Count("MM5", "increase").status, 200);

  const Reply reply = Call("/GetRoomsList.php");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body,
            R"([{"Code":"ZZ9","Players":0},{"Code":"AA1","Players":2},{"Code":"MM5","Players":4}])");
}

TEST_F(BackendTest, RegisteringACodeAgainStartsTheRoomAfresh) {
  ASSERT_EQ(AddRoom("AB").status, 200);
  ASSERT_EQ(AddRoom("CD").status, 200);
  ASSERT_EQ(Count("AB", "increase").body, "1");
  now_ += 60;
  ASSERT_EQ(AddRoom("AB").status, 200);
  EXPECT_EQ(Count("AB", "Check").body, "0");
  EXPECT_EQ(Call("/GetRoomsList.php").body,
            R"([{"Code":"CD","Players":0},{"Code":"AB","Players":0}])");
}

TEST_F(BackendTest, RoomsNobodyCountedForTooLongAreGone) {
  ASSERT_EQ(AddRoom("OLD").status, 200);
  ASSERT_EQ(AddRoom("LIVE").status, 200);
  now_ += kRoomTtl - 10;
  ASSERT_EQ(Count("LIVE", "increase").body, "1");  // counting keeps a room fresh
  EXPECT_EQ(Count("OLD", "Check").body, "0");      // asking does not
  now_ += 20;
  EXPECT_EQ(Count("OLD", "Check").status, 404);
  EXPECT_EQ(Count("OLD", "increase").status, 404);
  EXPECT_EQ(Count("LIVE", "Check").body, "1");
  EXPECT_EQ(Call("/GetRoomsList.php").body, R"([{"Code":"LIVE","Players":1}])");
  // A stale code may be registered anew.
  ASSERT_EQ(AddRoom("OLD").status, 200);
  EXPECT_EQ(Count("OLD", "increase").body, "1");
}

TEST_F(BackendTest, NamesAndCodesWithAnyBytesComeBackAsGiven) {
  const std::string names[] = {
      "Robert'); DROP TABLE users;--",
      "x' OR '1'='1",
      "ann \"the\" lee",
      "a&b=c?d#e%f+g",
      "~*()-_.",
      "back\\slash/slash",
      "[]",
      "émile",
      "名前 ナマエ",
      "🙂 emoji",
  };
  for (const auto& name : names) {
    ASSERT_EQ(Register(name, "pw " + name).status, 200) << name;
    ASSERT_EQ(AddPoints(name, "3").body, "3") << name;
    // The reply must not echo the name: the client reads any "[]" in it as a refusal.
    EXPECT_EQ(Login(name, "pw " + name).body, R"([{"Points":3}])") << name;
    EXPECT_EQ(Register(name, "other").status, 409) << name;
  }
  const json board = Parse(Call("/getdata.php"));
  ASSERT_EQ(board.size(), 10u);
  for (size_t i = 0; i < board.size(); ++i) EXPECT_EQ(board[i]["PlayerName"], names[i]);

  for (const auto& code : names) ASSERT_EQ(AddRoom(code).status, 200) << code;
  ASSERT_EQ(Count(names[0], "increase").body, "1");
  const json rooms = Parse(Call("/GetRoomsList.php"));
  ASSERT_EQ(rooms.size(), std::size(names));
  for (size_t i = 0; i < rooms.size(); ++i) EXPECT_EQ(rooms[i]["Code"], names[i]);
  // The tables are all still there.
  EXPECT_EQ(Login("x", "x").body, "[]");
}

TEST_F(BackendTest, ConcurrentRegistrationsOfOneNameLetExactlyOneThrough) {
  constexpr int kThreads = 8;
  std::vector<Reply> replies(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready++;
      while (ready.load() < kThreads) std::this_thread::yield();
      replies[i] = Register("racer", "pw" + std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();
  int created = 0;
  int winner = -1;
  for (int i = 0; i < kThreads; ++i) {
    if (replies[i].status == 200) {
      created++;
      winner = i;
    } else {
      EXPECT_EQ(replies[i].status, 409);
    }
  }
  ASSERT_EQ(created, 1);
  EXPECT_EQ(Login("racer", "pw" + std::to_string(winner)).body, R"([{"Points":0}])");
}

TEST_F(BackendTest, ConcurrentDecreasesStopAtZero) {
  ASSERT_EQ(AddRoom("busy").status, 200);
  ASSERT_EQ(Count("busy", "increase").status, 200);
  ASSERT_EQ(Count("busy", "increase").status, 200);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 5; ++k) {
        const Reply reply = Count("busy", "decrease");
        if (reply.status != 200 || reply.body.empty() || reply.body[0] == '-') failures++;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Count("busy", "Check").body, "0");
}

TEST_F(BackendTest, UnknownPathsAreNotFound) {
  EXPECT_EQ(Call("/admin.php").status, 404);
  EXPECT_EQ(Call("/getdata.php/../checkuser.php").status, 404);
}

}  // namespace
}  // namespace rumble::backend::testing
