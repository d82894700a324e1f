#pragma once
// Base of the components that act for a cast spell (a flying projectile, a
// self-cast effect). Only the caster's client (isMine) reports what it hits.
#include <cstdint>

#include "platform/core/component.h"
#include "spells/spell_manager.h"

namespace rumble {

class Spell : public Component {
 public:
  SpellRef spellData;
  int32_t casterID = 0;  // the caster's roster index
  bool isMine = false;
};

}  // namespace rumble
