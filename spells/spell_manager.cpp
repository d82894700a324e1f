/*
 * Cooldowns hang on one stored clock value: OnCast stamps it, and CanCast and GetCooldownProgress
 * measure from it. Lookups and draws hand out pointers from the shared list, so IndexOf can turn a
 * drawn spell back into its position by comparing pointers.
 */
#include "spells/spell_manager.h"

#include "platform/core/engine.h"

namespace rumble {

bool SpellContainer::CanCast() const {
  // A new container counts from clock 0: a spell with cooldown 5 given at time 3 cannot be cast
  // before 5.
  return spell && Engine::Current().Now() - lastCastTime >= spell->cooldown;
}

float SpellContainer::GetCooldownProgress() const {
  if (!spell || spell->cooldown <= 0) return 1.0f;
  return (Engine::Current().Now() - lastCastTime) / spell->cooldown;
}

void SpellContainer::OnCast() { lastCastTime = Engine::Current().Now(); }

void SpellManager::Awake() { ClaimSlot(); }

SpellRef SpellManager::GetSpell(const std::string& spellName) const {
  for (const SpellRef& s : spells) if (s && s->spellName == spellName) return s;
  return nullptr;
}

SpellRef SpellManager::GetRandomSpell() const {
  if (spells.empty()) return nullptr;
  return spells[static_cast<size_t>(engine().random().Index(static_cast<int>(spells.size())))];
}

SpellRef SpellManager::GetRandomSpell(const SpellRef& excluding) const {
  if (!excluding) return GetRandomSpell();
  bool another = false;
  // An empty list also leaves this false, so `excluding` comes back and the index overload yields
  // -1.
  for (const SpellRef& s : spells) another = another || s != excluding;
  if (!another) return excluding;
  SpellRef candidate = excluding;
  while (candidate == excluding) candidate = GetRandomSpell();
  return candidate;
}

int SpellManager::IndexOf(const SpellRef& spell) const {
  for (size_t i = 0; i < spells.size(); ++i) if (spells[i] == spell) return static_cast<int>(i);
  return -1;
}

int SpellManager::GetRandomSpellIndex() const { return IndexOf(GetRandomSpell()); }

int SpellManager::GetRandomSpellIndex(const SpellRef& excluding) const { return IndexOf(GetRandomSpell(excluding)); }

}  // namespace rumble
