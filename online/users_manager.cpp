#include "online/users_manager.h"

#include "online/database_manager.h"
#include "online/saved_login.h"
#include "platform/core/object.h"
#include "platform/storage/profile.h"
#include "platform/storage/settings.h"
#include "platform/ui/widgets.h"

namespace rumble {

namespace {
constexpr char kPlayerNameKey[] = "PlayerName";
// While a login or a registration waits for the backend.
constexpr char kPleaseWait[] = "Please wait...";
// An unset field reads as empty text, which InsertUser then refuses as missing info.
std::string TextOf(const Ref<InputField>& field) { return field ? field->text : std::string(); }
}  // namespace

SavedLogin UsersManager::Store() const {
  return SavedLogin(engine().profile().DataDir(), engine().profile().KeyDir(), engine().log());
}

void UsersManager::SetError(const std::string& text) {
  if (Text* t = ErrorMsg.get()) t->text = text;
}

void UsersManager::SetRegistrationError(const std::string& text) {
  if (Text* t = RegistrationMsg.get()) {
    t->text = text;
    return;
  }
  SetError(text);
}

void UsersManager::ShowPoints(int32_t points) {
  if (Text* t = MyPoints.get()) t->text = "Your Points: " + std::to_string(points);
}

void UsersManager::ShowLoggedIn(bool loggedIn, const std::string& name) {
  if (GameObject* screen = UsersScreen.get()) screen->SetActive(!loggedIn);
  if (GameObject* screen = AccountScreen.get()) screen->SetActive(loggedIn);
  if (Text* t = AccountName.get()) t->text = loggedIn ? "Logged in as " + name : std::string();
}

void UsersManager::Start() {
  ShowLoggedIn(false);
  SavedLogin store = Store();
  if (store.Exists()) {
    const std::optional<std::string> name = store.ReadUserName();
    const std::optional<std::string> password = store.ReadPassword();
    if (name && password) {
      CheckUserFromDatabase(*name, *password);
      engine().settings().SetString(kPlayerNameKey, *name);
      // Must be set before UpdateMyPoints below, which asks for the points of this name.
      Myname() = *name;
    } else {
      // Without the password the files are of no use; removing them lets the next
      // successful login be saved again.
      engine().log().Error("The saved login cannot be read, so nobody is logged in; it is removed");
      store.Remove();
    }
  }
  UpdateMyPoints();
}

void UsersManager::CheckUser() {
  if (waiting_) return;  // one login or registration at a time
  CheckUserFromDatabase(TextOf(UsernameLogin), TextOf(PasswordLogin));
}

void UsersManager::CheckUserFromDatabase(const std::string& username, const std::string& password) {
  DatabaseManager* db = databaseManager.get();
  if (!db) {
    LoginAnswered(username, false);
    return;
  }
  // Counted before the request, since an answer given inside CheckUser calls EndWait at once;
  // counted afterwards, the wait would stay open and block both buttons.
  BeginWait();
  Ref<UsersManager> self(this);
  db->CheckUser(username, password, [self, username](bool accepted) {
    if (UsersManager* users = self.get()) {
      users->EndWait();
      users->LoginAnswered(username, accepted);
    }
  });
  ShowWaiting();
}

void UsersManager::LoginAnswered(const std::string& username, bool accepted) {
  if (accepted) {
    // A restored login finds its files in place and is not saved again; the form's texts are saved
    // only when neither file exists.
    if (!Store().AnyExists()) SaveUserInfo(TextOf(UsernameLogin), TextOf(PasswordLogin));
    ShowLoggedIn(true, username);
    ClearWaiting();
  } else {
    SetError("Username or Password not valid");
  }
  ShowPoints(Account(engine()).MyPoints);
}

void UsersManager::InsertUser() {
  if (waiting_) return;
  const std::string name = TextOf(Username), password = TextOf(Password), confirm = TextOf(PasswordConfirm);
  if (name.empty() || password.empty() || confirm.empty()) {
    SetRegistrationError("Please enter the required info");
    return;
  }
  if (password != confirm) {
    SetRegistrationError("The Passwords are not match");
    return;
  }
  DatabaseManager* db = databaseManager.get();
  if (!db) {
    SetRegistrationError("Username is already in use");
    return;
  }
  BeginWait();
  Ref<UsersManager> self(this);
  db->InsertUser(name, password, [self, name, password](const std::string& result) {
    UsersManager* users = self.get();
    if (!users) return;
    users->EndWait();
    users->Registered(name, password, result);
  });
  ShowWaiting();
}

void UsersManager::Registered(const std::string& name, const std::string& password, const std::string& result) {
  if (result != "successful") {
    SetRegistrationError(result);
    return;
  }
  SetRegistrationError("");
  SetError("");
  if (GameObject* screen = RegistrationScreen.get()) screen->SetActive(false);
  SaveUserInfo(name, password);
  ShowLoggedIn(true, name);
  DatabaseManager* db = databaseManager.get();
  if (!db) return;
  // Registration hands out no session: one login gets it, so the new user's wins count.
  // The new player's panel then shows the points of the new account, not the line of nobody's.
  Ref<UsersManager> self(this);
  db->CheckUser(name, password, [self](bool) {
    if (UsersManager* users = self.get()) users->ShowPoints(Account(users->engine()).MyPoints);
  });
}

void UsersManager::SaveUserInfo(const std::string& username, const std::string& password) {
  Store().Save(username, password);
  engine().settings().SetString(kPlayerNameKey, username);
  Myname() = username;
  // The lobby and the next match show the account's name, not the name from before.
  if (takePlayerName) takePlayerName(username);
}

void UsersManager::Logout() {
  Store().Remove();
  // No password stays behind in a field for the next person at this device.
  for (const Ref<InputField>& field : {PasswordLogin, Password, PasswordConfirm}) {
    if (InputField* f = field.get()) f->SetText("");
  }
  if (DatabaseManager* db = databaseManager.get()) db->ForgetSession();
  ShowLoggedIn(false);
}

void UsersManager::UpdateMyPoints() {
  DatabaseManager* db = databaseManager.get();
  if (!db) {
    ShowPoints(-1);
    return;
  }
  Ref<UsersManager> self(this);
  db->UpdatePoints(Myname(), "0", [self](int32_t points) {
    if (UsersManager* users = self.get()) users->ShowPoints(points);
  });
}

// A count rather than a flag: CheckUserFromDatabase does not test waiting_, so a direct call can
// overlap a pending request.
void UsersManager::BeginWait() { ++waiting_; }

void UsersManager::EndWait() {
  if (waiting_ > 0) --waiting_;
}

void UsersManager::ShowWaiting() {
  // Only while the backend is still to answer: a reply given at once has said its own word.
  if (waiting_ > 0) SetError(kPleaseWait);
}

void UsersManager::ClearWaiting() {
  // Only the waiting text is cleared, so any other message stays put.
  if (Text* t = ErrorMsg.get(); t && t->text == kPleaseWait) t->text.clear();
}

}  // namespace rumble
