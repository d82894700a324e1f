// The backend client's requests, replies and failure values over real HTTP on 127.0.0.1.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "online/account.h"
#include "online/database_manager.h"
#include "platform/core/object.h"
#include "tests/support/online_fixture.h"
#include "tests/support/recording_server.h"

namespace rumble {
namespace {

using test::BackendClient;
using test::LiveBackend;
using test::RecordingServer;
using test::StepUntil;

// Drives the backend client against two kinds of server: a recording one that notes targets and
// headers and gives canned replies, and the real backend, whose accounts and rooms carry over from
// call to call. With a plain endpoint each call returns its result at once; with background set,
// the result goes to a callback while the test steps the engine. The tests run inside an
// Engine::Scope and use Account().MyPoints to see whether a login changed the player's points. In
// the fixture the members depend on their order: the client needs the server's url, and db and
// scope refer into the client.
class DatabaseManagerRequests : public ::testing::Test {
 protected:
  RecordingServer server;
  BackendClient client{{server.url(), "game:secret", std::chrono::milliseconds(2000)}};
  DatabaseManager& db = *client.db;
  Engine::Scope scope{client.engine};
};

// The arguments need escaping inside a query: a space becomes +, & becomes %26, = becomes %3d, and
// a UTF-8 letter goes out byte by byte in lower-case hex. An empty room code still sends its key,
// as code= with nothing after it.
TEST_F(DatabaseManagerRequests, EachRequestHasItsAddressAndTheSameHeader) {
  // These two calls read an integer from the body, so they get one; for the rest only the request
  // sent matters here.
  server.Answer("/UpdatePlayersNumbers.php", 200, "1");
  server.Answer("/UpdateScore.php", 200, "5");
  db.GetTopPlayers();
  db.GetRooms();
  db.UpdateRoomPlayers("", "Check");
  db.InsertUser("ann lee", "p&ss word");
  db.UpdatePoints("ann lee", "5");
  db.InsertRoom("K7ZQ2");
  db.CheckUser("\xc3\xa9", "a=b");
  const std::vector<std::string> expected = {
      "/getdata.php",
      "/GetRoomsList.php",
      "/UpdatePlayersNumbers.php?code=&mode=Check",
      "/insertUser.php?username=ann+lee&password=p%26ss+word",
      "/UpdateScore.php?name=ann+lee&points=5",
      "/insertRoom.php?roompassword=K7ZQ2",
      "/checkuser.php?username=%c3%a9&password=a%3db",
  };
  EXPECT_EQ(server.targets(), expected);
  // The header comes from the endpoint's credential, not from the call, so one value fits all
  // seven requests.
  for (const auto& seen : server.seen()) EXPECT_EQ(seen.authorization, "Basic Z2FtZTpzZWNyZXQ=") << seen.target;
}

TEST_F(DatabaseManagerRequests, AnErrorStatusGivesTheFailureValues) {
  for (const char* path : {"/getdata.php", "/GetRoomsList.php", "/UpdatePlayersNumbers.php", "/insertUser.php",
                           "/UpdateScore.php", "/insertRoom.php", "/checkuser.php"}) {
    // The body holds a row of points and a number, yet neither may reach a result: the status
    // alone makes the call a failure.
    server.Answer(path, 404, "[{\"Points\":3}] 12");
  }
  // 42 is a mark: if it is still there after the refused login, the failure left the account's
  // points alone.
  Account().MyPoints = 42;
  EXPECT_EQ(db.GetTopPlayers(), "");
  EXPECT_EQ(db.GetRooms(), "");
  EXPECT_EQ(db.UpdateRoomPlayers("K7ZQ2", "Check"), -1);
  EXPECT_TRUE(db.ButtonsMenu->activeSelf());
  // Each failure of a registration gives this one text, whatever status the backend sent.
  EXPECT_EQ(db.InsertUser("ann", "secret-pw"), "Username is already in use");
  EXPECT_EQ(db.UpdatePoints("ann", "0"), -1);
  db.InsertRoom("K7ZQ2");
  EXPECT_FALSE(db.CheckUser("ann", "secret-pw"));
  EXPECT_EQ(Account().MyPoints, 42);
  EXPECT_EQ(server.seen().size(), 7u);  // no request is repeated
  EXPECT_TRUE(client.engine.log().Contains("404 Not Found", LogLevel::Error));
  // Passwords travel in the query, so the log may name the path but not the whole target. The one
  // word searched for is part of both the password and the credential.
  EXPECT_FALSE(client.engine.log().Contains("secret"));  // neither password nor credential
}

TEST_F(DatabaseManagerRequests, IntegerRepliesAndTheButtonsMenu) {
  // Blanks and a line break around the number are accepted, so this reads as 3.
  server.Answer("/UpdatePlayersNumbers.php", 200, " 3\n");
  EXPECT_EQ(db.UpdateRoomPlayers("K7ZQ2", "Check"), 3);
  EXPECT_FALSE(db.ButtonsMenu->activeSelf());  // hidden after a successful reply, whatever the mode

  // The reply before hid the menu; it is shown again so that the next check can tell a failure
  // leaves it alone.
  db.ButtonsMenu->SetActive(true);
  server.Answer("/UpdatePlayersNumbers.php", 200, "three");
  EXPECT_EQ(db.UpdateRoomPlayers("K7ZQ2", "increase"), -1);
  EXPECT_TRUE(db.ButtonsMenu->activeSelf());  // not an integer: a failure
  EXPECT_TRUE(client.engine.log().Contains("not an integer", LogLevel::Error));

  // A negative total is a valid reply, so a caller cannot treat every value below 0 as a failure.
  server.Answer("/UpdateScore.php", 200, "-12");
  EXPECT_EQ(db.UpdatePoints("ann", "0"), -12);
}

TEST_F(DatabaseManagerRequests, CheckUserReadsThePointsOfTheLastRow) {
  struct Case {
    const char* reply;
    bool accepted;
    int32_t points;  // MyPoints after, starting from 42
  };
  // Rows 12 and 7 give 7, and points may come as a number or as text, so "15" gives 15. With 12
  // and then "x" the account stays at 42, not 12: nothing is stored until the rows have been read.
  const Case cases[] = {
      {"[]", false, 42},
      {"  [] ", false, 42},
      {R"([{"Points":12},{"Points":7}])", true, 7},
      {R"([{"Points":"15"}])", true, 15},
      {R"([{"Points":12},{"Points":"x"}])", false, 42},  // a broken row changes nothing
      {"<html>oops</html>", false, 42},
      {R"({"Points":3})", false, 42},
  };
  for (const Case& c : cases) {
    server.Answer("/checkuser.php", 200, c.reply);
    // Set again for each case, or the points of an accepted case would carry over into the next.
    Account().MyPoints = 42;
    EXPECT_EQ(db.CheckUser("ann", "pw"), c.accepted) << c.reply;
    EXPECT_EQ(Account().MyPoints, c.points) << c.reply;
  }
}

// The session is added when the name is the one that logged in and the points are not 0. A refused
// login and ForgetSession each drop it, and later changes then go out without it.
TEST_F(DatabaseManagerRequests, TheLoginsSessionGoesOnlyWithThatUsersPointsChange) {
  server.Answer("/checkuser.php", 200, R"([{"Points":3,"Session":"t0ken"}])");
  server.Answer("/UpdateScore.php", 200, "8");
  ASSERT_TRUE(db.CheckUser("ann lee", "pw"));
  db.UpdatePoints("ann lee", "5");
  db.UpdatePoints("ann lee", "0");  // a read goes as before
  db.UpdatePoints("bo", "5");       // never another user's
  server.Answer("/checkuser.php", 200, "[]");
  EXPECT_FALSE(db.CheckUser("ann lee", "wrong"));  // a refused login forgets it
  db.UpdatePoints("ann lee", "5");
  server.Answer("/checkuser.php", 200, R"([{"Points":3,"Session":"t0ken"}])");
  ASSERT_TRUE(db.CheckUser("ann lee", "pw"));
  db.ForgetSession();
  db.UpdatePoints("ann lee", "5");
  const std::vector<std::string> expected = {
      "/checkuser.php?username=ann+lee&password=pw",
      "/UpdateScore.php?name=ann+lee&points=5&session=t0ken",
      "/UpdateScore.php?name=ann+lee&points=0",
      "/UpdateScore.php?name=bo&points=5",
      "/checkuser.php?username=ann+lee&password=wrong",
      "/UpdateScore.php?name=ann+lee&points=5",
      "/checkuser.php?username=ann+lee&password=pw",
      "/UpdateScore.php?name=ann+lee&points=5",
  };
  EXPECT_EQ(server.targets(), expected);
  EXPECT_FALSE(client.engine.log().Contains("t0ken"));
}

TEST(DatabaseManagerLive, EveryEndpointAgainstTheBackend) {
  LiveBackend backend;
  BackendClient client(backend.endpoint());
  Engine::Scope scope(client.engine);
  DatabaseManager& db = *client.db;

  EXPECT_EQ(db.InsertUser("ann lee", "pw 1&2"), "successful");
  EXPECT_EQ(db.InsertUser("ann lee", "other"), "Username is already in use");
  // The quote and the SQL in this name must be stored as plain text; the three players listed
  // further down show that the table is still there.
  EXPECT_EQ(db.InsertUser("Robert'); DROP TABLE users;--", "x"), "successful");
  EXPECT_EQ(db.InsertUser("\xc3\xa9milie", "x"), "successful");

  Account().MyPoints = 99;
  EXPECT_FALSE(db.CheckUser("ann lee", "wrong"));
  EXPECT_EQ(Account().MyPoints, 99);
  // The only login so far was refused, so there is no session to send and the backend turns the
  // change down.
  EXPECT_EQ(db.UpdatePoints("ann lee", "5"), -1);  // a change needs the login's session
  EXPECT_TRUE(db.CheckUser("ann lee", "pw 1&2"));
  // A new account starts at 0, and the accepted login replaces the 99 set above.
  EXPECT_EQ(Account().MyPoints, 0);
  EXPECT_EQ(db.UpdatePoints("ann lee", "5"), 5);
  EXPECT_EQ(db.UpdatePoints("ann lee", "0"), 5);
  EXPECT_EQ(db.UpdatePoints("\xc3\xa9milie", "5"), -1);  // ann's session is not hers
  EXPECT_TRUE(db.CheckUser("ann lee", "pw 1&2"));
  // The 5 comes from the backend with the second login; UpdatePoints only returned it.
  EXPECT_EQ(Account().MyPoints, 5);
  EXPECT_EQ(db.UpdatePoints("nobody", "0"), -1);

  const auto top = nlohmann::json::parse(db.GetTopPlayers());
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0]["PlayerName"], "ann lee");
  EXPECT_EQ(top[0]["Points"], 5);

