/*
 * Loads JSON content through the engine's resources and hands it to the parsers. Spells and
 * particle durations stay in one ContentCache per engine, filled on first request, while the
 * backdrop is read and parsed anew on each call.
 */
#include "app/content.h"

#include <memory>

#include "platform/core/engine.h"
#include "platform/render/particles.h"
#include "platform/resources/resources.h"
#include "spells/spell_list.h"

namespace rumble::app {
namespace {

// The flags record that a load was tried, not that it succeeded: spellsLoaded with an empty list
// means the catalogue failed or held nothing.
struct ContentCache {
  bool spellsLoaded = false;
  std::vector<SpellRef> spells;
  bool particlesLoaded = false;
  ParticleCatalog particles;
};

}  // namespace

const std::vector<SpellRef>& SpellContent(Engine& engine) {
  ContentCache& cache = engine.Globals<ContentCache>();
  if (cache.spellsLoaded) return cache.spells;
  // Set before reading, so a missing or malformed file is logged once and later calls return the
  // empty list without retrying.
  cache.spellsLoaded = true;
  const std::optional<std::string> text = engine.resources().LoadText("Spells/spells");
  if (!text) {
    engine.log().Error("The spell catalogue Spells/spells.json cannot be found");
    return cache.spells;
  }
  SpellListResult parsed = ParseSpellList(*text);
  if (!parsed.spells) {
    engine.log().Error("The spell catalogue Spells/spells.json cannot be read: {}", parsed.error);
    return cache.spells;
  }
  // Keeps the parsed order, since a spell's position is part of the protocol.
  for (SpellData& s : *parsed.spells) cache.spells.push_back(std::make_shared<const SpellData>(std::move(s)));
  return cache.spells;
}

Backdrop LoadBackdrop(Engine& engine) {
  const std::optional<std::string> text = engine.resources().LoadText("Backdrops/Hills");
  if (!text) {
    engine.log().Error("The backdrop Backdrops/Hills.json cannot be found; nothing is drawn behind the world");
    return {};
  }
  return ParseBackdrop(*text, &engine.log(), "Backdrops/Hills.json").backdrop;
}

float ParticleDuration(Engine& engine, const std::string& effect) {
  ContentCache& cache = engine.Globals<ContentCache>();
  if (!cache.particlesLoaded) {
    cache.particlesLoaded = true;
    const std::optional<std::string> text = engine.resources().LoadText("Sprites/particles");
    if (!text) engine.log().Error("The particle catalogue Sprites/particles.json cannot be found");
    else cache.particles.Parse(*text, &engine.log(), "Sprites/particles.json");
  }
  const ParticleEffectInfo* info = cache.particles.Find(effect);
  // Callers cannot tell an unknown effect from one lasting exactly 1 second.
  return info ? info->duration : 1.0f;
}

}  // namespace rumble::app
