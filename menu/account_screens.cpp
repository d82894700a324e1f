/*
 * Lays out the login, account and registration panels and hands references to their fields, texts
 * and panels to the users manager, whose methods the Log In, Create Account and Log Out buttons
 * call. The state it leaves is the logged-out one: the login panel active, the account panel and
 * the registration form switched off. Opening and closing the form is done by two small handlers
 * here and does not pass through the manager.
 */
#include "menu/account_screens.h"

#include "menu/menu_widgets.h"
#include "online/users_manager.h"
#include "platform/core/engine.h"

namespace rumble {

void BuildAccountScreens(MenuWidgets& ui, UsersManager& users, GameObject& startScreen) {
  // One place on the left for the account: the login form while nobody is logged in, the
  // player's own panel (name, points, Log Out) once someone is. Never both.
  constexpr Vec2 kAccountPlace{-430, 0};
  GameObject& login = ui.Box("UsersScreen", &startScreen, kAccountPlace, {360, 420}, "panel").gameObject();
  ui.Label("AccountTitle", &login, {0, -170}, "Log In", 32).bold = true;
  ui.Label("AccountHint", &login, {0, -128}, "Not logged in", 22, 0, {320, 32}).color = kMenuHint;
  users.UsersScreen = login.ref();
  users.UsernameLogin = Ref<InputField>(&ui.Field("UsernameLogin", &login, {0, -75}, "User name"));
  users.PasswordLogin = Ref<InputField>(&ui.SecretField("PasswordLogin", &login, {0, -15}, "Password"));
  OnClick(ui.Press("Login", &login, {0, 60}, "Log In"), &users, &UsersManager::CheckUser);
  Button& openRegistration = ui.Press("Register", &login, {0, 130}, "New Account");
  // A child of the start screen, not of the login panel, so switching that panel off does not take
  // the message with it. The panel ends at y 210 (half of 420) and this line is centred at 250,
  // just below it.
  Text& error = ui.Label("ErrorMsg", &startScreen, {-430, 250}, "", 22, 0, {420, 36});
  error.color = kMenuMessage;
  users.ErrorMsg = Ref<Text>(&error);

  GameObject& account = ui.Box("AccountScreen", &startScreen, kAccountPlace, {360, 300}, "panel").gameObject();
  users.AccountScreen = account.ref();
  ui.Label("AccountPanelTitle", &account, {0, -110}, "Account", 32).bold = true;
  users.AccountName = Ref<Text>(&ui.Label("AccountName", &account, {0, -60}, "", 24, 0, {330, 36}));
  users.AccountName->shrinkToFit = true;
  users.MyPoints = Ref<Text>(&ui.Label("MyPoints", &account, {0, -10}, "Your Points: 0", 28, 0, {330, 40}));
  users.MyPoints->color = kMenuTitle;
  OnClick(ui.Press("Logout", &account, {0, 80}, "Log Out", 0, {240, 56}), &users, &UsersManager::Logout);
  account.SetActive(false);

  constexpr int kOverlay = kMenuOverlayOrder;
  // Made without a parent, so its active state is its own and not the start screen's. The widgets
  // inside pass the same overlay order, which keeps them in the form's layer and not down among
  // the start screen's.
  GameObject& registration = ui.Box("RegistrationScreen", nullptr, {0, 30}, {480, 470}, "panel", kOverlay).gameObject();
  ui.Label("RegistrationTitle", &registration, {0, -190}, "New Account", 32, kOverlay).bold = true;
  users.RegistrationScreen = registration.ref();
  users.Username = Ref<InputField>(&ui.Field("Username", &registration, {0, -120}, "User name", kOverlay));
  users.Password = Ref<InputField>(&ui.SecretField("Password", &registration, {0, -60}, "Password", kOverlay));
  users.PasswordConfirm =
      Ref<InputField>(&ui.SecretField("PasswordConfirm", &registration, {0, 0}, "Password again", kOverlay));
  OnClick(ui.Press("Confirm", &registration, {0, 80}, "Create Account", kOverlay), &users, &UsersManager::InsertUser);
  Button& back = ui.Press("Back", &registration, {0, 160}, "Back", kOverlay);
  Text& registrationError = ui.Label("RegistrationMsg", &registration, {0, 212}, "", 22, kOverlay, {460, 32});
  registrationError.color = kMenuMessage;
  users.RegistrationMsg = Ref<Text>(&registrationError);
  registration.SetActive(false);
  // The handlers hold a checked reference, so a press after the form is destroyed does nothing.
  Ref<GameObject> form = registration.ref();
  openRegistration.onClick.Subscribe([form] { if (form) form->SetActive(true); });
  back.onClick.Subscribe([form] { if (form) form->SetActive(false); });
}

}  // namespace rumble
