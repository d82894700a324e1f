#pragma once
// Reading the spell catalogue's content from its JSON data file (assets/Spells/spells.json).
//
// File shape: {"spells": [ {definition}, ... ]}. Each definition is an object whose keys are the
// field names of SpellData ("spellName", "castType", ..., "onSelfCast": {...}, "onHitTarget":
// {...}). A key left out keeps the value of a new definition (zero, false, empty); a key that is
// not a field is refused, so a misspelt key cannot silently turn an effect off. Enumerations are
// written by member name ("Projectile", "SinWave", "NearestPlayer", ...).
//
// The order of the list is part of the network protocol (pickups and "ActivatedByPlayer" name
// spells by index), so the loader keeps the file's order exactly.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spells/spell_data.h"

namespace rumble {

struct SpellListResult {
  std::optional<std::vector<SpellData>> spells;  // set on success, in file order
  std::string error;                             // set on failure; names the entry and the key
};

// Parses the catalogue from JSON text. Refuses (never throws, never crashes): text that is not
// JSON, a wrong shape, a wrong type, an unknown key or enumeration name, a number that is not a
// finite float or does not fit a 32-bit integer, an empty list, an empty or duplicate spellName,
// a cooldown not above 0, a projectile spell without projectileTemplate, and doSpawnObject
// without objectToSpawn.
SpellListResult ParseSpellList(std::string_view jsonText);

// Reads the file and parses it as above; a missing or unreadable file is an error too.
SpellListResult LoadSpellListFile(const std::filesystem::path& path);

// Names of the enumeration members as the data file writes them.
std::string_view ToString(SpellCastType value);
std::string_view ToString(SpellVelocityAffectorType value);
std::string_view ToString(SpellTeleportType value);

}  // namespace rumble
