/*
 * Turns particle effect descriptions in JSON into a name-keyed catalogue and computes which
 * particles of an effect are alive at a given age. Parse reads each entry through a
 * JsonObjectReader, and an entry whose reader reports a failure is logged and left out while the
 * rest load. SimulateParticles keeps no state between calls: every random quantity is hashed from
 * the seed, the particle's index and a fixed draw number, so a frame depends only on its
 * arguments.
 */
#include "platform/render/particles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "platform/core/log.h"

namespace rumble {

using nlohmann::json;

namespace {

constexpr JsonEnumName<ParticleEffectInfo::Mode> kModes[] = {
    {"burst", ParticleEffectInfo::Mode::Burst},
    {"continuous", ParticleEffectInfo::Mode::Continuous},
};

// A range [low, high] of two numbers, either way round.
void ReadRange(JsonObjectReader& r, const char* key, float& lo, float& hi) {
  // Starts from the current values, so whatever the reader leaves untouched keeps its default;
  // sorting afterwards turns [2, 1] into lo 1 and hi 2.
  float range[2] = {lo, hi};
  r.Floats(key, range);
  lo = std::min(range[0], range[1]);
  hi = std::max(range[0], range[1]);
}

// Four numbers r, g, b, a, each held to 0..1.
void ReadColor(JsonObjectReader& r, const char* key, Color& c) {
  float v[4] = {c.r, c.g, c.b, c.a};
  r.Floats(key, v);
  c = {std::clamp(v[0], 0.0f, 1.0f), std::clamp(v[1], 0.0f, 1.0f), std::clamp(v[2], 0.0f, 1.0f),
       std::clamp(v[3], 0.0f, 1.0f)};
}

void ReadEffect(JsonObjectReader& r, ParticleEffectInfo& e) {
  r.String("texture", &e.texture);
  r.Enum("mode", kModes, &e.mode);
  // A cap keeps a bad file from asking for millions of particles per frame.
  r.Int("count", &e.count, 0, 1000);
  r.Float("sizeStart", &e.sizeStart);
  r.Float("sizeEnd", &e.sizeEnd);
  r.Float("gravity", &e.gravity);
  r.Float("duration", &e.duration, 0, 60);
  r.Float("spawnRadius", &e.spawnRadius);
  r.Float("spin", &e.spin);
  ReadRange(r, "lifetime", e.lifetimeMin, e.lifetimeMax);
  ReadRange(r, "speed", e.speedMin, e.speedMax);
  ReadColor(r, "colorStart", e.colorStart);
  ReadColor(r, "colorEnd", e.colorEnd);
  // Written as a negated comparison so that NaN is refused too. Only the upper end of the lifetime
  // is checked; SimulateParticles copes with a lower end at or below 0.
  if (!(e.duration > 0)) r.Fail("\"duration\" must be above 0");
  if (!(e.lifetimeMax > 0)) r.Fail("\"lifetime\" must reach above 0");
}

// A small stateless hash (splitmix64) turned into floats in [0, 1).
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}
// The draw number fills the low eight bits under the particle index, so draws must stay below 256
// to remain distinct. Only the hash's top 24 bits are used, which a float holds exactly, so the
// result never rounds up to 1.
float Unit(uint64_t seed, int particle, int draw) {
  const uint64_t h = Mix(seed * 0x100000001B3ull ^ (static_cast<uint64_t>(particle) << 8) ^ static_cast<uint64_t>(draw));
  return static_cast<float>(h >> 40) / static_cast<float>(1ull << 24);
}
float Blend(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

bool ParticleCatalog::Parse(std::string_view text, Log* log, std::string_view file) {
  // Clearing comes first, so a failed parse leaves an empty catalogue, not the previous one.
  effects_.clear();
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("effects") || !doc["effects"].is_object()) {
    if (log) log->Error("The particle catalogue {} is not readable; effects are not drawn", file);
    return false;
  }
  for (auto& [name, entry] : doc["effects"].items()) {
    ParticleEffectInfo e;
    std::string error;
    JsonObjectReader reader(entry, std::string(file) + ": effect \"" + name + "\"", &error);
    ReadEffect(reader, e);
    if (!reader.Failed()) effects_.emplace(name, std::move(e));
    else if (log) log->Error("{}; the effect is skipped", error);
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
    // Continuous births are spread evenly over the duration: with duration 1 and count 10,
    // particle 3 is born at 0.3 s and the last at 0.9 s. Each is born once.
    const float born = e.mode == ParticleEffectInfo::Mode::Burst
                           ? 0.0f
                           : e.duration * static_cast<float>(i) / static_cast<float>(e.count);
    const float t = age - born;
    if (t < 0) continue;
    const float life = Blend(e.lifetimeMin, e.lifetimeMax, Unit(seed, i, 0));
    // Also drops a particle whose life is 0 or negative, which keeps the division below from
    // dividing by zero.
    if (t >= life) continue;
    const float k = t / life;
    // Uniform over the spawn disc, then straight flight plus gravity.
    const float startAngle = kTwoPi * Unit(seed, i, 1);
    // Area grows with the square of the radius, so without the root particles would crowd the
    // centre: a draw of 0.25 gives half the radius, which encloses a quarter of the disc.
    const float startRadius = e.spawnRadius * std::sqrt(Unit(seed, i, 2));
    const float dir = kTwoPi * Unit(seed, i, 3);
    const float speed = Blend(e.speedMin, e.speedMax, Unit(seed, i, 4));
    Particle p;
    p.offset = {startRadius * std::cos(startAngle) + std::cos(dir) * speed * t,
                startRadius * std::sin(startAngle) + std::sin(dir) * speed * t - 0.5f * e.gravity * t * t};
    p.size = std::max(0.0f, Blend(e.sizeStart, e.sizeEnd, k));
    // The first draw is mapped to -1..1, so particles turn either way at up to the spin rate; the
    // second sets the starting angle.
    p.rotation = (Unit(seed, i, 5) * 2 - 1) * e.spin * t + 360 * Unit(seed, i, 6);
    p.color = {Blend(e.colorStart.r, e.colorEnd.r, k), Blend(e.colorStart.g, e.colorEnd.g, k),
               Blend(e.colorStart.b, e.colorEnd.b, k), Blend(e.colorStart.a, e.colorEnd.a, k)};
    out.push_back(p);
  }
}

}  // namespace rumble
