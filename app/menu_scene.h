#pragma once
// The "Menu" scene: the start screen, joining a room by its code, the lobby of the room,
// the master's choice of map and mode, the account forms, the leaderboard and the room
// list, with the network manager on "_NetworkManager" (kept across loads; the copy of
// every later load switches itself off) and the scene's backend client. The controller
// and its screens share one object, so every screen hears the room service's events.

namespace rumble {
class Engine;
}  // namespace rumble

namespace rumble::app {

// Registers the scene "Menu" on `engine`.
void RegisterMenuScene(Engine& engine);

}  // namespace rumble::app
