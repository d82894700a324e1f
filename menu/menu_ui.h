#pragma once
// The menu's controller: which screen shows, the start screen's buttons, and the links the
// network manager gets from the scene. It shares one object with its screens, so every
// screen hears the room service's events.
#include <cstdint>
#include <optional>
#include <string>

#include "ads/ads_manager.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/net/network.h"

namespace rumble {

struct MenuWidgets;
class Button;
class DatabaseManager;
class GameObject;
class ModalSheet;
class NetView;
class RoomsManager;
class ScreenAnimator;
class Text;
class TopPlayers;

enum class MenuScreen : int32_t { Start = 0, Lobby = 1, Connect = 2, Settings = 3, GameSettings = 4 };

class LobbyScreen;
class ConnectScreen;
class GameSettingsScreen;
class SettingsScreen;

class MenuUI : public Component, public NetworkCallbacks, public GameCreator {
 public:
  // --- scene settings -------------------------------------------------------------------
  Ref<GameObject> startScreenObj, lobbyScreenObj, connectScreenObj, settingsScreenObj, gameSettingsScreenObj;
  Ref<Button> createGameButton, joinGameButton, settingsButton, quitButton, lobbyButton;
  Ref<Button> roomListButton;         // opens the list of open rooms
  Ref<LobbyScreen> lobbyScreen;
  Ref<ConnectScreen> connectScreen;
  Ref<GameSettingsScreen> gameSettingsScreen;
  Ref<SettingsScreen> settingsScreen;
  Ref<ScreenAnimator> screenAnimator;
  NetView* netView = nullptr;
  Ref<TopPlayers> TopPlayersManager;
  Ref<RoomsManager> roomsManager;
  Ref<DatabaseManager> databaseManager;
  Ref<Text> Status;                   // handed to the network manager
  Ref<GameObject> StartGameBtn;       // handed to the network manager
  Ref<Text> messageText;              // the start screen's line for a failed join from the list
  Ref<Text> connectionText;           // the start screen's line while the room service is not reached
  // The controller's own advertising manager, made with it: it starts the service and
  // requests the banners at each start of the menu scene.
  Ref<AdsManager> adsManager;
  Ref<AdsManager> rewardGate;         // the scene's rewarded-video gate, for a join from the list
  // The sheet under the panels that open over the screens (the registration form, the lists):
  // Escape closes the highest one shown before it goes back a screen.
  Ref<ModalSheet> modalSheet;

  // --- operations -----------------------------------------------------------------------
  // Hides every screen, shows `screen` (the lobby redraws, the settings screen fills its
  // controls) and replays the entry animation on it.
  void SetScreen(MenuScreen screen);
  // The screen whose object is shown (others, such as the advertising gate, may switch
  // screen objects too); the last SetScreen when none is.
  MenuScreen screen() const;
  // After the rewarded video: asks for a room. The start screen says so when none could be
  // asked for, or when the room service refuses it, and stays usable.
  bool OnCreateGameButton() override;
  // The room list's Join: asks to join `code`. A room server that wants a reward first gets
  // the video played (through rewardGate) and the join asked again, once.
  bool JoinFromList(const std::string& code);
  void OnJoinListedRoomRewarded() override;
  // Opens the join-by-code screen.
  void OnJoinGameButton();
  void OnRoomListButton();
  void OnSettingsButton();
  void OnQuitButton();
  // The application is closing while the menu scene is loaded (the quit button, or the
  // window closed): a client still in a room tells the backend that one player left, once.
  void OnApplicationQuit();
  void OnTopPlayersButton();
  void OnLobbyButton();
  void EnableLobbyButton();
  void DisableLobbyButton();
  void EndGameReturnToLobby();
  // Escape: back one step. An open panel over the screens closes; the join, settings and game settings screens
  // go back where they came from. The start screen and the lobby stay (leaving a room, or the
  // game, has its own button).
  void OnBack();

  // --- hooks ----------------------------------------------------------------------------
  void Awake() override;
  void Start() override;
  // Keeps the connection line in step with the room service, and takes Escape.
  void Update() override;
  void OnConnectedToServer() override;
  // The room service is gone (or never answered): the buttons that need it go dim again
  // until the network manager's next attempt connects.
  void OnConnectionLost(const std::string& reason) override;
  void OnRoomCreated() override;
  void OnRoomJoined() override;
  void OnJoinRoomFailed(int code, const std::string& message) override;
  // A refused creation comes as the room service's refusal of the request.
  void OnServerError(int code, const std::string& message) override;

 private:
  // Back on the start screen, whole, with `message` on its line.
  void ShowStartWith(const std::string& message);

  MenuScreen screen_ = MenuScreen::Start;
  std::optional<float> unconnectedSince_;  // engine time the menu first saw no connection
  bool lost_ = false;                      // a connection attempt failed or the link went
  bool creating_ = false;                  // a room this client asked for is not made yet
  std::optional<std::string> listJoin_;    // the room a join from the list asks for
  bool listJoinRewarded_ = false;          // its video has been asked for already
};

// The start screen's root and the two buttons the scene wires itself.
struct StartScreenWidgets {
  GameObject* root = nullptr;
  Button* createGame = nullptr;
  Button* joinGame = nullptr;
};

// Builds the start screen (a group holding the menu's panel of buttons and its message line)
// and links it to `menu`. Create Game and Join Game are left without a click handler: what
// comes before creating or joining is the scene's choice.
StartScreenWidgets BuildStartScreen(MenuWidgets& ui, MenuUI& menu);

}  // namespace rumble
