#pragma once
// The game's content that every client must hold alike: the spell catalogue,
// read from assets/Spells/spells.json in the file's order (the order is part of
// the protocol), and the durations of the particle effects; and what only this
// client sees: the backdrop.
#include <string>
#include <vector>

#include "platform/render/backdrop.h"
#include "spells/spell_manager.h"

namespace rumble {
class Engine;
}

namespace rumble::app {

// The spell definitions of an engine's assets, loaded once per engine and shared.
// Empty (after an error in the log) when the file is missing or malformed.
const std::vector<SpellRef>& SpellContent(Engine& engine);

// The backdrop behind every scene (assets/Backdrops/Hills.json) for the renderer; empty,
// after an error in the log, when the file is missing or unreadable.
Backdrop LoadBackdrop(Engine& engine);

// The duration in seconds of a particle effect of assets/Sprites/particles.json (1 when unknown).
float ParticleDuration(Engine& engine, const std::string& effect);

}  // namespace rumble::app
