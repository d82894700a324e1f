#pragma once
// The account's screens of the menu: on the start screen either the login panel or the
// logged-in player's panel with the points, and the registration form over it. Their component is the users manager.
namespace rumble {

struct MenuWidgets;
class GameObject;
class UsersManager;

// Builds the login panel, the forms' message line and the account panel under `startScreen`,
// and the registration form (hidden) over it; links them to `users`. New Account opens the
// form, its Back closes it.
void BuildAccountScreens(MenuWidgets& ui, UsersManager& users, GameObject& startScreen);

}  // namespace rumble
