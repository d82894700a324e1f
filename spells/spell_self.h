#pragma once
// A self-cast spell: acts around its caster instead of flying. Every client
// heals the caster and makes the effect object; only the caster's client
// (isMine) stuns and damages the others nearby and teleports the caster, with
// "Stun", "Hit" and "Teleport". The object ("SelfSpell") lives for one frame.
#include <cstdint>
#include <vector>

#include "platform/core/vec.h"
#include "spells/spell.h"

namespace rumble {

class Player;
class SpellTargets;

class SpellSelf : public Spell {
 public:
  // Stores the three values and runs the cast.
  void Initiate(int32_t caster, bool mine, SpellRef definition);
  // The whole effect, then removal of the spell object.
  void Cast();
  // The other characters at most `range` from the caster (all three coordinates),
  // in roster order; the caster is never among them. Stunned ones count; dead ones and those
  // whose player's link is down do not.
  std::vector<Player*> GetNearbyPlayers(float range) const;
  // The teleport target of `tpType`, or the origin for no target. Only living characters
  // whose player's link is up are aimed at: a dead one's parking spot is no place to go.
  Vec3 ChooseTeleportTarget(SpellTeleportType tpType) const;
  // Chooses a target and, if there is one, sends "Teleport" through the caster.
  void TeleportPlayer(SpellTeleportType tpType);

 private:
  // Every character but the caster's that a spell may aim at, as roster indices in roster order.
  std::vector<int> OtherTargets(const SpellTargets& targets) const;
  // The other characters in range, as roster indices.
  std::vector<int> NearbyIds(const SpellTargets& targets, float range) const;
};

}  // namespace rumble
