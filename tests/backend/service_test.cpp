// The seven endpoints over real HTTP, as the game's backend client calls them.
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "backend_fixture.h"

namespace rumble::backend::testing {
namespace {

using nlohmann::json;

// Throws on a body that is no JSON, which ends the test as failed.
json Parse(const Reply& reply) { return json::parse(reply.body); }

TEST_F(BackendTest, RegistrationRefusesATakenNameWithAnErrorStatus) {
  const Reply first = Register("ann lee", "pw1");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "successful");

  const Reply again = Register("ann lee", "another");
  // Any error status will do here; the exact 409 is checked where names are raced and where odd
  // names are registered twice.
  EXPECT_GE(again.status, 400);
  EXPECT_EQ(again.body, "Username is already in use");

  // Names are taken byte for byte: another case is another user.
  EXPECT_EQ(Register("Ann Lee", "pw").status, 200);
  // The first registration's password still holds.
  EXPECT_EQ(WithoutSession(Login("ann lee", "pw1")), R"([{"Points":0}])");
}

TEST_F(BackendTest, RegistrationRefusesEmptyAndNonUtf8Names) {
  EXPECT_EQ(Register("", "pw").status, 400);
  EXPECT_EQ(Register("someone", "").status, 400);
  // The bytes are written already escaped. Neither 0xff nor 0xfe can occur in UTF-8.
  EXPECT_EQ(Call("/insertUser.php?username=%ff%fe&password=pw").status, 400);
  // No refused registration may leave a row behind, so the leaderboard is still empty.
  EXPECT_EQ(Call("/getdata.php").body, "[]");
}

TEST_F(BackendTest, LoginAnswersTheUsersPointsOrAnEmptyArray) {
  ASSERT_EQ(Register("bo", "right").status, 200);
  SeedPoints("bo", 12);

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
    // A refused login is no error status: it answers 200 with an empty array, and the same one for
    // an unknown name as for a wrong password.
    EXPECT_EQ(reply.status, 200) << c.name << "/" << c.password;
    // The session differs from login to login, so it is taken out before the row is compared as
    // text.
    EXPECT_EQ(WithoutSession(reply), c.reply) << c.name << "/" << c.password;
  }
}

TEST_F(BackendTest, EachLoginHandsOutAFreshSessionOfHexDigits) {
  ASSERT_EQ(Register("cy", "pw").status, 200);
  const std::string first = SessionOf("cy", "pw"), second = SessionOf("cy", "pw");
  // 64 hex digits of 4 bits each.
  EXPECT_EQ(first.size(), 64u);  // 256 bits
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
  EXPECT_NE(first, second);
  EXPECT_EQ(SessionOf("cy", "wrong"), "");
  // Both sessions of one user hold, as on two devices.
  EXPECT_EQ(AddPoints("cy", "5", first).body, "5");
  // Moves the test's clock past the award interval. Without this step the second win would get
  // 429, whichever session it came with.
  now_ += 30;
  EXPECT_EQ(AddPoints("cy", "5", second).body, "10");
}

TEST_F(BackendTest, OnlyTheOwnersSessionCreditsOneWinAndNothingElse) {
  ASSERT_EQ(Register("ann", "pw").status, 200);
  ASSERT_EQ(Register("rival", "pw").status, 200);
  SeedPoints("rival", 40);
  const std::string ann = SessionOf("ann", "pw"), rival = SessionOf("rival", "pw");
  struct Case {
    const char* what;
    const char* name;
    const char* points;
    std::string session;
    int status;
  };
  // Nearly every row carries a real session or a real win and breaks one rule, so the refusal can
  // be put down to that rule. A win here is worth 5 points, which is why 4 is refused as well as
  // 2000000000. An unknown user gets 403 when points are to be added, though a plain read of one
  // gives 404.
  const Case refused[] = {
      {"another user's total with one's own session", "rival", "5", ann, 403},
      {"taking a rival's points away", "rival", "-40", ann, 403},
      {"without a session", "ann", "5", "", 403},
      {"with a wrong session", "ann", "5", std::string(64, 'a'), 403},
      {"a negative change", "ann", "-5", ann, 403},
      {"more than a win", "ann", "2000000000", ann, 403},
      {"less than a win", "ann", "4", ann, 403},
      {"an unknown user", "nobody", "5", ann, 403},
  };
  for (const Case& c : refused) EXPECT_EQ(AddPoints(c.name, c.points, c.session).status, c.status) << c.what;
  // The refusals must also have changed nothing: ann still has 0 and the rival the seeded 40.
  EXPECT_EQ(AddPoints("ann", "0").body, "0");
  EXPECT_EQ(AddPoints("rival", "0").body, "40");

  // Credited although the clock has not moved since the refusals, so a refused request does not
  // start the award interval.
  EXPECT_EQ(AddPoints("ann", "5", ann).body, "5");  // the owner's win
  EXPECT_EQ(AddPoints("rival", "0", ann).body, "40");  // a read ignores the session
}

