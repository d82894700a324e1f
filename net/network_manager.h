#pragma once
// The client's single link to the room service: connects once, names the local member,
// creates rooms under random codes and joins rooms by code, keeps the backend's player
// count of the room in step, shows the room's creator how many players are present,
// loads "Game" when the host starts a match and "Menu" when it is over, and counts the
// clients that reached the game so the host knows when to set up the roster.
//
// Lives on the object "_NetworkManager" of the menu scene, with its NetView (fixed id 1),
// and survives every scene load; a second one (the menu scene loaded again) deactivates
// its own object at once. Add NetworkManager to the object before its NetView, so that a
// second one is switched off before its view can claim the id.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/routine.h"
#include "platform/core/singleton.h"
#include "platform/net/network.h"

namespace rumble {

class DatabaseManager;
class NetView;
class Text;

// Class-wide values of the network manager, one set per engine.
struct NetworkManagerStatics {
  bool Created = false;  // this client created the room it is in; the player check runs while set
};

// NetworkManager::inst() is the live one, null before the menu scene made one.
class NetworkManager : public Component, public NetworkCallbacks, public Singleton<NetworkManager> {
 public:
  static constexpr char kRoomCodeAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZ";  // no 0, I, O
  static constexpr char kPlayerNameKey[] = "PlayerName";
  static constexpr char kAppVersion[] = "1.0";
  // After a lost or failed connection to the room service, the wait before the next attempt.
  static constexpr float kReconnectSeconds = 3.0f;

  // --- settings and state ---------------------------------------------------------------
  int roomCodeLength = 5;
  int maxPlayers = 4;
  int playersInGame = 0;             // "ImInGame" calls counted in this match's set-up
  NetView* netView = nullptr;        // this object's view
  Ref<DatabaseManager> databaseManager;  // the loaded scene's backend client
  Ref<Text> Status;                  // the lobby's status line
  Ref<GameObject> StartGameBtn;      // the lobby's start button (a Button on it)

  // The room-created flag of the engine being stepped (or of `engine`).
  static bool& Created(Engine& engine = Engine::Current()) { return engine.Globals<NetworkManagerStatics>().Created; }

  // --- room operations ----------------------------------------------------------------
  // Draws a code, registers it with the backend, then asks the service for the room; false
  // when the client could not ask (not connected, or already entering a room): nothing follows.
  bool CreateRoom();
  // Asks to join the room of that name; RoomJoined or JoinRoomFailed follows. False when the
  // client refused it itself (not connected, or already entering a room): nothing follows.
  bool AttemptJoinRoom(const std::string& requestedRoomCode);
  // This client is leaving its room (the lobby's leave, quitting, a lost connection): the
  // backend counts one player fewer there. Only once per entry, whoever asks.
  void ReportLeftRoom();
  // Remote call "HostStartGame": loads "Game" and opens the count of this match's set-up.
  void HostStartGame();
  // Back to the lobby: clears the count and loads "Menu".
  void HostBackToMenu();
  // On the master: the room forgets what the last match left in it (the set-up's buffered
  // reports and the characters and pickups), which nobody who joins later needs. Elsewhere
  // it does nothing.
  void ClearLastMatch();
  // Remote call "ImInGame" (AllBuffered): one more client has built its map.
  void ImInGame();

  // --- queries --------------------------------------------------------------------------
  // `roomCodeLength` characters drawn independently from the alphabet.
  std::string GetRoomCode();
  // "Player" and a number from 0 to 9998.
  std::string GetDefaultPlayerName();
  // The member with that actor number, if any.
  std::optional<RoomMember> GetPlayerOfID(int32_t id) const;
  // The room's members by ascending actor number; a member's index here is its roster index.
  std::vector<RoomMember> GetOrderedPlayerList() const;
  // True from this client's "HostStartGame" until every member of the room has reported.
  bool settingUpMatch() const { return settingUp_; }
  // The players of the room as far as a match is concerned: the members the room service
  // counts as present and, once the player check has heard from the backend in this room,
  // no more than the backend counts. 0 outside a room.
  int PlayersForMatch() const;
  // A match needs two of them.
  bool EnoughPlayersToStart() const { return PlayersForMatch() >= 2; }

  // --- the lobby's lines ----------------------------------------------------------------
  // Writes the status line ("Wait For Players", or the count) and makes the start button
  // clickable exactly when a match may start. Runs whenever the count may have changed; a
  // scene without the lobby's objects is left alone.
  void ShowPlayerCount();

  // --- hooks ----------------------------------------------------------------------------
  void Awake() override;
  void Start() override;
  void OnConnectedToServer() override;
  void OnRoomCreated() override;
  void OnRoomJoined() override;
  void OnRoomListUpdated() override;
  void OnPlayerEnteredRoom(const RoomMember& member) override;
  void OnPlayerLeftRoom(const RoomMember& member) override;
  void OnMasterClientSwitched(const RoomMember& member) override;
  // The master tells the backend the room's map whenever it changes, for the room list.
  void OnRoomPropertiesChanged(const std::vector<std::string>& keys) override;
  void OnPlayerWentQuiet(const RoomMember& member) override;
  void OnPlayerCameBack(const RoomMember& member) override;
  void OnConnectionLost(const std::string& reason) override;
  void OnReconnecting() override;
  void OnResumed() override;

 private:
  Network* net() const;
  // The scene's backend client, or (in a scene without one handed over) one of our own.
  DatabaseManager* Backend();
  Routine CheckUsers(uint64_t generation);
  // Ends the set-up once every member now in the room has reported; the master then sends
  // "InitiatePlayers" through the roster's view.
  void InitiateWhenAllInGame();

  bool duplicate_ = false;
  bool settingUp_ = false;
  std::set<int32_t> reported_;  // actors whose "ImInGame" this set-up counted
  uint64_t checkGeneration_ = 0;
  // The player check's last answer in this room and lobby; none before its first, after a
  // failed request (a backend that is down must not keep everyone from playing) and once a
  // match has started.
  std::optional<int32_t> checkedPlayers_;
  // The room whose entry this client reported to the backend and whose leave it has not yet.
  std::string countedRoom_;
  // Our link dropped while others were in the room: should the place be lost for good, the
  // room service tells them, and their master counts us out (we may never get the chance).
  bool othersCountUsOut_ = false;
};

}  // namespace rumble
