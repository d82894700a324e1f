#pragma once
// The "Menu" scene: the start screen, the lobby of the room, the account forms, the
// leaderboard and the room list, with the network manager on "_NetworkManager" (kept
// across loads; the copy of every later load switches itself off) and the scene's
// backend client. MenuUI and LobbyScreen here are what the match flow needs of the menu:
// the start-up after a match (back into the lobby), the room's default settings, the
// start button and leaving the room.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/net/network.h"

namespace rumble {
class Button;
class DatabaseManager;
class Engine;
class GameObject;
class Image;
class NetView;
class RoomsManager;
class ScreenAnimator;
class Text;
class TopPlayers;
class UsersManager;
}  // namespace rumble

namespace rumble::app {

// Registers the scene "Menu" on `engine`.
void RegisterMenuScene(Engine& engine);

enum class MenuScreen : int32_t { Start = 0, Lobby = 1, Connect = 2, Settings = 3, GameSettings = 4 };

class LobbyScreen;

class MenuUI : public Component, public NetworkCallbacks {
 public:
  // --- scene settings -------------------------------------------------------------------
  Ref<GameObject> startScreenObj, lobbyScreenObj, connectScreenObj, settingsScreenObj, gameSettingsScreenObj;
  Ref<Button> createGameButton, joinGameButton, settingsButton, quitButton, lobbyButton;
  Ref<LobbyScreen> lobbyScreen;
  Ref<ScreenAnimator> screenAnimator;
  NetView* netView = nullptr;
  Ref<TopPlayers> TopPlayersManager;
  Ref<RoomsManager> roomsManager;     // the join button opens the room list
  Ref<DatabaseManager> databaseManager;
  Ref<Text> Status;                   // handed to the network manager
  Ref<GameObject> StartGameBtn;       // handed to the network manager
  Ref<Text> messageText;              // the start screen's line for a failed join

  // --- operations -----------------------------------------------------------------------
  // Hides every screen, shows `screen` (the lobby redraws) and replays the entry animation.
  void SetScreen(MenuScreen screen);
  MenuScreen screen() const { return screen_; }
  void OnCreateGameButton();
  void OnJoinGameButton();
  void OnSettingsButton();
  void OnQuitButton();
  // The application is closing while the menu scene is loaded (the quit button, or the
  // window closed): a client still in a room tells the backend that one player left.
  void OnApplicationQuit();
  void OnTopPlayersButton();
  void OnLobbyButton();
  void EnableLobbyButton();
  void DisableLobbyButton();
  void EndGameReturnToLobby();

  // --- hooks ----------------------------------------------------------------------------
  void Awake() override;
  void Start() override;
  void OnConnectedToServer() override;
  void OnRoomCreated() override;
  void OnRoomJoined() override;
  void OnJoinRoomFailed(int code, const std::string& message) override;

 private:
  MenuScreen screen_ = MenuScreen::Start;
};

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
  Ref<MenuUI> menu;
  Ref<DatabaseManager> databaseManager;

  // --- operations -----------------------------------------------------------------------
  // Redraws the room code, the member slots and the master's buttons from the room.
  void UpdateUI();
  void OnSetScreen() { UpdateUI(); }
  void CheckIfMasterClient();
  // "First to N kills" / "Most kills in ..." then "\nMap: " and the map.
  void SetGameSettingsText();
  // Leave button: leaves the room and goes back to the start screen.
  void OnLeaveLobby();
  // Start button (the master's): every client loads the game.
  void OnStartGame();
  void OnGameSettings();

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

}  // namespace rumble::app
