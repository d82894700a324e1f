#pragma once
// The account's screens of the menu: the login panel and the points panel on the start
// screen, and the registration form over it. Their component is the users manager.
namespace rumble {

struct MenuWidgets;
class GameObject;
class UsersManager;

// Builds the login panel, the forms' message line and the points panel under `startScreen`,
// and the registration form (hidden) over it; links them to `users`. New Account opens the
// form, its Back closes it.
void BuildAccountScreens(MenuWidgets& ui, UsersManager& users, GameObject& startScreen);

}  // namespace rumble
