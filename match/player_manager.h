#pragma once
// The roster: the match's participants in the order of their actor numbers, so
// every client gives each member the same index (networkID) without sending it.
// On the host it creates, hands over and places one character per member.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/events.h"
#include "platform/core/ref.h"
#include "platform/net/network.h"

namespace rumble {

class NetView;
class Player;
class DatabaseManager;

struct NetworkPlayer {
  int32_t networkID = 0;
  Ref<Player> player;     // empty until "SetPlayerObjectData", and again once destroyed
  RoomMember roomPlayer;  // actor number, nick name, is-local
};

class PlayerManager : public Component, public NetworkCallbacks {
 public:
  std::vector<NetworkPlayer> players;  // index i has networkID i; never shrinks in a match
  std::string playerTemplateLocation = "Players/Player";
  std::vector<std::string> playerAnimators;  // animation set of each roster index
  NetView* netView = nullptr;
  Event<int> onPlayerInitialized;
  Ref<DatabaseManager> databaseManager;

  static PlayerManager* inst();

  // --- remote calls -----------------------------------------------------------
  void InitiatePlayers();
  void SetPlayerObjectData(int id, int viewId);
  void AllPlayersSpawned();

  // Host only: one character per entry, handed over, bound and placed.
  void HostSpawnPlayers();
  // The entry with that networkID, or null.
  NetworkPlayer* GetPlayer(int id);
  // The entry whose character is that object, or null.
  NetworkPlayer* GetPlayer(const GameObject* object);
  // Every entry but `excludingID`, in roster order.
  std::vector<NetworkPlayer> GetOtherPlayers(int excludingID) const;
  // The animation set of a roster index (cycling through the list if it is short).
  std::string GetAnimatorController(int playerID) const;
  // The entry of the local client, or null.
  NetworkPlayer* LocalPlayer();

  void OnPlayerLeftRoom(const RoomMember& member) override;

  void Awake() override;

 private:
  bool spawned_ = false;
};

}  // namespace rumble
