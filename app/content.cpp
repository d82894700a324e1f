/*
 * Reads the spells, particle durations and backdrop from an engine's resources. Spells and
 * durations are parsed on the first request and kept in a cache held by the engine's globals,
 * while the backdrop is read anew on each call. A missing file is logged and gives an empty result
 * or a default duration.
 */
#include "app/content.h"

#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/core/engine.h"
#include "platform/resources/resources.h"
#include "spells/spell_list.h"

namespace rumble::app {
namespace {

// The two flags record that loading was attempted, not that it succeeded.
struct ContentCache {
  bool spellsLoaded = false;
  std::vector<SpellRef> spells;
  bool particlesLoaded = false;
  std::map<std::string, float> durations;
};

}  // namespace

const std::vector<SpellRef>& SpellContent(Engine& engine) {
  ContentCache& cache = engine.Globals<ContentCache>();
  if (cache.spellsLoaded) return cache.spells;
  // Set before the read, so a missing or malformed catalogue is logged once and later calls return
  // the empty list.
  cache.spellsLoaded = true;
  const std::optional<std::string> text = engine.resources().LoadText("Spells/spells");
  if (!text) {
    engine.log().Error("The spell catalogue Spells/spells.json cannot be found");
    return cache.spells;
  }
  SpellListResult parsed = ParseSpellList(*text);
  if (!parsed.spells) {
    engine.log().Error("The spell catalogue cannot be read: {}", parsed.error);
    return cache.spells;
  }
  for (SpellData& s : *parsed.spells) cache.spells.push_back(std::make_shared<const SpellData>(std::move(s)));
  return cache.spells;
}

Backdrop LoadBackdrop(Engine& engine) {
  const std::optional<std::string> text = engine.resources().LoadText("Backdrops/Hills");
  if (!text) {
    engine.log().Error("The backdrop Backdrops/Hills.json cannot be found; nothing is drawn behind the world");
    return {};
  }
  return ParseBackdrop(*text, &engine.log()).backdrop;
}

float ParticleDuration(Engine& engine, const std::string& effect) {
  ContentCache& cache = engine.Globals<ContentCache>();
  if (!cache.particlesLoaded) {
    cache.particlesLoaded = true;
    if (const std::optional<std::string> text = engine.resources().LoadText("Sprites/particles")) {
      // With exceptions off, malformed text yields a discarded value, which fails the is_object
      // test and ends at the error below.
      const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
      if (doc.is_object() && doc.contains("effects") && doc["effects"].is_object()) {
        for (const auto& [name, fx] : doc["effects"].items()) {
          if (fx.is_object() && fx.contains("duration") && fx["duration"].is_number()) {
            cache.durations[name] = fx["duration"].get<float>();
          }
        }
      }
    }
    // Also reached when the file parses but no effect in it has a numeric duration.
    if (cache.durations.empty()) engine.log().Error("The particle catalogue Sprites/particles.json cannot be read");
  }
  auto it = cache.durations.find(effect);
  return it == cache.durations.end() ? 1.0f : it->second;
}

}  // namespace rumble::app
