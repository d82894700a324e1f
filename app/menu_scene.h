#pragma once
// The "Menu" scene: the start screen, joining a room by its code, the lobby of the room,
// the master's choice of map and mode, the account forms, the leaderboard and the room
// list, with the network manager on "_NetworkManager" (kept across loads; the copy of
// every later load switches itself off) and the scene's backend client. The controller
// and its screens share one object, so every screen hears the room service's events.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/scheduler.h"
#include "platform/net/network.h"

namespace rumble {
class Button;
class DatabaseManager;
class Engine;
class GameObject;
class Image;
class InputField;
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
class ConnectScreen;
class GameSettingsScreen;

class MenuUI : public Component, public NetworkCallbacks {
 public:
  // --- scene settings -------------------------------------------------------------------
  Ref<GameObject> startScreenObj, lobbyScreenObj, connectScreenObj, settingsScreenObj, gameSettingsScreenObj;
  Ref<Button> createGameButton, joinGameButton, settingsButton, quitButton, lobbyButton;
  Ref<Button> roomListButton;         // opens the list of open rooms
  Ref<LobbyScreen> lobbyScreen;
  Ref<ConnectScreen> connectScreen;
  Ref<GameSettingsScreen> gameSettingsScreen;
  Ref<ScreenAnimator> screenAnimator;
  NetView* netView = nullptr;
  Ref<TopPlayers> TopPlayersManager;
  Ref<RoomsManager> roomsManager;
  Ref<DatabaseManager> databaseManager;
  Ref<Text> Status;                   // handed to the network manager
  Ref<GameObject> StartGameBtn;       // handed to the network manager
  Ref<Text> messageText;              // the start screen's line for a failed join from the list

  // --- operations -----------------------------------------------------------------------
  // Hides every screen, shows `screen` (the lobby redraws) and replays the entry animation.
  void SetScreen(MenuScreen screen);
  MenuScreen screen() const { return screen_; }
  void OnCreateGameButton();
  // Opens the join-by-code screen.
  void OnJoinGameButton();
  void OnRoomListButton();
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

// Joining a friend's room by typing its code.
class ConnectScreen : public Component, public NetworkCallbacks {
 public:
  static constexpr float kErrorSeconds = 3;
  static constexpr char kJoinFailed[] = "Failed to connect to game!";

  // --- scene settings -------------------------------------------------------------------
  Ref<InputField> roomCodeInput;     // its limit becomes the network manager's code length
  Ref<Text> errorText;               // empty when there is no error
  Ref<MenuUI> menu;

  // --- operations -----------------------------------------------------------------------
  // Keeps the typed code in capitals.
  void OnRoomCodeInputChanged();
  // Joins when the code has the length of a room code, else says how long it must be.
  void OnConnectButton();
  // Shows `textToDisplay` for three seconds; a newer error replaces it and restarts the time.
  void SetErrorText(const std::string& textToDisplay);
  void DisableErrorText();
  void OnSetScreen() {}
  void OnBackButton();

  // --- hooks ----------------------------------------------------------------------------
  void Awake() override;
  void Start() override;
  void OnRoomJoined() override;
  void OnJoinRoomFailed(int code, const std::string& message) override;

 private:
  int CodeLength() const;
  TimerId errorTimer_ = 0;
};

// The master's choice of the room's map and game mode; each choice goes straight into
// the room's properties and back to the lobby.
class GameSettingsScreen : public Component {
 public:
  // --- scene settings -------------------------------------------------------------------
  std::string mapButtonTemplate;     // a button with a text label, copied once per map
  Ref<GameObject> mapContainer;      // the map buttons' parent
  Vec3 mapButtonStep{0, 0, 0};       // from one map button to the next along a row
  int mapButtonsPerRow = 4;
  Vec3 mapRowStep{0, 0, 0};          // from one row of map buttons to the next
  Ref<MenuUI> menu;

  // --- operations -----------------------------------------------------------------------
  // One button per map file of "Maps", in the listing's order.
  void LoadMaps();
  void OnSelectMap(const std::string& mapName);
  void OnGameModeKills(int kills);
  void OnGameModeTime(int time);     // seconds
  void OnSetScreen() {}
  void OnBackButton();

  // --- hooks ----------------------------------------------------------------------------
  void Awake() override;
  void Start() override;

 private:
  void Write(const Properties& values);
};

}  // namespace rumble::app
