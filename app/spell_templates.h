#pragma once
// The object templates of spells and pickups: a projectile "Spells/<Name>" for
// every projectile spell of the catalogue, the objects spells leave behind, and
// the pickups "Pickups/Health", "Pickups/Spell" and "Pickups/RandomSpell"; and
// the game scene's part of them: the physics layers and the pickup spawner.
#include <string>

namespace rumble {
class Engine;
}

namespace rumble::app {

// Physics layers beside the tiles' and the characters' (templates.h).
inline constexpr int kSpellLayer = 2;
inline constexpr int kPickupLayer = 3;

// The spawner's settings: a pickup every 4 to 8 seconds, at most three out, each
// for at most 20 seconds.
struct PickupSpawnSettings {
  static constexpr int kMaxPickups = 3;
  static constexpr float kStartSpawnTime = 2.0f;
  static constexpr float kMinSpawnTime = 4.0f;
  static constexpr float kMaxSpawnTime = 8.0f;
  static constexpr float kLifetime = 20.0f;
  static constexpr int kHealthToGive = 2;
  static constexpr float kBobSpeed = 0.6f;
  static constexpr float kBobHeight = 0.3f;
  // The spell a fixed spell pickup gives.
  static constexpr const char* kFixedSpell = "Thunderclap";
};

void RegisterSpellTemplates(Engine& engine);
void RegisterPickupTemplates(Engine& engine);
// In the game scene's builder: which layers meet, and the pickup spawner.
void AddSpellsAndPickups(Engine& engine);

}  // namespace rumble::app
