#pragma once
// The lobby of the room: its code, its members, the master's buttons and the settings line.
#include <string>
#include <vector>

#include "menu/menu_ui.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/net/network.h"

namespace rumble {

struct MenuWidgets;
class Button;
class DatabaseManager;
class Image;
class Text;

// One member slot of the lobby.
struct LobbyScreenPlayerUI {
  Ref<Text> nameText;
  Ref<Image> playerImage;
};

class LobbyScreen : public Component, public NetworkCallbacks {
 public:
  static constexpr int kDefaultKills = 5;

  // --- scene settings -------------------------------------------------------------------
  Ref<Text> roomCode;
  std::vector<LobbyScreenPlayerUI> playerUI;
  Ref<Button> startGameButton;      // shown only on the master client
  Ref<Button> gameSettingsButton;   // shown only on the master client (none yet: may be empty)
  Ref<Text> gameSettingsText;
  Ref<Text> matchRunningText;       // says so when the others are playing a match (optional)
  Ref<MenuUI> menu;
  Ref<DatabaseManager> databaseManager;
  // Set when the local player left the last match before its end (the match's flag, which
  // the scene builder hands down); the lobby clears it once it has left the room for it.
  bool* leftMatchEarly = nullptr;

  // --- operations -----------------------------------------------------------------------
  // Redraws the room code, the member slots and the master's buttons from the room.
  void UpdateUI();
  void OnSetScreen() { UpdateUI(); }
  void CheckIfMasterClient();
  // "First to N kills" / "Most kills in ..." then "\nMap: " and the map.
  void SetGameSettingsText();
  // The line telling a member who joined during a match that the others are playing.
  void SetMatchRunningText();
  static constexpr char kMatchRunning[] = "A match is on in this room: you will play in the next one.";
  // Leave button: leaves the room and goes back to the start screen.
  void OnLeaveLobby();
  // Start button (the master's): every client loads the game.
  void OnStartGame();
  void OnGameSettings();
  // The player's settings screen, whose Back comes back here.
  void OnSettings();

  // The settings line for a mode and its parameter (exposed for the tests).
  static std::string GameSettingsLine(int gamemode, int gamemodeprop, const std::string& map);

  // --- hooks ----------------------------------------------------------------------------
  void Awake() override;
  void Start() override;
  void OnRoomJoined() override;
  void OnPlayerEnteredRoom(const RoomMember& member) override;
  void OnPlayerLeftRoom(const RoomMember& member) override;
  // The room service names the new master after the old one's leave: redraw then too.
  void OnMasterClientSwitched(const RoomMember& member) override;
  void OnRoomPropertiesChanged(const std::vector<std::string>& keys) override;
};

// Builds the lobby's panel (room code, four member slots, the settings line, the status line
// and the buttons), hidden, and links it to `lobby` and to the menu's controller.
GameObject& BuildLobbyScreen(MenuWidgets& ui, LobbyScreen& lobby, MenuUI& menu);

}  // namespace rumble
