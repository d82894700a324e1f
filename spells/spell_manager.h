#pragma once
// The spell catalogue of the game scene, and the held spell with its cooldown clock.
//
// Definitions are shared and never written while the game runs: the catalogue,
// the containers, spell objects and pickups all point at the same records, so
// "the same definition" means the same record (identity), not the same name.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/singleton.h"
#include "spells/spell_data.h"

namespace rumble {

using SpellRef = std::shared_ptr<const SpellData>;

// The spell a player holds; replaced whole whenever a spell is given.
struct SpellContainer {
  SpellRef spell;
  float lastCastTime = 0;  // engine clock at the last cast; 0 when made

  explicit SpellContainer(SpellRef held) : spell(std::move(held)) {}
  // True once the held spell's cooldown has run since the last cast.
  bool CanCast() const;
  // (now - lastCastTime) / cooldown, not clamped; a spell without cooldown reads 1 (ready).
  float GetCooldownProgress() const;
  void OnCast();
};

class SpellManager : public Component, public Singleton<SpellManager> {
 public:
  // The catalogue in protocol order: pickups and "ActivatedByPlayer" name spells by index.
  std::vector<SpellRef> spells;

  // The first definition named exactly `spellName` (case-sensitive); null when none is.
  SpellRef GetSpell(const std::string& spellName) const;
  // A uniformly drawn definition; null for an empty catalogue.
  SpellRef GetRandomSpell() const;
  // A random definition other than `excluding` (by identity). Draws until one differs;
  // when the catalogue holds nothing else it returns `excluding` rather than wait for ever.
  SpellRef GetRandomSpell(const SpellRef& excluding) const;
  // List position (first occurrence) of the drawn definition; -1 for an empty catalogue.
  int GetRandomSpellIndex() const;
  int GetRandomSpellIndex(const SpellRef& excluding) const;
  // First position of a definition in `spells`, -1 when absent.
  int IndexOf(const SpellRef& spell) const;

  void Awake() override;
};

}  // namespace rumble
