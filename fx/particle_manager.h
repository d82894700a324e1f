#pragma once
// The single particle-effect spawner: a copy of an effect template at a
// position, optionally attached to a parent, removed after the effect's duration.
#include <string>

#include "platform/core/component.h"
#include "platform/core/singleton.h"
#include "platform/core/vec.h"

namespace rumble {

class ParticleManager : public Component, public Singleton<ParticleManager> {
 public:
  // Object-template paths of the effects (each carries a ParticleEffect with its duration).
  std::string playerSpawn;
  std::string playerDeath;
  std::string playerHeal;
  std::string playerTeleport;
  std::string pickupSpawn;

  // A copy at a world position, unrotated, without a parent; null for an unknown template.
  GameObject* Create(const std::string& particle, Vec3 position);
  // The same, attached to `parent` so that it follows it.
  GameObject* Create(const std::string& particle, Vec3 position, GameObject* parent);

  void Awake() override;
};

}  // namespace rumble