  db.InsertRoom("K7ZQ2");
  // A room just inserted counts nobody, so the first increase gives 1.
  EXPECT_EQ(db.UpdateRoomPlayers("K7ZQ2", "increase"), 1);
  EXPECT_EQ(db.UpdateRoomPlayers("K7ZQ2", "increase"), 2);
  EXPECT_EQ(db.UpdateRoomPlayers("K7ZQ2", "Check"), 2);
  EXPECT_EQ(db.UpdateRoomPlayers("K7ZQ2", "decrease"), 1);
  EXPECT_EQ(db.UpdateRoomPlayers("K7ZQ2", "decrease"), 0);
  EXPECT_EQ(db.UpdateRoomPlayers("K7ZQ2", "decrease"), 0);  // never below 0
  const auto rooms = nlohmann::json::parse(db.GetRooms());
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_EQ(rooms[0]["Code"], "K7ZQ2");
}

TEST(DatabaseManagerLive, AStoppedBackendGivesTheFailureValues) {
  LiveBackend backend;
  BackendClient client(backend.endpoint());
  Engine::Scope scope(client.engine);
  DatabaseManager& db = *client.db;
  ASSERT_EQ(db.InsertUser("ann", "pw"), "successful");
  backend.Stop();
  Account().MyPoints = 42;
  EXPECT_EQ(db.GetTopPlayers(), "");
  EXPECT_EQ(db.GetRooms(), "");
  EXPECT_EQ(db.UpdateRoomPlayers("K7ZQ2", "Check"), -1);
  EXPECT_TRUE(db.ButtonsMenu->activeSelf());
  // This name was never registered, yet the text is the same as for a taken one: a caller cannot
  // tell the two apart by the result.
  EXPECT_EQ(db.InsertUser("bo", "pw"), "Username is already in use");
  EXPECT_EQ(db.UpdatePoints("ann", "0"), -1);
  db.InsertRoom("K7ZQ2");
  EXPECT_FALSE(db.CheckUser("ann", "pw"));
  EXPECT_EQ(Account().MyPoints, 42);
  EXPECT_TRUE(client.engine.log().Contains("Backend request /checkuser.php failed", LogLevel::Error));
}

