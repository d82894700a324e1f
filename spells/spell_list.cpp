/*
 * Reads the spell catalogue from JSON into SpellData values. LoadSpellListFile fetches the text
 * and hands it to ParseSpellList, which checks the top level and then passes each entry to
 * ReadSpell, with nested readers for the self-cast and on-hit parts. The first fault ends the
 * load, and the result then carries an error and no spells. The enum tables serve both directions,
 * reading words from the JSON and naming values in ToString.
 */
#include "spells/spell_list.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"

namespace rumble {
namespace {

using Json = nlohmann::json;

// These words are the file format as well as the ToString output, so renaming one breaks existing
// spell lists. A new enumerator needs a row here, or ToString gives "?" for it.
constexpr JsonEnumName<SpellCastType> kCastTypes[] = {
    {"Projectile", SpellCastType::Projectile},
    {"Self", SpellCastType::Self},
};
constexpr JsonEnumName<SpellVelocityAffectorType> kAffectorTypes[] = {
    {"None", SpellVelocityAffectorType::None},
    {"SinWave", SpellVelocityAffectorType::SinWave},
};
constexpr JsonEnumName<SpellTeleportType> kTeleportTypes[] = {
    {"RandomPosition", SpellTeleportType::RandomPosition},
    {"RandomPlayer", SpellTeleportType::RandomPlayer},
    {"NearestPlayer", SpellTeleportType::NearestPlayer},
    {"FurthestPlayer", SpellTeleportType::FurthestPlayer},
    {"TopOfMap", SpellTeleportType::TopOfMap},
};

// N is deduced from the array, so a table can grow without other changes. The scan returns the
// first row with the value.
template <typename E, std::size_t N>
std::string_view NameOf(const JsonEnumName<E> (&table)[N], E value) {
  for (const auto& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return "?";
}

void ReadOnHit(JsonObjectReader& r, SpellOnHit* hit) {
  r.Bool("doDamage", &hit->doDamage);
  r.Int("damage", &hit->damage);
  r.Bool("doStun", &hit->doStun);
  r.Float("stunDuration", &hit->stunDuration);
  r.Bool("doSpawnObject", &hit->doSpawnObject);
  r.String("objectToSpawn", &hit->objectToSpawn);
  r.Float("objectToSpawnDestroyTime", &hit->objectToSpawnDestroyTime);
  r.Bool("doHealCaster", &hit->doHealCaster);
  r.Int("healthToCaster", &hit->healthToCaster);
  r.Bool("goThroughTiles", &hit->goThroughTiles);
  // Caught at load, not at the first hit. The reverse, a template named while the flag is off, is
  // accepted.
  if (hit->doSpawnObject && hit->objectToSpawn.empty()) {
    r.Fail("doSpawnObject is set but objectToSpawn is empty");
  }
}

void ReadOnSelfCast(JsonObjectReader& r, SpellOnSelfCast* self) {
  r.Bool("doHealCaster", &self->doHealCaster);
  r.Int("healthToCaster", &self->healthToCaster);
  r.Bool("doDamageNearby", &self->doDamageNearby);
  r.Float("nearbyDamageRange", &self->nearbyDamageRange);
  r.Int("nearbyDamage", &self->nearbyDamage);
  r.Bool("doStunNearby", &self->doStunNearby);
  r.Float("nearbyStunRange", &self->nearbyStunRange);
  r.Float("nearbyStunDuration", &self->nearbyStunDuration);
  r.Bool("doTeleport", &self->doTeleport);
  r.Enum("teleportType", kTeleportTypes, &self->teleportType);
  r.Bool("doSpawnObject", &self->doSpawnObject);
  r.String("objectToSpawn", &self->objectToSpawn);
  r.Float("objectToSpawnDestroyTime", &self->objectToSpawnDestroyTime);
  // The same rule as in ReadOnHit, applied to the self-cast's own pair of fields.
  if (self->doSpawnObject && self->objectToSpawn.empty()) {
    r.Fail("doSpawnObject is set but objectToSpawn is empty");
  }
}

// Fills the spell field by field, then applies the rules that span fields or limit values.
void ReadSpell(JsonObjectReader& r, SpellData* spell) {
  r.String("spellName", &spell->spellName);
  r.Enum("castType", kCastTypes, &spell->castType);
  r.String("icon", &spell->icon);
  r.Float("cooldown", &spell->cooldown);
  r.String("castSfx", &spell->castSfx);
  r.String("projectileTemplate", &spell->projectileTemplate);
  r.Float("projectileSpeed", &spell->projectileSpeed);
  r.Float("projectileDrop", &spell->projectileDrop);
  r.Enum("projectileVelocityAffectorType", kAffectorTypes,
         &spell->projectileVelocityAffectorType);
  r.Float("projectileVelocityAffectorIntensity", &spell->projectileVelocityAffectorIntensity);
  r.Object("onSelfCast", [spell](JsonObjectReader& inner) { ReadOnSelfCast(inner, &spell->onSelfCast); });
  r.Object("onHitTarget", [spell](JsonObjectReader& inner) { ReadOnHit(inner, &spell->onHitTarget); });
  r.RefuseUnknownKeys();
  // The rules below judge the filled-in values, so they run only when the reading itself went
  // through.
  if (r.Failed()) return;
  if (spell->spellName.empty()) return r.Fail("\"spellName\" is empty");
  // Written as a negation so that NaN is refused too; a test for "0 or below" would let it pass.
  if (!(spell->cooldown > 0.0f)) return r.Fail("\"cooldown\" must be above 0");
  // A Self spell may leave the template empty.
  if (spell->castType == SpellCastType::Projectile && spell->projectileTemplate.empty()) {
    return r.Fail("a projectile spell needs \"projectileTemplate\"");
  }
}

}  // namespace

std::string_view ToString(SpellCastType value) { return NameOf(kCastTypes, value); }
std::string_view ToString(SpellVelocityAffectorType value) { return NameOf(kAffectorTypes, value); }
std::string_view ToString(SpellTeleportType value) { return NameOf(kTeleportTypes, value); }

SpellListResult ParseSpellList(std::string_view jsonText) {
  SpellListResult result;
  // The last argument turns exceptions off: a syntax error comes back as a discarded value, tested
  // next.
  const Json root = Json::parse(jsonText.begin(), jsonText.end(), nullptr, false);
  if (root.is_discarded()) {
    result.error = "spell list: not valid JSON";
    return result;
  }
  if (!root.is_object()) {
    result.error = "spell list: the top level must be an object with \"spells\"";
    return result;
  }
  const auto list = root.find("spells");
  if (list == root.end() || !list->is_array()) {
    result.error = "spell list: \"spells\" must be an array";
    return result;
  }
  if (list->empty()) {
    result.error = "spell list: \"spells\" is empty; the game needs at least one spell";
    return result;
  }

  // Collected apart from the result, so a return halfway through the list leaves result.spells
  // empty instead of partly filled.
  std::vector<SpellData> spells;
  spells.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& entry = (*list)[i];
    std::string where = "spell list entry " + std::to_string(i);
    if (!entry.is_object()) {
      result.error = where + ": must be an object";
      return result;
    }
    // The name joins the prefix before the entry is read, so that later errors show it: the third
    // entry, named Foo, is reported as spell list entry 2 ("Foo"). Without a string name, the
    // index, counted from 0, stands alone.
    const auto name = entry.find("spellName");
    if (name != entry.end() && name->is_string()) {
      where += " (\"" + name->get<std::string>() + "\")";
    }
    SpellData spell;
    // The reader gets the address of result.error, which is why a failure below returns the result
    // as it stands.
    JsonObjectReader reader(entry, where, &result.error);
    ReadSpell(reader, &spell);
    if (reader.Failed()) return result;
    // Names are the catalogue's key, so duplicates are refused. The comparison is exact: "Foo" and
    // "foo" can both be listed. It has to come before the move below, which empties the spell of
    // its name.
    for (const auto& earlier : spells) {
      if (earlier.spellName == spell.spellName) {
        result.error = where + ": \"spellName\" is used by an earlier entry";
        return result;
      }
    }
    spells.push_back(std::move(spell));
  }
  result.spells = std::move(spells);
  return result;
}

SpellListResult LoadSpellListFile(const std::filesystem::path& path) {
  // Binary mode hands the parser the file's bytes with no newline translation.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    SpellListResult result;
    result.error = "spell list: cannot open " + path.string();
    return result;
  }
  std::ostringstream text;
  // Copies the whole file in one go. An empty file yields an empty text, which ParseSpellList
  // reports as not valid JSON.
  text << file.rdbuf();
  if (file.bad()) {
    SpellListResult result;
    result.error = "spell list: cannot read " + path.string();
    return result;
  }
  return ParseSpellList(text.str());
}

}  // namespace rumble