TEST_F(BackendTest, TwoWinsInQuickSuccessionCreditOnce) {
  ASSERT_EQ(Register("quick", "pw").status, 200);
  const std::string session = SessionOf("quick", "pw");
  ASSERT_EQ(AddPoints("quick", "5", session).body, "5");
  // One second short of the 30-second interval.
  now_ += 29;
  EXPECT_EQ(AddPoints("quick", "5", session).status, 429);
  // A new login does not reset the interval.
  EXPECT_EQ(AddPoints("quick", "5", SessionOf("quick", "pw")).status, 429);
  EXPECT_EQ(AddPoints("quick", "0").body, "5");
  // Now 30 seconds after the credited win but only one second after the refused tries, so a
  // refusal does not extend the wait.
  now_ += 1;
  EXPECT_EQ(AddPoints("quick", "5", session).body, "10");

  // Racing requests within one interval: exactly one is credited.
  now_ += 30;
  constexpr int kThreads = 8;
  // Sized before the threads start, so each writes only its own element and no lock is needed. The
  // replies are read after the join.
  std::vector<Reply> replies(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { replies[i] = AddPoints("quick", "5", session); });
  }
  for (auto& thread : threads) thread.join();
  int credited = 0;
  // The comparison counts as 1 or 0, so the sum is the number of credited requests.
  for (const Reply& reply : replies) credited += reply.status == 200;
  EXPECT_EQ(credited, 1);
  // 10 points before the race and one win of 5.
  EXPECT_EQ(AddPoints("quick", "0").body, "15");
}

TEST_F(BackendTest, SessionsExpire) {
  ASSERT_EQ(Register("late", "pw").status, 200);
  const std::string session = SessionOf("late", "pw");
  // Exactly 24 hours: a session of that age is already refused.
  now_ += 24 * 3600;
  EXPECT_EQ(AddPoints("late", "5", session).status, 403);
  // Only the session has ended; the account still logs in and earns with a new one.
  EXPECT_EQ(AddPoints("late", "5", SessionOf("late", "pw")).body, "5");
}

TEST_F(BackendTest, PointsRefuseUnknownUsersBadNumbersAndOverflow) {
  ASSERT_EQ(Register("di", "pw").status, 200);
  const std::string session = SessionOf("di", "pw");
  // The game asks for the points of "" on a fresh install: no such user, an error status.
  EXPECT_EQ(AddPoints("", "0").status, 404);
  // The session is valid, so the 400 comes from the number: empty, a word, trailing text, a
  // fraction, and a value too large for 64 bits.
  for (const char* bad : {"", "five", "5x", "1.5", "99999999999999999999"}) {
    EXPECT_EQ(AddPoints("di", bad, session).status, 400) << bad;
  }
  // Two below the 32-bit maximum of 2147483647, so adding 5 would give 2147483650.
  SeedPoints("di", 2147483645);
  EXPECT_EQ(AddPoints("di", "5", session).status, 400);  // past the 32-bit range: refused, kept
  EXPECT_EQ(AddPoints("di", "0").body, "2147483645");
}

