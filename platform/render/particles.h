#pragma once
// Particle effects as data (Sprites/particles.json) and their look at any
// moment. A particle's place is a closed-form function of the effect's age and
// a per-particle draw seeded from the effect, so any frame can be drawn on its
// own (a screenshot at 12.3 s needs no history) and replays look the same.
// No SDL here: the game reads effect durations, the renderer draws the particles.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/vec.h"

namespace rumble {

class Log;

struct ParticleEffectInfo {
  enum class Mode { Burst, Continuous };
  std::string texture;           // a sprite name
  Mode mode = Mode::Burst;
  int count = 10;
  float lifetimeMin = 0.5f, lifetimeMax = 1;
  float speedMin = 1, speedMax = 2;
  Color colorStart = Color::White(), colorEnd{1, 1, 1, 0};
  float sizeStart = 0.3f, sizeEnd = 0.1f;  // world units
  float gravity = 0;             // world units per second squared, positive pulls down
  float duration = 1;            // seconds the effect object lives
  float spawnRadius = 0;
  float spin = 0;                // largest turn rate, degrees per second
};

struct Particle {
  Vec2 offset;     // from the effect's position, world units
  float size = 0;  // world units
  float rotation = 0;  // degrees
  Color color;
};

class ParticleCatalog {
 public:
  // Effects that are malformed are skipped with a log line naming `file`, the effect and the
  // key; false when the text is not a catalogue.
  bool Parse(std::string_view json, Log* log = nullptr, std::string_view file = "particles.json");
  const ParticleEffectInfo* Find(std::string_view name) const;
  size_t size() const { return effects_.size(); }

 private:
  std::map<std::string, ParticleEffectInfo, std::less<>> effects_;
};

// The particles alive `age` seconds after the effect started, appended to `out`.
// `seed` tells effects apart (the effect object's id); the same seed and age give the same particles.
void SimulateParticles(const ParticleEffectInfo& effect, uint64_t seed, float age, std::vector<Particle>& out);

}  // namespace rumble
