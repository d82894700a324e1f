/*
 * Stamps a particle effect with the engine's time when it awakes.
 */
#include "platform/render/sprite.h"

#include "platform/core/engine.h"

namespace rumble {

void ParticleEffect::Awake() { startedAt_ = engine().Now(); }

}  // namespace rumble
