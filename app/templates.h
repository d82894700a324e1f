#pragma once
// The object templates of the game: the character "Players/Player", the map
// tiles "Grass", "Dirt", "Stone", "Brick" and the particle effects
// "Effects/<name>". Spell and pickup templates register beside these.
#include <string>

namespace rumble {
class AudioManager;
class Engine;
class ParticleManager;
}

namespace rumble::app {

// Physics layers: characters pass through each other but stand on tiles.
inline constexpr int kTileLayer = 0;
inline constexpr int kCharacterLayer = 1;

struct TemplateOptions {
  bool mobileControls = false;  // characters run from the on-screen buttons instead of the keyboard axis
  float pickupLifetime = 0;     // seconds an untaken pickup stays out; 0: until it is taken
};

// The character's tuning: a full jump clears about three tiles, a run crosses a map in ~4 s.
struct CharacterTuning {
  static constexpr int kMaxHp = 5;
  static constexpr float kMoveSpeed = 6.0f;
  static constexpr float kJumpForce = 9.0f;
  static constexpr float kMass = 0.5f;
  static constexpr float kGravity = 25.0f;  // downward, world units per second squared
};

inline const std::string kPlayerTemplate = "Players/Player";
inline const std::string kEffectPrefix = "Effects/";

void RegisterTemplates(Engine& engine, const TemplateOptions& options = {});

// The presentation services every scene holds: the sound-effect player with the game's button
// and character sounds, and the particle spawner with the game's effects.
struct PresentationServices {
  AudioManager& audio;
  ParticleManager& particles;
};
PresentationServices AddPresentationServices(Engine& engine);

}  // namespace rumble::app
