/*
 * Holds the spell's SpellTargets as a Ref; the engine resolves it at each Targets() call.
 */
#include "spells/spell.h"

#include "platform/core/engine.h"
#include "spells/spell_targets.h"

namespace rumble {

void Spell::SetTargets(SpellTargets* targets) { targets_ = Ref<SpellTargets>(targets); }

SpellTargets* Spell::Targets() const { return engine().Kept(targets_); }

}  // namespace rumble
