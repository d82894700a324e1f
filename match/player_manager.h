#pragma once
// The match's side of the roster (player/roster.h): it builds the entries in the order of
// the members' actor numbers and, on the host, creates, hands over and places one
// character per member.
#include <string>

#include "platform/core/ref.h"
#include "platform/net/network.h"
#include "player/roster.h"

namespace rumble {

class NetView;
class DatabaseManager;

class PlayerManager : public Roster, public NetworkCallbacks {
 public:
  std::string playerTemplateLocation = "Players/Player";
  NetView* netView = nullptr;
  Ref<DatabaseManager> databaseManager;

  static PlayerManager* inst();

  // --- remote calls -----------------------------------------------------------
  void InitiatePlayers();
  void SetPlayerObjectData(int id, int viewId);
  void AllPlayersSpawned();

  // Host only: one character per entry, handed over, bound and placed.
  void HostSpawnPlayers();

  void OnPlayerLeftRoom(const RoomMember& member) override;

  void Awake() override;

 private:
  bool spawned_ = false;
};

}  // namespace rumble
