#pragma once
// Spell definitions: plain data, shared by casting, projectiles, self-cast effects, pickups and
// the hit record. Nothing writes to a definition while the game runs.

#include <cstdint>
#include <string>

namespace rumble {

// How a spell is cast: a flying projectile or an effect around the caster.
enum class SpellCastType : std::int32_t { Projectile = 0, Self = 1 };

// How a projectile's vertical speed is shaped while it flies.
enum class SpellVelocityAffectorType : std::int32_t { None = 0, SinWave = 1 };

// How a teleporting self-cast spell chooses where the caster goes.
enum class SpellTeleportType : std::int32_t {
  RandomPosition = 0,
  RandomPlayer = 1,
  NearestPlayer = 2,
  FurthestPlayer = 3,
  TopOfMap = 4,
};

// What a projectile does to the player it hits, and the projectile's own options.
struct SpellOnHit {
  bool doDamage = false;
  std::int32_t damage = 0;                 // health points per hit
  bool doStun = false;
  float stunDuration = 0.0f;               // seconds
  bool doSpawnObject = false;
  std::string objectToSpawn;               // object-template path, e.g. "Spells/FooRemains"
  float objectToSpawnDestroyTime = 0.0f;   // seconds; 0 or below: the object stays
  bool doHealCaster = false;
  std::int32_t healthToCaster = 0;         // health points per hit
  bool goThroughTiles = false;             // not stopped by objects tagged "Ground"
};

// What a self-cast spell does around its caster.
struct SpellOnSelfCast {
  bool doHealCaster = false;
  std::int32_t healthToCaster = 0;
  bool doDamageNearby = false;
  float nearbyDamageRange = 0.0f;          // units, inclusive
  std::int32_t nearbyDamage = 0;
  bool doStunNearby = false;
  float nearbyStunRange = 0.0f;            // units, inclusive
  float nearbyStunDuration = 0.0f;         // seconds
  bool doTeleport = false;
  SpellTeleportType teleportType = SpellTeleportType::RandomPosition;
  bool doSpawnObject = false;
  std::string objectToSpawn;               // object-template path
  float objectToSpawnDestroyTime = 0.0f;   // seconds; 0 or below: the object stays
};

// One spell definition. A default-made definition is a "new" one: named "New Spell", all else
// zero, false or empty. Asset references are names: a sprite, a sound, an object-template path.
struct SpellData {
  std::string spellName = "New Spell";     // unique key in the catalogue, sent in "GiveSpell"
  SpellCastType castType = SpellCastType::Projectile;
  std::string icon;                        // sprite name, e.g. "icon_foo"
  float cooldown = 0.0f;                   // seconds between two casts by one holder
  std::string castSfx;                     // sound name, e.g. "cast_fire"
  std::string projectileTemplate;          // object-template path, e.g. "Spells/Foo"
  float projectileSpeed = 0.0f;            // units per second, horizontal launch speed
  float projectileDrop = 0.0f;             // gravity scale of the projectile body
  SpellVelocityAffectorType projectileVelocityAffectorType = SpellVelocityAffectorType::None;
  float projectileVelocityAffectorIntensity = 0.0f;  // sine amplitude, units per second
  SpellOnSelfCast onSelfCast;
  SpellOnHit onHitTarget;
};

}  // namespace rumble
