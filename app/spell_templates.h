#pragma once
// The object templates of spells and pickups: a projectile "Spells/<Name>" for
// every projectile spell of the catalogue, the objects spells leave behind, and
// the pickups "Pickups/Health", "Pickups/Spell" and "Pickups/RandomSpell"; and
// the game scene's part of them: the physics layers and the pickup spawner.
#include <string>

namespace rumble {
class Engine;
class PickupManager;
}

namespace rumble::app {

// Physics layers beside the tiles' and the characters' (templates.h).
inline constexpr int kSpellLayer = 2;
inline constexpr int kPickupLayer = 3;

// The spawner's settings: a pickup every 4 to 8 seconds, at most three out.
struct PickupSpawnSettings {
  static constexpr int kMaxPickups = 3;
  static constexpr float kStartSpawnTime = 2.0f;
  static constexpr float kMinSpawnTime = 4.0f;
  static constexpr float kMaxSpawnTime = 8.0f;
  // Bots cannot climb to every platform: in a bot match, pickups they leave go after this
  // long, or out-of-reach ones would hold all the spawner's places for good.
  static constexpr float kBotMatchLifetime = 20.0f;
  static constexpr int kHealthToGive = 2;
  static constexpr float kBobSpeed = 0.6f;
  static constexpr float kBobHeight = 0.3f;
  // The spell a fixed spell pickup gives.
  static constexpr const char* kFixedSpell = "Thunderclap";
};

void RegisterSpellTemplates(Engine& engine);
// lifetime: seconds an untaken pickup stays out (0: until it is taken).
void RegisterPickupTemplates(Engine& engine, float lifetime = 0);
// In the game scene's builder: which layers meet, and the pickup spawner (whose
// collaborators the builder hands it).
PickupManager& AddSpellsAndPickups(Engine& engine);

}  // namespace rumble::app
