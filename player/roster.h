#pragma once
// The roster: the match's participants in the order of their actor numbers, so every client gives
// each member the same index (networkID) without sending it, and the character bound to each.
// The match's player manager fills it; characters, their HUD panels and spells read it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/events.h"
#include "platform/core/ref.h"
#include "platform/net/network.h"
#include "spells/spell_targets.h"

namespace rumble {

class Player;

struct NetworkPlayer {
  int32_t networkID = 0;
  Ref<Player> player;     // empty until "SetPlayerObjectData", and again once destroyed
  RoomMember roomPlayer;  // actor number, nick name, is-local
};

class Roster : public SpellTargets {
 public:
  std::vector<NetworkPlayer> players;  // index i has networkID i; never shrinks in a match
  std::vector<std::string> playerAnimators;  // animation set of each roster index
  Event<int> onPlayerInitialized;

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

  // --- the roster as spells see it ------------------------------------------------
  int IdOf(const GameObject* object) const override;
  GameObject* CharacterOf(int id) const override;
  NetView* ViewOf(int id) const override;
  Player* PlayerOf(int id) const override;
  std::vector<int> Ids() const override;
  bool Targetable(int id) const override;
  void Heal(int id, int amount) override;
  SpellRef HeldSpell(int id) const override;
  bool GiveSpell(int id, const SpellRef& spell) override;

 private:
  Player* CharacterAt(int id) const;
};

}  // namespace rumble
