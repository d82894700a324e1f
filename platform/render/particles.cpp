/*
 * Reads particle effects from JSON and computes how one looks at a given age. Parse replaces the
 * whole catalogue, so pointers from an earlier Find do not survive it. SimulateParticles keeps no
 * state between calls: for each particle index it derives birth, life and path from hashed draws
 * and appends the particle if it is alive. Draw numbers 0 to 6 each serve one property, so
 * renumbering them changes the look of existing effects.
 */
#include "platform/render/particles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"

namespace rumble {

using nlohmann::json;

namespace {

bool ReadRange(const json& j, const char* key, float& lo, float& hi) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number()) return false;
  lo = (*it)[0].get<float>();
  hi = (*it)[1].get<float>();
  // Reversed ends are accepted: [2, 1] reads as 1 to 2.
  if (hi < lo) std::swap(lo, hi);
  return true;
}

bool ReadColor(const json& j, const char* key, Color& c) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_array() || it->size() != 4) return false;
  float v[4];
  for (size_t i = 0; i < 4; ++i) {
    if (!(*it)[i].is_number()) return false;
    // Out-of-range channels are clamped, so 1.5 becomes 1 and the effect is kept.
    v[i] = std::clamp((*it)[i].get<float>(), 0.0f, 1.0f);
  }
  c = {v[0], v[1], v[2], v[3]};
  return true;
}

bool ReadEffect(const json& j, ParticleEffectInfo& e) {
  if (!j.is_object()) return false;
  e.texture = j.value("texture", std::string());
  const std::string mode = j.value("mode", std::string("burst"));
  if (mode == "burst") e.mode = ParticleEffectInfo::Mode::Burst;
  else if (mode == "continuous") e.mode = ParticleEffectInfo::Mode::Continuous;
  else return false;
  e.count = j.value("count", 10);
  e.sizeStart = j.value("sizeStart", e.sizeStart);
  e.sizeEnd = j.value("sizeEnd", e.sizeEnd);
  e.gravity = j.value("gravity", 0.0f);
  e.duration = j.value("duration", 1.0f);
  e.spawnRadius = j.value("spawnRadius", 0.0f);
  e.spin = j.value("spin", 0.0f);
  // A cap keeps a bad file from asking for millions of particles per frame.
  if (e.count < 0 || e.count > 1000 || !(e.duration > 0) || e.duration > 60) return false;
  // An upper lifetime of zero or less is refused because no particle would ever be alive.
  return ReadRange(j, "lifetime", e.lifetimeMin, e.lifetimeMax) && ReadRange(j, "speed", e.speedMin, e.speedMax) &&
         ReadColor(j, "colorStart", e.colorStart) && ReadColor(j, "colorEnd", e.colorEnd) && e.lifetimeMax > 0;
}

// A small stateless hash (splitmix64) turned into floats in [0, 1).
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}
float Unit(uint64_t seed, int particle, int draw) {
  // The draw number fills the low 8 bits and the index sits above them, so pairs stay distinct
  // while draws are below 256: particle 2, draw 3 gives 515.
  const uint64_t h = Mix(seed * 0x100000001B3ull ^ (static_cast<uint64_t>(particle) << 8) ^ static_cast<uint64_t>(draw));
  // The shift leaves 24 bits, which a float holds exactly, so the largest result stays just below
  // 1.
  return static_cast<float>(h >> 40) / static_cast<float>(1ull << 24);
}
float Blend(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

bool ParticleCatalog::Parse(std::string_view text, Log* log) {
  // Cleared before parsing, so a failed parse leaves an empty catalogue, not the previous one.
  effects_.clear();
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("effects") || !doc["effects"].is_object()) {
    if (log) log->Error("The particle catalogue is not readable; effects are not drawn");
    return false;
  }
  for (auto& [name, entry] : doc["effects"].items()) {
    ParticleEffectInfo e;
    if (ReadEffect(entry, e)) effects_.emplace(name, std::move(e));
    else if (log) log->Error("Particle catalogue: skipping the malformed effect " + name);
  }
  return true;
}

const ParticleEffectInfo* ParticleCatalog::Find(std::string_view name) const {
  auto it = effects_.find(name);
  return it == effects_.end() ? nullptr : &it->second;
}

void SimulateParticles(const ParticleEffectInfo& e, uint64_t seed, float age, std::vector<Particle>& out) {
  if (age < 0 || e.count <= 0) return;
  constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
  for (int i = 0; i < e.count; ++i) {
    // Continuous births are spread evenly and happen once each: a duration of 2 with 4 particles
    // gives 0, 0.5, 1 and 1.5 seconds.
    const float born = e.mode == ParticleEffectInfo::Mode::Burst
                           ? 0.0f
                           : e.duration * static_cast<float>(i) / static_cast<float>(e.count);
    const float t = age - born;
    if (t < 0) continue;
    const float life = Blend(e.lifetimeMin, e.lifetimeMax, Unit(seed, i, 0));
    // This also guards the division below: t is at least 0 here, so a life of zero or less always
    // leaves the loop.
    if (t >= life) continue;
    const float k = t / life;
    // Uniform over the spawn disc, then straight flight plus gravity.
    const float startAngle = kTwoPi * Unit(seed, i, 1);
    // Area grows with the square of the radius, so the root keeps the centre from crowding: a draw
    // of 0.25 gives half the radius, which encloses a quarter of the disc.
    const float startRadius = e.spawnRadius * std::sqrt(Unit(seed, i, 2));
    const float dir = kTwoPi * Unit(seed, i, 3);
    const float speed = Blend(e.speedMin, e.speedMax, Unit(seed, i, 4));
    Particle p;
    p.offset = {startRadius * std::cos(startAngle) + std::cos(dir) * speed * t,
                startRadius * std::sin(startAngle) + std::sin(dir) * speed * t - 0.5f * e.gravity * t * t};
    // Stops a negative size in the data from reaching the drawing code.
    p.size = std::max(0.0f, Blend(e.sizeStart, e.sizeEnd, k));
    // The first draw maps to -1..1, so particles turn both ways: 0.75 gives half of spin. The
    // second sets the starting angle.
    p.rotation = (Unit(seed, i, 5) * 2 - 1) * e.spin * t + 360 * Unit(seed, i, 6);
    p.color = {Blend(e.colorStart.r, e.colorEnd.r, k), Blend(e.colorStart.g, e.colorEnd.g, k),
               Blend(e.colorStart.b, e.colorEnd.b, k), Blend(e.colorStart.a, e.colorEnd.a, k)};
    out.push_back(p);
  }
}

}  // namespace rumble