TEST_F(BackendTest, LeaderboardShowsTheTenBestFirstTiesToTheOlderAccount) {
  EXPECT_EQ(Call("/getdata.php").body, "[]");
  // Twelve users; points 0, 10, ..., 110, with "p5" and "p5b" tied.
  for (int i = 0; i < 12; ++i) {
    const std::string name = "p" + std::to_string(i);
    ASSERT_EQ(Register(name, "pw").status, 200);
    SeedPoints(name, i * 10);
  }
  // Registered last with the same 50 points as p5, so the tie can only be settled by the age of
  // the account.
  ASSERT_EQ(Register("p5b", "pw").status, 200);
  SeedPoints("p5b", 50);

  const Reply reply = Call("/getdata.php");
  ASSERT_EQ(reply.status, 200);
  const json rows = Parse(reply);
  ASSERT_EQ(rows.size(), 10u);
  // Thirteen users for ten places: p2, p1 and p0 drop out, and p5 stands before the younger p5b.
  const char* expected[] = {"p11", "p10", "p9", "p8", "p7", "p6", "p5", "p5b", "p4", "p3"};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["PlayerName"], expected[i]) << i;
    // The points must be a JSON number and not a string of digits.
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
  // A decrease at zero is no error: it answers 0 again.
  EXPECT_EQ(Count("AB12", "decrease").body, "0");
  EXPECT_EQ(Count("AB12", "Check").body, "0");
  // Shows that the floor is in the stored count and not just in the reply; a hidden -1 would come
  // back as 0 here.
  EXPECT_EQ(Count("AB12", "increase").body, "1");
}

TEST_F(BackendTest, RoomCountsRefuseUnknownRoomsAndModes) {
  ASSERT_EQ(AddRoom("R1").status, 200);
  EXPECT_EQ(Count("", "Check").status, 404);  // the game may send an empty code
  EXPECT_EQ(Count("nope", "increase").status, 404);
  EXPECT_EQ(Call("/getdata.php").status, 200);
  // The room exists, so the 400 comes from the mode. Modes are matched exactly, including their
  // mixed case: "Check" but "increase".
  for (const char* mode : {"check", "CHECK", "Increase", "", "inc"}) {
    EXPECT_EQ(Count("R1", mode).status, 400) << mode;
  }
  // None of the near misses, such as "Increase" or "inc", may have counted a player.
  EXPECT_EQ(Count("R1", "Check").body, "0");
  EXPECT_EQ(AddRoom("").status, 400);
}

TEST_F(BackendTest, RoomListGivesCodesAndCountsInRegistrationOrder) {
  EXPECT_EQ(Call("/GetRoomsList.php").body, "[]");
  // Neither ascending nor descending, so a list sorted by code would fail the comparison below.
  for (const char* code : {"ZZ9", "AA1", "MM5"}) ASSERT_EQ(AddRoom(code).status, 200);
  ASSERT_EQ(Count("AA1", "increase").status, 200);
  ASSERT_EQ(Count("AA1", "increase").status, 200);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Count("MM5", "increase").status, 200);

  const Reply reply = Call("/GetRoomsList.php");
  ASSERT_EQ(reply.status, 200);
  // Compared as raw text, which also fixes the order of the keys and the absence of spaces.
  EXPECT_EQ(reply.body,
            R"([{"Code":"ZZ9","Players":0},{"Code":"AA1","Players":2},{"Code":"MM5","Players":4}])");
}

TEST_F(BackendTest, TheMapARoomsMasterReportsIsListedWithIt) {
  // The Count helper has no parameter for a map, so these requests are put together here.
  const auto report = [&](const std::string& code, const std::string& mode, const std::string& map) {
    return Call("/UpdatePlayersNumbers.php", {{"code", code}, {"mode", mode}, {"map", map}});
  };
  for (const char* code : {"AB", "CD"}) ASSERT_EQ(AddRoom(code).status, 200);
  EXPECT_EQ(report("AB", "increase", "Spire").body, "1");  // counted and recorded in one
  EXPECT_EQ(report("AB", "Check", "Meadow").body, "1");    // a change of map alone
  // Too long, and in the next line a control character. Neither refused map may be stored, which
  // the list below shows by giving CD no map.
  EXPECT_EQ(report("CD", "Check", std::string(65, 'm')).status, 400);
  EXPECT_EQ(report("CD", "Check", "a\nb").status, 400);
  EXPECT_EQ(report("NONE", "Check", "Spire").status, 404);
  // A room whose master told no map has none in its row, as rows always had.
  EXPECT_EQ(Call("/GetRoomsList.php").body, R"([{"Code":"AB","Map":"Meadow","Players":1},{"Code":"CD","Players":0}])");
  // A code registered again starts without the old room's map.
  now_ += 60;
  ASSERT_EQ(AddRoom("AB").status, 200);
  // AB has lost both its map and its player, and has moved behind CD because the list follows the
  // latest registration.
  EXPECT_EQ(Call("/GetRoomsList.php").body, R"([{"Code":"CD","Players":0},{"Code":"AB","Players":0}])");
}

