#pragma once
// A collectible on the map: health or a spell. It bobs up and down where it
// appeared. When a character touches it, the host alone decides: it sends
// "ActivatedByPlayer" to everyone, and every client applies the effect to its
// copy of the character and removes its copy of the pickup. One that nobody
// takes within its lifetime is removed by the host from the room. The spawner of
// the scene hands each pickup what it acts on when it is made (PickupManager::Equip).
#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/vec.h"

namespace rumble {

class NetView;
class BoxCollider;
class ParticleManager;
class PickupManager;
class SpellManager;
class SpellTargets;

enum class PickupType : int32_t { Health = 0, Spell = 1 };

class Pickup : public Component {
 public:
  PickupType type = PickupType::Health;
  float bobSpeed = 0;    // units per second
  float bobHeight = 0;   // whole height of the motion, centred on where it appeared
  Vec3 originPos;
  Vec3 targetPos;
  int32_t healthToGive = 0;
  bool randomSpell = false;   // a spell other than the collector's instead of spellToGive
  int32_t spellToGive = 0;    // catalogue index
  float lifetime = 0;         // seconds an untaken pickup stays out; 0: until it is taken
  NetView* netView = nullptr; // taken from the object unless set
  // Handed over by the scene's spawner; a pickup made where there is none (outside a match)
  // removes itself.
  Ref<PickupManager> spawner;
  Ref<SpellTargets> targets;
  Ref<SpellManager> catalogue;
  Ref<ParticleManager> particles;

  // Handler of "ActivatedByPlayer": gives the effect to the character with that
  // roster index and removes the pickup on this client.
  void ActivatedByPlayer(int playerID, int randomSpellIndex);

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnTriggerEnter(BoxCollider& other) override;

 private:
  bool claimed_ = false;  // the host has handed this pickup out already, or taken it away
  float appearedAt_ = 0;
};

}  // namespace rumble
