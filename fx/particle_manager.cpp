/*
 * Spawns short-lived copies of effect templates: the two-argument overload forwards to the other,
 * which schedules each copy's removal before returning it.
 */
#include "fx/particle_manager.h"

#include "platform/core/engine.h"
#include "platform/render/sprite.h"

namespace rumble {

void ParticleManager::Awake() { ClaimSlot(); }

GameObject* ParticleManager::Create(const std::string& particle, Vec3 position) {
  return Create(particle, position, nullptr);
}

GameObject* ParticleManager::Create(const std::string& particle, Vec3 position, GameObject* parent) {
  GameObject* copy = engine().Instantiate(particle, position, 0, nullptr);
  if (!copy) {
    engine().log().Error("The particle effect '{}' cannot be found.", particle);
    return nullptr;
  }
  // keepWorld holds the copy at `position` in the world once it becomes a child.
  if (parent) copy->SetParent(parent, /*keepWorld=*/true);
  const ParticleEffect* fx = copy->GetComponent<ParticleEffect>();
  engine().Destroy(copy, fx ? fx->duration : 0.0f);
  return copy;
}

}  // namespace rumble
