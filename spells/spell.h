#pragma once
// Base of the components that act for a cast spell (a flying projectile, a
// self-cast effect). Only the caster's client (isMine) reports what it hits.
#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "spells/spell_manager.h"

namespace rumble {

class SpellTargets;

class Spell : public Component {
 public:
  SpellRef spellData;
  int32_t casterID = 0;  // the caster's roster index
  bool isMine = false;

  // The characters the spell acts on. The caster hands over the ones it keeps, so a cast
  // looks nothing up; a spell made without them finds the scene's once.
  void SetTargets(SpellTargets* targets);
  SpellTargets* Targets() const;

 private:
  mutable Ref<SpellTargets> targets_;
};

}  // namespace rumble
