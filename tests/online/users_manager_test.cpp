// Accounts and the saved login against the real backend, across engine restarts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "online/saved_login.h"
#include "online/users_manager.h"
#include "platform/core/object.h"
#include "platform/storage/profile.h"
#include "platform/storage/settings.h"
#include "platform/ui/widgets.h"
#include "tests/support/online_fixture.h"
#include "tests/support/recording_server.h"

namespace rumble {
namespace {

using test::LiveBackend;

// Reads in binary mode so that the bytes of a sealed file come back unchanged. A file that is
// missing or empty gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One client profile; each Boot() is a fresh engine (a restart of the game) whose
// "Menu" scene holds the account forms.
class AccountClient {
 public:
  explicit AccountClient(BackendEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

  // Drops the old engine before making the new one, so two engines never use the profile at the
  // same time. `users` is cleared first because it points into the engine being destroyed. The
  // profile folder and the endpoint stay, which is what makes this a restart and not a new
  // installation.
  void Boot() {
    users = nullptr;
    engine_.reset();
    engine_ = std::make_unique<Engine>(test::ConfigIn(dir_, "account"));
    SetBackend(*engine_, endpoint_);
    engine_->RegisterScene("Menu", [this](Engine& e) {
      GameObject& root = e.CreateObject("Accounts");
      auto& db = root.AddComponent<DatabaseManager>();
      auto& um = root.AddComponent<UsersManager>();
      um.databaseManager = Ref<DatabaseManager>(&db);
      auto field = [&](const char* name) {
        return Ref<InputField>(&e.CreateObject(name, &root).AddComponent<InputField>());
      };
      auto text = [&](const char* name) { return Ref<Text>(&e.CreateObject(name, &root).AddComponent<Text>()); };
      um.Username = field("Username");
      um.Password = field("Password");
      um.PasswordConfirm = field("PasswordConfirm");
      um.UsernameLogin = field("UsernameLogin");
      um.PasswordLogin = field("PasswordLogin");
      um.ErrorMsg = text("ErrorMsg");
      um.MyPoints = text("MyPoints");
      um.UsersScreen = e.CreateObject("UsersScreen", &root).ref();
      um.RegistrationScreen = e.CreateObject("RegistrationScreen", &root).ref();
      // Set again each time the scene is built, so `users` also stays right after `ReloadMenu()`.
      users = &um;
    });
    engine_->LoadScene("Menu");
    // The step lets the scene's start code run. Without background mode, the check of a saved
    // login and the read of the points are over when `Boot()` returns.
    engine_->Step(0.02f);
  }
  void ReloadMenu() {
    engine_->LoadScene("Menu");
    engine_->Step(0.02f);
  }

  Engine& engine() { return *engine_; }
  // A new object on each call, made from the current engine's folders, so a test looks at the
  // files and not at the state of the object the game uses.
  SavedLogin store() { return SavedLogin(engine_->profile().DataDir(), engine_->profile().KeyDir(), engine_->log()); }
  std::string error() const { return users->ErrorMsg->text; }
  std::string points() const { return users->MyPoints->text; }
  // The login screen being active means that nobody is logged in; a successful login or
  // registration hides it.
  bool loginShown() const { return users->UsersScreen->activeSelf(); }
  std::string myName() { return UsersManager::Myname(*engine_); }
  std::string playerName() { return engine_->settings().GetString("PlayerName"); }

  // Fills in the form and then calls what its button would call. Tests that use the components
  // directly have to open a scope themselves, as is done here.
  void Register(const std::string& name, const std::string& pw, const std::string& confirm) {
    Engine::Scope scope(*engine_);
    users->Username->SetText(name);
    users->Password->SetText(pw);
    users->PasswordConfirm->SetText(confirm);
    users->InsertUser();
  }
  void Login(const std::string& name, const std::string& pw) {
    Engine::Scope scope(*engine_);
    users->UsernameLogin->SetText(name);
    users->PasswordLogin->SetText(pw);
    users->CheckUser();
  }
  void Logout() {
    Engine::Scope scope(*engine_);
    users->Logout();
  }

  // Null until the first `Boot()`, and replaced by each later one, so it must not be kept across a
  // restart.
  UsersManager* users = nullptr;

 private:
  // Declared before `engine_` so that it is destroyed after it; the engine still has its profile
  // folder while it shuts down.
  test::TempDir dir_{"rr-account"};
  BackendEndpoint endpoint_;
  std::unique_ptr<Engine> engine_;
};

class UsersManagerTest : public ::testing::Test {
 protected:
  // Has to come before `client`, whose initializer asks it for the endpoint.
  LiveBackend backend;
  AccountClient client{backend.endpoint()};
  void SetUp() override { client.Boot(); }
};

// The fields are checked for being empty before the passwords are compared, and the comparison is
// case-sensitive, so "pw" and "PW" do not match. A refused form saves nothing; an accepted one
// logs the user in, clears the message, hides both screens and saves the login.
TEST_F(UsersManagerTest, RegistrationMessages) {
  struct Case {
    const char* name;
    const char* password;
    const char* confirm;
    const char* message;
  };
  const Case cases[] = {
      {"", "pw", "pw", "Please enter the required info"},
      {"ann", "", "pw", "Please enter the required info"},
      {"ann", "pw", "", "Please enter the required info"},  // before the passwords are compared
      {"ann", "pw", "PW", "The Passwords are not match"},
  };
  for (const Case& c : cases) {
    client.Register(c.name, c.password, c.confirm);
    EXPECT_EQ(client.error(), c.message) << c.name << "/" << c.password << "/" << c.confirm;
  }
  EXPECT_FALSE(client.store().AnyExists());

  client.Register("ann lee", "pw one", "pw one");
  EXPECT_EQ(client.error(), "");
  EXPECT_FALSE(client.loginShown());
  EXPECT_FALSE(client.users->RegistrationScreen->activeSelf());
  EXPECT_TRUE(client.store().Exists());
  EXPECT_EQ(client.myName(), "ann lee");
  EXPECT_EQ(client.playerName(), "ann lee");

  // The local checks pass here, so this message comes from the request to the backend, where the
  // name now exists.
  client.Register("ann lee", "x", "x");
  EXPECT_EQ(client.error(), "Username is already in use");
}

// The first run registers and earns 5 points; the second finds the login in the profile, logs in
// without any input and shows the points the backend kept.
TEST_F(UsersManagerTest, SavedLoginSurvivesARestart) {
  client.Login("nobody", "pw");
  EXPECT_EQ(client.error(), "Username or Password not valid");
  EXPECT_TRUE(client.loginShown());

  client.Register("bo", "secret pw", "secret pw");
  {
    Engine::Scope scope(client.engine());
    client.users->databaseManager->UpdatePoints("bo", "5");  // the registration logged in
  }
  client.Boot();  // a new run of the game with the same profile
  EXPECT_FALSE(client.loginShown());
  EXPECT_EQ(client.myName(), "bo");
  EXPECT_EQ(client.playerName(), "bo");
  EXPECT_EQ(client.points(), "Your Points: 5");
  EXPECT_EQ(client.error(), "");

  // The password never lies in the data folder in the clear; the key lies outside it.
  const std::string sealed = ReadAll(client.store().passwordPath());
  EXPECT_EQ(sealed.find("secret"), std::string::npos);
  EXPECT_EQ(ReadAll(client.store().userPath()), "bo");
  const std::string key = client.store().keyPath();
  // `rfind` with position 0 gives 0 only if the key's path begins with the data folder, so any
  // other result means that the key is kept elsewhere.
  EXPECT_NE(key.rfind(client.engine().profile().DataDir(), 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The name is taken from the saved login even when the backend refuses the password. Reading
// points needs no session, so the 5 are shown under that name while the login screen stays open.
TEST_F(UsersManagerTest, ARefusedSavedLoginStillNamesTheUser) {
  client.Register("cy", "right", "right");
  {
    Engine::Scope scope(client.engine());
    client.users->databaseManager->UpdatePoints("cy", "5");
  }
  ASSERT_TRUE(client.store().Save("cy", "wrong"));  // the password changed elsewhere
  client.Boot();
  EXPECT_EQ(client.error(), "Username or Password not valid");
  EXPECT_TRUE(client.loginShown());
  EXPECT_EQ(client.myName(), "cy");
  EXPECT_EQ(client.playerName(), "cy");
  EXPECT_EQ(client.points(), "Your Points: 5");
  EXPECT_TRUE(client.store().Exists());  // the saved login stays

  // A successful login while the files exist writes nothing.
  client.Login("cy", "right");
  EXPECT_FALSE(client.loginShown());
  EXPECT_EQ(*client.store().ReadPassword(), "wrong");
}

// An unreachable backend gives the same message as a wrong password, and the failed points read is
// shown as it is, as -1. The name comes from the profile and needs no backend.
TEST_F(UsersManagerTest, UnreachableBackendAtStart) {
  client.Register("di", "pw", "pw");
  backend.Stop();
  client.Boot();
  EXPECT_EQ(client.error(), "Username or Password not valid");
  EXPECT_EQ(client.points(), "Your Points: -1");
  EXPECT_EQ(client.myName(), "di");
}

// Logging out removes the saved files but not the remembered name. After a reload there is no
// login to check, so the form is shown, while the points are still asked for under "ed".
TEST_F(UsersManagerTest, LogoutForgetsTheLoginButKeepsTheName) {
  client.Register("ed", "pw", "pw");
  {
    Engine::Scope scope(client.engine());
    client.users->databaseManager->UpdatePoints("ed", "5");
  }
  client.Logout();
  EXPECT_TRUE(client.loginShown());
  EXPECT_FALSE(client.store().AnyExists());
  EXPECT_EQ(client.myName(), "ed");
  client.ReloadMenu();
  EXPECT_TRUE(client.loginShown());
  EXPECT_EQ(client.points(), "Your Points: 5");  // still read under the previous name

  // With no files, a successful login saves the form's name and password.
  client.Login("ed", "pw");
  EXPECT_TRUE(client.store().Exists());
  EXPECT_EQ(*client.store().ReadUserName(), "ed");
}

// A password file that cannot be opened is treated as no login: the files are deleted, an error is
// logged and the login form appears. Unlike after a logout, no name is left.
TEST_F(UsersManagerTest, ADamagedPasswordFileIsNoSavedLogin) {
  client.Register("fa", "pw", "pw");
  const std::string path = client.store().passwordPath();
  struct Damage {
    const char* what;
    std::function<void()> apply;
  };
  const Damage damages[] = {
      {"flipped byte", [&] {
         std::string s = ReadAll(path);
         // Changes a single bit of the last byte, which is enough for the whole file to be
         // refused.
         s.back() ^= 0x01;
         // The stream is a temporary and closes at the end of the statement, so the damaged file
         // is completely written before the engine starts again.
         std::ofstream(path, std::ios::binary | std::ios::trunc) << s;
       }},
      {"cut short", [&] { std::ofstream(path, std::ios::binary | std::ios::trunc) << "RRL1abc"; }},
      {"empty", [&] { std::ofstream(path, std::ios::binary | std::ios::trunc); }},
      {"other key", [&] {
         // Here the password file is intact and only the key is replaced by 32 other bytes, so it
         // is the pair that no longer fits.
         client.store().Save("fa", "pw");
         std::ofstream(client.store().keyPath(), std::ios::binary | std::ios::trunc) << std::string(32, 'k');
       }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // The round before ended with the files deleted, and a login writes them only when there are
    // none. The check that follows makes sure there is something to damage.
    client.Login("fa", "pw");  // saves again when the files are gone
    ASSERT_TRUE(client.store().Exists());
    d.apply();
    client.Boot();
    EXPECT_TRUE(client.loginShown());
    EXPECT_EQ(client.myName(), "");
    EXPECT_TRUE(client.engine().log().Contains("The saved login cannot be read", LogLevel::Error));
    EXPECT_FALSE(client.store().AnyExists());
  }
}

// The same change of points is sent before and after the logout, and only the first may carry the
// session. The scope opened for the direct calls stays open while `Logout()` opens its own inside
// it.
TEST(UsersManagerSession, LogoutForgetsTheSession) {
  test::RecordingServer server;
  AccountClient client({server.url(), "game:secret", std::chrono::milliseconds(2000)});
  server.Answer("/checkuser.php", 200, R"([{"Points":0,"Session":"t0ken"}])");
  server.Answer("/UpdateScore.php", 200, "5");
  client.Boot();
  client.Login("gil", "pw");
  Engine::Scope scope(client.engine());
  client.users->databaseManager->UpdatePoints("gil", "5");
  client.Logout();
  client.users->databaseManager->UpdatePoints("gil", "5");
  const std::vector<std::string> targets = server.targets();
  ASSERT_EQ(targets.size(), 4u);  // the start's points read, the login, two changes
  EXPECT_EQ(targets[2], "/UpdateScore.php?name=gil&points=5&session=t0ken");
  EXPECT_EQ(targets[3], "/UpdateScore.php?name=gil&points=5");
}

// With no saved login there is nothing to check, so no login request is sent. The points are still
// read, under an empty name, and the 404 shows as -1.
TEST(UsersManagerFreshInstall, OnlyThePointsRequestGoesWithAnEmptyName) {
  test::RecordingServer server;
  AccountClient client({server.url(), "game:secret", std::chrono::milliseconds(2000)});
  server.Answer("/UpdateScore.php", 404, "no such user");
  client.Boot();
  EXPECT_EQ(server.targets(), std::vector<std::string>{"/UpdateScore.php?name=&points=0"});
  EXPECT_EQ(client.points(), "Your Points: -1");
}

TEST(UsersManagerInTheBackground, ASlowLoginSaysSoAndTheMenuGoesOn) {
  test::RecordingServer server;
  BackendEndpoint endpoint{server.url(), "game:secret", std::chrono::milliseconds(8000)};
  endpoint.background = true;
  AccountClient client(endpoint);
  server.Answer("/checkuser.php", 200, R"([{"Points":7}])");
  server.Answer("/UpdateScore.php", 200, "7");
  client.Boot();
  // Held only after the start, so that the wait below belongs to the login pressed next.
  server.Hold("/checkuser.php");  // a backend that takes its time
  client.Login("gil", "pw");
  EXPECT_EQ(client.error(), "Please wait...");
  client.Login("gil", "pw");  // pressed again while waiting: nothing more is sent
  // Ten frames pass with the request open; the form must stay until an answer has come.
  test::StepFrames(client.engine(), 10);
  EXPECT_TRUE(client.loginShown());

  server.Release();
  ASSERT_TRUE(test::StepUntil(client.engine(), [&] { return !client.loginShown(); }));
  EXPECT_EQ(client.error(), "");
  EXPECT_EQ(client.points(), "Your Points: 7");
  EXPECT_TRUE(client.store().Exists());
  const std::vector<std::string> targets = server.targets();
  // Other requests, such as the read of the points at the start, are in the list too, so only the
  // login requests are counted: one for two presses.
  EXPECT_EQ(std::count_if(targets.begin(), targets.end(), [](const std::string& t) { return t.starts_with("/checkuser.php"); }), 1);

  // At the next start the saved login is checked the same way, then the points are read.
  server.Hold("/checkuser.php");
  client.Boot();
  EXPECT_TRUE(client.loginShown());
  EXPECT_EQ(client.error(), "Please wait...");
  server.Release();
  // The login screen closes before the points have been read, as that request follows the login.
  // Both conditions are needed, or the wait could end between the two.
  ASSERT_TRUE(test::StepUntil(client.engine(), [&] { return !client.loginShown() && client.points() == "Your Points: 7"; }));
  EXPECT_EQ(client.myName(), "gil");
}

}  // namespace
}  // namespace rumble