TEST(DatabaseManagerLive, NoAddressConfiguredIsAFailure) {
  BackendClient client({"", "", std::chrono::milliseconds(1000)});
  Engine::Scope scope(client.engine);
  // With the same arguments a 404 is only logged as information, but a missing address is logged
  // as an error even for a read.
  EXPECT_EQ(client.db->UpdatePoints("", "0"), -1);
  EXPECT_TRUE(client.engine.log().Contains("no backend address", LogLevel::Error));
}

TEST_F(DatabaseManagerRequests, APointsReadOfANameWithoutPointsIsNoError) {
  // A new player's name has no points yet: the backend answers 404, the game reads -1.
  server.Answer("/UpdateScore.php", 404, "no such user");
  EXPECT_EQ(db.UpdatePoints("", "0"), -1);
  // Starts at 0 so that the -1 must come from the callback, which with this endpoint has run by
  // the time the call returns.
  int32_t later = 0;
  db.UpdatePoints("newcomer", "0", [&](int32_t points) { later = points; });
  EXPECT_EQ(later, -1);
  // The level depends on the call: a read with 0 points that meets a 404 is information, while the
  // change of 5 below logs the same status as an error.
  EXPECT_FALSE(client.engine.log().Contains("/UpdateScore.php", LogLevel::Error));
  EXPECT_TRUE(client.engine.log().Contains("/UpdateScore.php", LogLevel::Info));
  // A change of points that finds no such user is a fault.
  EXPECT_EQ(db.UpdatePoints("newcomer", "5"), -1);
  EXPECT_TRUE(client.engine.log().Contains("/UpdateScore.php failed: 404 Not Found", LogLevel::Error));
}

