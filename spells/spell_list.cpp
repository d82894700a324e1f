/*
 * Turns the JSON catalogue into SpellData records, or into one error message. LoadSpellListFile
 * reads the file's text and passes it to ParseSpellList, which checks the outer shape and then
 * runs each entry through ReadSpell with an ObjectReader of its own. The readers of one parse,
 * nested ones included, share the error string of the result, so the first failure stops the reads
 * that follow it at whatever depth it occurred. The name tables serve both directions: reading
 * enumerations and ToString.
 */
#include "spells/spell_list.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

namespace rumble {
namespace {

using Json = nlohmann::json;

// One row of a name table. The name is a view, so it must point at text that outlives the table,
// as the string literals below do.
template <typename E>
struct EnumName {
  std::string_view name;
  E value;
};

// These spellings are the file format and are matched exactly: "Self" is read, "self" is refused.
// An enumerator without a row could not be named in the file, and ToString would give "?" for it.
constexpr EnumName<SpellCastType> kCastTypes[] = {
    {"Projectile", SpellCastType::Projectile},
    {"Self", SpellCastType::Self},
};
constexpr EnumName<SpellVelocityAffectorType> kAffectorTypes[] = {
    {"None", SpellVelocityAffectorType::None},
    {"SinWave", SpellVelocityAffectorType::SinWave},
};
constexpr EnumName<SpellTeleportType> kTeleportTypes[] = {
    {"RandomPosition", SpellTeleportType::RandomPosition},
    {"RandomPlayer", SpellTeleportType::RandomPlayer},
    {"NearestPlayer", SpellTeleportType::NearestPlayer},
    {"FurthestPlayer", SpellTeleportType::FurthestPlayer},
    {"TopOfMap", SpellTeleportType::TopOfMap},
};

template <typename E, std::size_t N>
std::string_view NameOf(const EnumName<E> (&table)[N], E value) {
  for (const auto& entry : table) {
    if (entry.value == value) return entry.name;
  }
  // Reached only by a value that has no row in the table, such as one cast from an integer.
  return "?";
}

// Reads the keys of one JSON object into a record. The first error sticks; later reads are
// skipped, so the caller checks once at the end.
class ObjectReader {
 public:
  // Keeps a reference to the object and the error pointer, so both must outlive the reader. The
  // error string must start empty, because text already in it counts as an earlier failure.
  ObjectReader(const Json& object, std::string where, std::string* error)
      : object_(object), where_(std::move(where)), error_(error) {}

  // Refuses every key of the object that was not declared with one of the reads below. Call
  // after all reads.
  void RefuseUnknownKeys() {
    if (Failed()) return;
    for (const auto& item : object_.items()) {
      if (known_.count(item.key()) == 0) {
        Fail("unknown key \"" + item.key() + "\"");
        return;
      }
    }
  }

  // An absent key leaves *out untouched, here and in the other reads; that is how the defaults of
  // SpellData survive. Nothing is converted: 1 or "true" is refused.
  void Bool(const char* key, bool* out) {
    const Json* value = Find(key);
    if (value == nullptr) return;
    if (!value->is_boolean()) return Fail(Quoted(key) + " must be true or false");
    *out = value->get<bool>();
  }

  void Int(const char* key, std::int32_t* out) {
    const Json* value = Find(key);
    if (value == nullptr) return;
    // The library stores a literal without a minus sign as unsigned 64-bit. Read as int64_t,
    // 18446744073709551615 would turn into -1 and pass the range check, so this case is compared
    // unsigned: 2147483647 passes, 2147483648 is refused.
    if (value->is_number_unsigned()) {
      const auto v = value->get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return Fail(Quoted(key) + " does not fit a 32-bit integer");
      }
      *out = static_cast<std::int32_t>(v);
      return;
    }
    // Negative integers get this far. 3.0 is stored as floating point and is refused, although its
    // value is whole.
    if (!value->is_number_integer()) return Fail(Quoted(key) + " must be a whole number");
    const auto v = value->get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max()) {
      return Fail(Quoted(key) + " does not fit a 32-bit integer");
    }
    *out = static_cast<std::int32_t>(v);
  }