TEST_F(BackendTest, RegisteringACodeAgainStartsTheRoomAfresh) {
  ASSERT_EQ(AddRoom("AB").status, 200);
  ASSERT_EQ(AddRoom("CD").status, 200);
  ASSERT_EQ(Count("AB", "increase").body, "1");
  now_ += 60;
  ASSERT_EQ(AddRoom("AB").status, 200);
  // The player counted before the second registration is gone.
  EXPECT_EQ(Count("AB", "Check").body, "0");
  EXPECT_EQ(Call("/GetRoomsList.php").body,
            R"([{"Code":"CD","Players":0},{"Code":"AB","Players":0}])");
}

TEST_F(BackendTest, RoomsNobodyCountedForTooLongAreGone) {
  ASSERT_EQ(AddRoom("OLD").status, 200);
  ASSERT_EQ(AddRoom("LIVE").status, 200);
  // Ten seconds before an uncounted room would run out.
  now_ += kRoomTtl - 10;
  ASSERT_EQ(Count("LIVE", "increase").body, "1");  // counting keeps a room fresh
  EXPECT_EQ(Count("OLD", "Check").body, "0");      // asking does not
  // OLD is now ten seconds past its lifetime, while LIVE was last counted 20 seconds ago. Had the
  // Check above refreshed OLD, it would still be found here.
  now_ += 20;
  // A room past its lifetime is answered like one that was never registered.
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
  // The password contains the same odd bytes, so it has to survive the way there and back too. The
  // clock can stand still, because the award interval runs for each user separately.
  for (const auto& name : names) {
    ASSERT_EQ(Register(name, "pw " + name).status, 200) << name;
    ASSERT_EQ(AddPoints(name, "5", SessionOf(name, "pw " + name)).body, "5") << name;
    // The reply must not echo the name: the client reads any "[]" in it as a refusal.
    EXPECT_EQ(WithoutSession(Login(name, "pw " + name)), R"([{"Points":5}])") << name;
    EXPECT_EQ(Register(name, "other").status, 409) << name;
  }
  const json board = Parse(Call("/getdata.php"));
  // Ten names fill the leaderboard exactly; an eleventh in the list above would be cut off and
  // break this check.
  ASSERT_EQ(board.size(), 10u);
  // All have 5 points, so the tie rule puts the oldest account first, which is the order of the
  // array.
  for (size_t i = 0; i < board.size(); ++i) EXPECT_EQ(board[i]["PlayerName"], names[i]);

  // The same strings serve as room codes. The room list is not cut to ten, but must keep the order
  // of registration.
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
  // Holds every thread back until all eight are running, so that the registrations really overlap.
  std::atomic<int> ready{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready++;
      while (ready.load() < kThreads) std::this_thread::yield();
      // A password of its own for each thread tells later whose registration was stored.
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
  // Logging in with the winner's password proves that no loser overwrote it after the 200 was
  // sent.
  EXPECT_EQ(WithoutSession(Login("racer", "pw" + std::to_string(winner))), R"([{"Points":0}])");
}

TEST_F(BackendTest, ConcurrentDecreasesStopAtZero) {
  ASSERT_EQ(AddRoom("busy").status, 200);
  ASSERT_EQ(Count("busy", "increase").status, 200);
  ASSERT_EQ(Count("busy", "increase").status, 200);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // 8 threads with 5 decreases each make 40, against only two players counted, so at least 38 of
  // them meet an empty room.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 5; ++k) {
        const Reply reply = Count("busy", "decrease");
        // A leading minus sign would mean that two decreases had both read the count before either
        // wrote it.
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
  // The dots must not be resolved into a request for /checkuser.php.
  EXPECT_EQ(Call("/getdata.php/../checkuser.php").status, 404);
}

}  // namespace
}  // namespace rumble::backend::testing