// Only the first request is held, yet the login behind it gives no answer either: requests wait
// for the one before them, which keeps the replies in order.
TEST(DatabaseManagerInTheBackground, TheFrameGoesOnAndRepliesComeInOrder) {
  RecordingServer server;
  // The time limit is far longer than the hold, so the first request ends with its reply and not
  // with a timeout.
  BackendEndpoint endpoint{server.url(), "game:secret", std::chrono::milliseconds(8000)};
  endpoint.background = true;
  BackendClient client(endpoint);
  Engine::Scope scope(client.engine);
  DatabaseManager& db = *client.db;
  server.Hold("/UpdatePlayersNumbers.php");  // a backend that takes its time
  server.Answer("/UpdatePlayersNumbers.php", 200, " 3\n");
  server.Answer("/checkuser.php", 200, R"([{"Points":12}])");

  std::vector<std::string> answers;
  db.UpdateRoomPlayers("K7ZQ2", "Check", [&](int32_t n) { answers.push_back("players " + std::to_string(n)); });
  db.InsertRoom("K7ZQ2");
  db.CheckUser("ann", "pw", [&](bool ok) { answers.push_back(ok ? "login" : "refused"); });
  // The frames go on while the backend holds its answer.
  for (int i = 0; i < 10; ++i) client.engine.Step(0.02f);
  EXPECT_TRUE(answers.empty());
  // InsertRoom has no callback but counts as outstanding like the other two.
  EXPECT_EQ(BackendRequestsOutstanding(client.engine), 3u);
  // The menu is hidden when the reply is handled, not when the request is made.
  EXPECT_TRUE(db.ButtonsMenu->activeSelf());

  server.Release();
  // Two answers end the wait, since the room insertion reports nothing.
  ASSERT_TRUE(StepUntil(client.engine, [&] { return answers.size() == 2; }));
  EXPECT_EQ(answers, (std::vector<std::string>{"players 3", "login"}));
  EXPECT_FALSE(db.ButtonsMenu->activeSelf());
  EXPECT_EQ(Account().MyPoints, 12);
  EXPECT_EQ(server.targets(), (std::vector<std::string>{"/UpdatePlayersNumbers.php?code=K7ZQ2&mode=Check",
                                                        "/insertRoom.php?roompassword=K7ZQ2",
                                                        "/checkuser.php?username=ann&password=pw"}));
  EXPECT_EQ(BackendRequestsOutstanding(client.engine), 0u);
}

TEST(DatabaseManagerInTheBackground, AReplyStillComesAfterItsComponentIsGone) {
  // A player who leaves the lobby as the scene changes is still counted out.
  RecordingServer server;
  BackendEndpoint endpoint{server.url(), "game:secret", std::chrono::milliseconds(4000)};
  endpoint.background = true;
  BackendClient client(endpoint);
  Engine::Scope scope(client.engine);
  server.Answer("/UpdatePlayersNumbers.php", 200, "0");
  // -2 is neither the expected 0 nor the failure value -1, so it can only mean that no reply has
  // come yet.
  int32_t count = -2;
  client.db->UpdateRoomPlayers("K7ZQ2", "decrease", [&](int32_t n) { count = n; });
  // Destroyed before the engine has stepped once, so the reply is still to be delivered. The
  // callback touches only the local count, and client.db is not used again after this.
  client.engine.Destroy(&client.db->gameObject());
  ASSERT_TRUE(StepUntil(client.engine, [&] { return count != -2; }));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(server.targets(), std::vector<std::string>{"/UpdatePlayersNumbers.php?code=K7ZQ2&mode=decrease"});
}

}  // namespace
}  // namespace rumble
