// Every request must carry the installation's credential; without it nothing happens.
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#include "backend_fixture.h"

namespace rumble::backend::testing {
namespace {

// Checks who may use the backend, when it refuses to start, how it stops and what it writes to its
// log. Most tests use the fixture's running service; those about refused starts build their own
// with a single bad option, so that the error can be tied to that option. Requests that must be
// refused are followed by accepted ones that read the state back, because a 401 alone does not
// prove that nothing was changed. The log tests swap the default logger before the service starts
// and read the text after it has stopped.
TEST_F(BackendTest, RequestsWithoutTheCredentialGet401AndChangeNothing) {
  ASSERT_EQ(Register("owner", "pw").status, 200);
  ASSERT_EQ(AddRoom("ROOM").status, 200);

  // Covers a missing header, wrong users and passwords, a missing colon, broken base64 and a wrong
  // scheme. The pair one byte longer and one byte shorter would catch a comparison that looks at a
  // common prefix only.
  const std::string refused[] = {
      "",                                  // no header at all
      web_api::BasicAuthorization("game:wrong"),       // wrong password
      web_api::BasicAuthorization("gamer:test-secret"),  // wrong user
      web_api::BasicAuthorization("game:test-secret "),  // one byte longer
      web_api::BasicAuthorization("game:test-secre"),    // one byte shorter
      web_api::BasicAuthorization("game"),
      "Basic !!!not-base64!!!",
      "Bearer " + web_api::BasicAuthorization(kCredential).substr(6),
      "Basic",
  };
  // Reads and writes alike, each sent with each header above. The parameters are ones that would
  // work with the right credential, so a request let through would leave a trace for the checks at
  // the end.
  const std::pair<std::string, Query> requests[] = {
      {"/getdata.php", {}},
      {"/GetRoomsList.php", {}},
      {"/UpdatePlayersNumbers.php", {{"code", "ROOM"}, {"mode", "increase"}}},
      {"/insertUser.php", {{"username", "intruder"}, {"password", "pw"}}},
      {"/UpdateScore.php", {{"name", "owner"}, {"points", "100"}}},
      {"/insertRoom.php", {{"roompassword", "EVIL"}}},
      {"/checkuser.php", {{"username", "owner"}, {"password", "pw"}}},
  };
  for (const auto& authorization : refused) {
    for (const auto& [path, query] : requests) {
      const Reply reply = CallWith(authorization, path, query);
      EXPECT_EQ(reply.status, 401) << path << " with '" << authorization << "'";
      // Points is a field of the player list, so finding it would mean data was sent along with
      // the 401.
      EXPECT_EQ(reply.body.find("Points"), std::string::npos);
    }
  }

  EXPECT_EQ(Register("intruder", "pw").status, 200);  // was never created
  // Adding 0 returns the total unchanged: "0" shows that the refused 100 points were not booked.
  EXPECT_EQ(AddPoints("owner", "0").body, "0");
  EXPECT_EQ(Count("ROOM", "Check").body, "0");
  EXPECT_EQ(Call("/GetRoomsList.php").body, R"([{"Code":"ROOM","Players":0}])");
}

TEST_F(BackendTest, TheSchemeNameIsNotCaseSensitive) {
  const std::string header = web_api::BasicAuthorization(kCredential);
  // substr(6) drops "Basic " and keeps the encoded credential, so the case of the scheme name is
  // the one difference.
  EXPECT_EQ(CallWith("basic " + header.substr(6), "/getdata.php").status, 200);
}

class NonAsciiCredentialTest : public BackendTest {
 protected:
  // Replaces the fixture's credential on the server; Call would still send the old one, so the
  // tests below use CallWith.
  void Customise(BackendOptions& options) override { options.credential = kNonAscii; }
  // The literal is split because a hex escape takes in all hex digits that follow: without the
  // break, the c of "cret" would become part of \xa9.
  static constexpr char kNonAscii[] = "g\xc3\xa4" "me:s\xc3\xa9" "cret";  // gäme:sécret
};

TEST_F(NonAsciiCredentialTest, TheFormEveryClientSendsIsAccepted) {
  // The game's backend client and the ad client send what the shared encoder makes.
  EXPECT_EQ(CallWith(web_api::BasicAuthorization(kNonAscii), "/getdata.php").status, 200);
  // The bytes as they are (what curl -u sends) are accepted as well; others are not.
  EXPECT_EQ(CallWith("Basic Z8OkbWU6c8OpY3JldA==", "/getdata.php").status, 200);
  // The last letter is missing, so being lenient about the encoding does not make the comparison
  // lenient.
  EXPECT_EQ(CallWith(web_api::BasicAuthorization("g\xc3\xa4" "me:s\xc3\xa9" "cre"), "/getdata.php").status, 401);
}

// A usable credential has a colon with text on both sides. The port and database are valid here,
// so the refusal comes from the credential, and Port() stays 0 because nothing is listening.
TEST(BackendStart, RefusesToStartWithoutAUsableCredential) {
  TempDir dir;
  for (const char* credential : {"", "no-colon", ":password", "user:"}) {
    BackendOptions options;
    options.port = 0;
    options.dbPath = (dir.path() / "backend.db").string();
    options.credential = credential;
    BackendService service(options);
    std::string error;
    EXPECT_FALSE(service.Start(&error)) << credential;
    EXPECT_NE(error.find("credential"), std::string::npos) << error;
    EXPECT_EQ(service.Port(), 0);
  }
}

// With SQLite an empty path means a temporary database and ":memory:" one in memory; both are gone
// once closed, so accounts and scores would not outlast a restart.
TEST(BackendStart, RefusesToStartWithoutADatabaseFile) {
  for (const char* path : {"", ":memory:"}) {
    BackendOptions options;
    options.port = 0;
    options.dbPath = path;
    options.credential = kCredential;
    BackendService service(options);
    std::string error;
    EXPECT_FALSE(service.Start(&error)) << path;
    EXPECT_NE(error.find("database"), std::string::npos) << error;
  }
}

// The second service has its own database, so the port is the one thing in conflict. Stopping it
// after the failed start must not disturb the first, and stopping the first twice must do no harm.
// Status 0 is the fixture's sign for no reply.
TEST_F(BackendTest, ASecondServiceOnATakenPortFailsToStartAndTheFirstCarriesOn) {
  BackendOptions options;
  options.port = service_->Port();
  options.dbPath = (dir_.path() / "other.db").string();
  options.credential = kCredential;
  BackendService second(options);
  std::string error;
  EXPECT_FALSE(second.Start(&error));
  EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;
  second.Stop();
  EXPECT_EQ(Call("/getdata.php").status, 200);
  service_->Stop();
  service_->Stop();
  EXPECT_EQ(Call("/getdata.php").status, 0);
}

TEST_F(BackendTest, StopReturnsWhileAClientKeepsItsConnectionOpen) {
  httplib::Client client("127.0.0.1", service_->Port());
  // Without keep-alive the connection would close after the first reply, and there would be
  // nothing for Stop to wait on.
  client.set_keep_alive(true);
  const httplib::Headers headers = {{"Authorization", web_api::BasicAuthorization(kCredential)}};
  auto reply = client.Get("/getdata.php", headers);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  service_->Stop();  // must not wait for the client to hang up
  EXPECT_FALSE(client.Get("/getdata.php", headers));
}

// A certificate path alone is not taken as a wish for plain HTTP: the start fails, and the message
// has to mention the key.
TEST(BackendStart, RefusesACertificateWithoutAKey) {
  TempDir dir;
  BackendOptions options;
  options.port = 0;
  options.dbPath = (dir.path() / "backend.db").string();
  options.credential = kCredential;
  options.certFile = (dir.path() / "cert.pem").string();
  BackendService service(options);
  std::string error;
  EXPECT_FALSE(service.Start(&error));
  EXPECT_NE(error.find("key"), std::string::npos) << error;
}

// Captures what the service logs while it lives.
class LoggedBackendTest : public BackendTest {
 protected:
  // The logger is swapped before the base starts the service, so lines from the start are captured
  // too.
  void SetUp() override {
    previous_ = spdlog::default_logger();
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("captured", sink));
    BackendTest::SetUp();
  }
  void TearDown() override {
    // Stopped first, so that no service thread is still logging when the old logger comes back.
    service_->Stop();
    spdlog::set_default_logger(previous_);
  }
  std::shared_ptr<spdlog::logger> previous_;
  std::ostringstream log_;
};

TEST_F(LoggedBackendTest, AccessLogHasALinePerRequestButNoPasswordOrCredential) {
  ASSERT_EQ(Register("logged user", "hunter2-secret").status, 200);
  const std::string session = SessionOf("logged user", "hunter2-secret");
  ASSERT_FALSE(session.empty());
  // A percent-escaped key is still a password field.
  ASSERT_EQ(Call("/checkuser.php?username=x&pass%77ord=hunter2-secret").status, 200);
  ASSERT_EQ(AddPoints("logged user", "5", session).status, 200);
  ASSERT_EQ(AddPoints("logged user", "-5", session).status, 403);  // refused: logged, no token
  ASSERT_EQ(CallWith(web_api::BasicAuthorization("game:wrong-guess"), "/getdata.php").status, 401);
  // The stream is read without a lock, so the threads that write to it must have ended.
  service_->Stop();

  const std::string log = log_.str();
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
  EXPECT_EQ(log.find("test-secret"), std::string::npos) << log;
  // The encoded form counts as a leak too, since base64 is readable by anyone.
  EXPECT_EQ(log.find(web_api::BasicAuthorization(kCredential).substr(6)), std::string::npos) << log;
  EXPECT_EQ(log.find("wrong-guess"), std::string::npos) << log;
  EXPECT_EQ(log.find(session), std::string::npos) << log;
  // A refused change is logged with its amount and user name, but without the session that was
  // sent.
  EXPECT_NE(log.find("points change -5 for \"logged user\" refused"), std::string::npos) << log;
  EXPECT_NE(log.find("\"GET /insertUser.php?username=logged+user&password=***\" 200"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\"GET /UpdateScore.php?name=logged+user&points=5&session=***\" 200"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\"GET /getdata.php\" 401"), std::string::npos) << log;
  // Six requests were made: one registration, two password checks (the first inside SessionOf),
  // two score updates and one with a wrong credential. Refused ones have a line as well.
  size_t lines = 0;
  for (size_t at = log.find("access: "); at != std::string::npos; at = log.find("access: ", at + 1)) {
    lines++;
  }
  EXPECT_EQ(lines, 6u);
}

}  // namespace
}  // namespace rumble::backend::testing
