#pragma once
// The account screens of the menu: registration and login against the web backend, the
// saved login (restored at every start of the menu scene), logout, and the points line.
#include <functional>
#include <string>

#include "online/account.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace rumble {

class DatabaseManager;
class GameObject;
class InputField;
class SavedLogin;
class Text;

class UsersManager : public Component {
 public:
  // --- scene settings -------------------------------------------------------------------
  Ref<DatabaseManager> databaseManager;
  Ref<InputField> Username;          // registration form
  Ref<InputField> Password;
  Ref<InputField> PasswordConfirm;
  Ref<Text> ErrorMsg;                // message line of both forms
  Ref<Text> RegistrationMsg;         // the registration form's own line, where it has one
  Ref<GameObject> UsersScreen;       // the login form; shown until a login succeeds
  Ref<GameObject> RegistrationScreen;
  Ref<InputField> UsernameLogin;     // login form
  Ref<InputField> PasswordLogin;
  Ref<Text> MyPoints;                // "Your Points: " and a number
  // The panel of a logged-in player (name, points line, Log Out): shown exactly while
  // UsersScreen is hidden, so nobody logged out sees a points line or a Log Out.
  Ref<GameObject> AccountScreen;
  Ref<Text> AccountName;             // "Logged in as " and the name
  // Makes a newly saved login's name the player's nick name at once (the scene hands over
  // the settings screen's); without it the name waits for the next connection.
  std::function<void(const std::string& name)> takePlayerName;

  // The logged-in user's name, per engine; "" until a login is saved or restored.
  static std::string& Myname(Engine& engine = Engine::Current()) { return Account(engine).Myname; }

  // --- operations (buttons and the start step) ----------------------------------------
  // Restores the saved login, then shows the points.
  void Start() override;
  // Login button: logs in with the login form's texts. While a login or a registration
  // waits for the backend, the message line says so and the two buttons do nothing.
  void CheckUser();
  void CheckUserFromDatabase(const std::string& username, const std::string& password);
  // Confirm button of the registration form.
  void InsertUser();
  void SaveUserInfo(const std::string& username, const std::string& password);
  // Logout button: forgets the saved login and the session, and shows the login form again.
  void Logout();
  // Reads the logged-in user's points from the backend and shows them.
  void UpdateMyPoints();

 private:
  SavedLogin Store() const;
  void SetError(const std::string& text);
  // The registration's messages, shown on its own form when it has a line.
  void SetRegistrationError(const std::string& text);
  void ShowPoints(int32_t points);
  // Shows the login form, or instead the panel of `name`, logged in.
  void ShowLoggedIn(bool loggedIn, const std::string& name = {});
  // The backend's answers to a login and to a registration.
  void LoginAnswered(const std::string& username, bool accepted);
  void Registered(const std::string& name, const std::string& password, const std::string& result);
  void BeginWait();
  void EndWait();
  // "Please wait..." while an answer is still to come; cleared by a login that succeeds.
  void ShowWaiting();
  void ClearWaiting();

  int waiting_ = 0;  // logins and registrations the backend has not answered yet
};

}  // namespace rumble
