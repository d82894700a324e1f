#pragma once
// The match's side of the roster (player/roster.h): it builds the entries in the order of
// the members' actor numbers and, on the host, creates, hands over and places one
// character per member.
#include <string>

#include "platform/core/events.h"
#include "platform/core/ref.h"
#include "platform/core/singleton.h"
#include "platform/net/network.h"
#include "player/roster.h"

namespace rumble {

class NetView;
class DatabaseManager;
class GameManager;
class NetworkManager;

// The scene builder hands it its view and the match controller before it awakes; a later
// roster simply takes over the class's slot.
class PlayerManager : public Roster, public NetworkCallbacks, public Singleton<PlayerManager, Roster, SpellTargets> {
 public:
  std::string playerTemplateLocation = "Players/Player";
  NetView* netView = nullptr;
  Ref<DatabaseManager> databaseManager;
  Ref<GameManager> gameManager;  // the match: its spawn points
  // The kept network manager: the order of the members, and the way back to the lobby. Empty
  // in a game scene started without the menu.
  Ref<NetworkManager> networkManager;
  // Every character exists: raised on "AllPlayersSpawned".
  Event<> onPlayersReady;

  // --- remote calls -----------------------------------------------------------
  void InitiatePlayers();
  void SetPlayerObjectData(int id, int viewId);
  void AllPlayersSpawned();

  // Host only: one character per entry, handed over, bound and placed.
  void HostSpawnPlayers();

  void OnPlayerLeftRoom(const RoomMember& member) override;
  // A member away shows as a faded character that waits; ours too while our link is down.
  void OnPlayerWentQuiet(const RoomMember& member) override;
  void OnPlayerCameBack(const RoomMember& member) override;
  void OnReconnecting() override;
  void OnResumed() override;
  // A new master removes what leavers left behind that only a master may remove.
  void OnMasterClientSwitched(const RoomMember& member) override;

  void Awake() override;

 private:
  void ShowQuiet(int32_t actor, bool quiet);
  // Our characters' state as it is, to those who may have missed some of it.
  void SendCatchUp(RpcTarget target);
  bool spawned_ = false;
  // Characters of leavers this client dropped locally, as it was not the master then.
  std::vector<int32_t> leftViews_;
};

}  // namespace rumble