  void Float(const char* key, float* out) {
    const Json* value = Find(key);
    if (value == nullptr) return;
    // Integer literals count as numbers too, so 5 and 5.0 read alike.
    if (!value->is_number()) return Fail(Quoted(key) + " must be a number");
    const double v = value->get<double>();
    // The range is checked while the value is still a double: 1e39 is finite there but above the
    // largest float (about 3.4e38), and converting it would be undefined.
    if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) {
      return Fail(Quoted(key) + " is not a finite 32-bit float");
    }
    *out = static_cast<float>(v);
  }

  void String(const char* key, std::string* out) {
    const Json* value = Find(key);
    if (value == nullptr) return;
    if (!value->is_string()) return Fail(Quoted(key) + " must be a string");
    *out = value->get<std::string>();
  }

  template <typename E, std::size_t N>
  void Enum(const char* key, const EnumName<E> (&table)[N], E* out) {
    const Json* value = Find(key);
    if (value == nullptr) return;
    if (value->is_string()) {
      const auto& text = value->get_ref<const std::string&>();
      for (const auto& entry : table) {
        if (entry.name == text) {
          *out = entry.value;
          return;
        }
      }
    }
    // Both an unknown name and a value that is not a string end here, so either message lists the
    // accepted names, as in: "castType" must be one of Projectile, Self.
    std::string names;
    for (const auto& entry : table) {
      if (!names.empty()) names += ", ";
      names += entry.name;
    }
    Fail(Quoted(key) + " must be one of " + names);
  }

  // Reads a nested object with its own reader; `read` fills the record from it.
  void Object(const char* key, const std::function<void(ObjectReader&)>& read) {
    const Json* value = Find(key);
    if (value == nullptr) return;
    if (!value->is_object()) return Fail(Quoted(key) + " must be an object");
    // The path grows with the nesting, for example to: spell list entry 0 ("Foo").onHitTarget.
    // Passing error_ on makes a failure inside stop the outer reads as well.
    ObjectReader inner(*value, where_ + "." + key, error_);
    read(inner);
    // Each level checks its own keys, because known_ holds only the names declared on that one
    // reader.
    inner.RefuseUnknownKeys();
  }

  // The error text doubles as the failure flag. Fail puts the path and a colon in front, so even
  // an empty message would set it.
  bool Failed() const { return !error_->empty(); }

  void Fail(const std::string& message) {
    if (Failed()) return;
    *error_ = where_ + ": " + message;
  }

 private:
  static std::string Quoted(const char* key) { return std::string("\"") + key + "\""; }

  const Json* Find(const char* key) {
    // Reading a key is what declares it: RefuseUnknownKeys accepts exactly the names that passed
    // through here.
    known_[key] = true;
    // After a failure even a present key looks absent, so the typed reads return without touching
    // their targets.
    if (Failed()) return nullptr;
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  const Json& object_;
  std::string where_;
  std::string* error_;
  // Used as a set; only the presence of a key matters, not the bool.
  std::map<std::string, bool> known_;
};

// Does not call RefuseUnknownKeys itself; ObjectReader::Object does so once this returns.
void ReadOnHit(ObjectReader& r, SpellOnHit* hit) {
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
  // Spans two keys, so it has to follow both reads. It needs no Failed() test: if a read has
  // already failed, Fail keeps that first message.
  if (hit->doSpawnObject && hit->objectToSpawn.empty()) {
    r.Fail("doSpawnObject is set but objectToSpawn is empty");
  }
}

// Some keys, such as "healthToCaster", also occur in ReadOnHit. They cannot clash, since each
// nested object has its own reader.
void ReadOnSelfCast(ObjectReader& r, SpellOnSelfCast* self) {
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
  if (self->doSpawnObject && self->objectToSpawn.empty()) {
    r.Fail("doSpawnObject is set but objectToSpawn is empty");
  }
}

void ReadSpell(ObjectReader& r, SpellData* spell) {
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
  r.Object("onSelfCast", [spell](ObjectReader& inner) { ReadOnSelfCast(inner, &spell->onSelfCast); });
  r.Object("onHitTarget", [spell](ObjectReader& inner) { ReadOnHit(inner, &spell->onHitTarget); });
  // Must follow the last read; a key read after it would be refused as unknown.
  r.RefuseUnknownKeys();
  // The checks below judge the record as a whole, so they run only when every read went through.
  if (r.Failed()) return;
  // Only an explicit empty string fails here, as an absent key leaves "New Spell". Two entries
  // without a name therefore meet as duplicates in ParseSpellList.
  if (spell->spellName.empty()) return r.Fail("\"spellName\" is empty");
  // An entry without "cooldown" keeps 0 and fails here, which makes the key required in practice.
  if (!(spell->cooldown > 0.0f)) return r.Fail("\"cooldown\" must be above 0");
  // castType defaults to Projectile, so an entry that leaves it out needs a template too.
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
  // The last argument turns exceptions off; a syntax error then yields a discarded value instead
  // of a throw.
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

  std::vector<SpellData> spells;
  spells.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& entry = (*list)[i];
    std::string where = "spell list entry " + std::to_string(i);
    if (!entry.is_object()) {
      result.error = where + ": must be an object";
      return result;
    }
    // Looks at the name before the real read so that later messages can carry it. A name of the
    // wrong type is skipped here and reported by ReadSpell.
    const auto name = entry.find("spellName");
    if (name != entry.end() && name->is_string()) {
      where += " (\"" + name->get<std::string>() + "\")";
    }
    // A fresh record for each entry, so no value carries over from the one before.
    SpellData spell;
    ObjectReader reader(entry, where, &result.error);
    ReadSpell(reader, &spell);
    if (reader.Failed()) return result;
    // Compares the name as stored, defaults included. GetSpell returns the first match, so a
    // second spell of the same name could not be reached by name.
    for (const auto& earlier : spells) {
      if (earlier.spellName == spell.spellName) {
        result.error = where + ": \"spellName\" is used by an earlier entry";
        return result;
      }
    }
    spells.push_back(std::move(spell));
  }
  // Set only after the last entry passed; a failed parse does not hand out the entries it had
  // already read.
  result.spells = std::move(spells);
  return result;
}

SpellListResult LoadSpellListFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    SpellListResult result;
    result.error = "spell list: cannot open " + path.string();
    return result;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) {
    SpellListResult result;
    result.error = "spell list: cannot read " + path.string();
    return result;
  }
  // An empty file arrives as empty text, which the parser refuses as invalid JSON.
  return ParseSpellList(text.str());
}

}  // namespace rumble
