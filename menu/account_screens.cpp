#include "menu/account_screens.h"

#include "menu/menu_widgets.h"
#include "online/users_manager.h"
#include "platform/core/engine.h"

namespace rumble {

void BuildAccountScreens(MenuWidgets& ui, UsersManager& users, GameObject& startScreen) {
  GameObject& login = ui.Box("UsersScreen", &startScreen, {-430, 0}, {360, 420}, "panel").gameObject();
  ui.Label("AccountTitle", &login, {0, -170}, "Account", 32).bold = true;
  users.UsersScreen = login.ref();
  users.UsernameLogin = Ref<InputField>(&ui.Field("UsernameLogin", &login, {0, -100}, "User name"));
  users.PasswordLogin = Ref<InputField>(&ui.Field("PasswordLogin", &login, {0, -40}, "Password", 0, 64));
  OnClick(ui.Press("Login", &login, {0, 40}, "Log In"), &users, &UsersManager::CheckUser);
  Button& openRegistration = ui.Press("Register", &login, {0, 110}, "New Account");
  Text& error = ui.Label("ErrorMsg", &startScreen, {-430, 250}, "", 22, 0, {420, 36});
  error.color = kMenuMessage;
  users.ErrorMsg = Ref<Text>(&error);

  GameObject& pointsPanel = ui.Box("PointsPanel", &startScreen, {430, 0}, {340, 220}, "panel").gameObject();
  users.MyPoints = Ref<Text>(&ui.Label("MyPoints", &pointsPanel, {0, -50}, "Your Points: 0", 28));
  OnClick(ui.Press("Logout", &pointsPanel, {0, 40}, "Log Out", 0, {240, 56}), &users, &UsersManager::Logout);

  constexpr int kOverlay = kMenuOverlayOrder;
  GameObject& registration = ui.Box("RegistrationScreen", nullptr, {0, 30}, {480, 470}, "panel", kOverlay).gameObject();
  ui.Label("RegistrationTitle", &registration, {0, -190}, "New Account", 32, kOverlay).bold = true;
  users.RegistrationScreen = registration.ref();
  users.Username = Ref<InputField>(&ui.Field("Username", &registration, {0, -120}, "User name", kOverlay));
  users.Password = Ref<InputField>(&ui.Field("Password", &registration, {0, -60}, "Password", kOverlay, 64));
  users.PasswordConfirm =
      Ref<InputField>(&ui.Field("PasswordConfirm", &registration, {0, 0}, "Password again", kOverlay, 64));
  OnClick(ui.Press("Confirm", &registration, {0, 80}, "Create Account", kOverlay), &users, &UsersManager::InsertUser);
  Button& back = ui.Press("Back", &registration, {0, 160}, "Back", kOverlay);
  registration.SetActive(false);
  Ref<GameObject> form = registration.ref();
  openRegistration.onClick.Subscribe([form] { if (form) form->SetActive(true); });
  back.onClick.Subscribe([form] { if (form) form->SetActive(false); });
}

}  // namespace rumble
