#pragma once
// The match controller: the one component of the game scene that owns the
// state of a match (mode, limit, state, start time, kill height, spawn points,
// winner). Every client runs the same state machine; only the host declares
// the winner, through "WinGame".
#include <cstdint>
#include <string>
#include <vector>

#include "net/room_properties.h"
#include "platform/core/events.h"
#include "platform/core/ref.h"
#include "platform/core/singleton.h"
#include "platform/core/vec.h"
#include "platform/net/network.h"
#include "player/arena.h"

namespace rumble {

class NetView;
class Player;
class DatabaseManager;
class MapLoader;
class NetworkManager;
class PlayerManager;

enum class GameState : int32_t { Initiation = 0, PreGame = 1, Playing = 2, EndGame = 3 };

// Class-wide values, one set per engine.
struct GameManagerStatics {
  bool GameEnded = false;  // the local user left a match through LeaveGame
};

// The arena's fields (spawn points, kill height, dead time, spell distribution, the start and
// win events) are what the characters read; the rest is the match's own. The scene builder
// hands it its view, the map builder and the roster before it awakes.
class GameManager : public Arena, public NetworkCallbacks, public Singleton<GameManager, Arena> {
 public:
  GameState gameState = GameState::Initiation;
  GameModeType gameMode = GameModeType::ScoreBased;
  int32_t winningScore = 5;
  float timeLimit = 180;
  float startTime = 0;
  float endGameHangTime = 4;
  NetView* netView = nullptr;
  Event<> onMapLoaded;
  Ref<DatabaseManager> databaseManager;
  Ref<MapLoader> mapLoader;          // builds the map and says when it is built
  Ref<PlayerManager> playerManager;  // the roster: its characters' scores, and when they are ready
  // The kept network manager, which takes the client back to the lobby; empty in a game scene
  // started without the menu (which then loads "Menu" itself).
  Ref<NetworkManager> networkManager;

  static GameManagerStatics& statics();

  // --- remote calls -----------------------------------------------------------
  // The host's start: the start time goes to the room first, then "StartGame" to everyone.
  void SendStartGame();
  void StartGame();
  void WinGame(int winningPlayer);

  // Host only: sends "WinGame" when the mode's condition holds.
  void CheckWinCondition() override;
  bool Won() const override { return gameState == GameState::EndGame; }
  void RecordScores() override;
  // Back from a drop: what was missed of the match (its start, its kills, its end) is read
  // from what the room keeps.
  void OnResumed() override;
  // The leader: roster entry 0 unless a later entry has strictly more kills. Null without a roster.
  Player* GetWinningPlayer() const;
  int GetWinningPlayerID() const;
  // startTime + timeLimit - now; negative once the limit has passed.
  float TimeRemaining() const;
  // The leave control: marks the game as left and returns to the menu at once.
  void LeaveGame();
  void GoBackToMenu();

  void OnMapLoaded();
  void OnPlayersReady();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;

 private:
  bool WinConditionHolds(const Player* leader) const;
  // The kills of each roster index as the room keeps them ("2,0,1"; 0 for a departed member).
  std::string ScoresText() const;
  // Takes the kills the room keeps (the master's count) for every character still here.
  void ApplyRoomScores(const Network& net);
  double sceneRoomTime_ = -1;  // the room's clock when this scene started
  EventToken mapToken_ = 0, readyToken_ = 0, builtToken_ = 0;
  bool subscribed_ = false;
  bool leaving_ = false;
};

}  // namespace rumble
