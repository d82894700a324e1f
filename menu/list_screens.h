#pragma once
// The menu's two list screens over everything: the leaderboard and the open rooms. Each is
// a panel with a title, a group the rows go into and a Close button that hides it; their
// components (the leaderboard and the rooms manager) fill the rows from the backend.
namespace rumble {

struct MenuWidgets;
class Engine;
class RoomsManager;
class TopPlayers;

// Registers the rows the lists copy: "Menu/TopPlayerRow" (rank, name, points) and
// "Menu/RoomRow" (a label, then a Join button).
void RegisterListRowTemplates(Engine& engine);

// Builds the leaderboard's panel, hidden, and links it to `top`.
void BuildTopPlayersScreen(MenuWidgets& ui, TopPlayers& top);
// Builds the open rooms' panel, hidden, and links it to `rooms`.
void BuildRoomsScreen(MenuWidgets& ui, RoomsManager& rooms);

}  // namespace rumble
