#include "platform/render/sprite.h"

#include "platform/core/engine.h"

namespace rr {

void ParticleEffect::Awake() { startedAt_ = engine().Now(); }

}  // namespace rr
