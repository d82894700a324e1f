#pragma once
// The one component of its class in an engine: the match controller, the spell catalogue, the
// sound player, ... A class mixes this in beside Component and claims its slot in Awake:
//
//   class SpellManager : public Component, public Singleton<SpellManager> { ... };
//   void SpellManager::Awake() { if (!ClaimSlot()) return; ... }
//
// and everyone else reaches the live one through SpellManager::inst(). A slot whose object was
// destroyed (by a scene load) counts as empty. `AlsoAs` are interfaces the instance is also
// registered as (the match controller is the scene's Arena too).
#include "platform/core/engine.h"

namespace rumble {

// What a second instance does while a live one holds the slot.
enum class SecondInstance {
  Destroyed,    // it destroys its own object
  SwitchedOff,  // it deactivates its own object (one kept across scene loads stays the first)
  TakesOver,    // it simply replaces the first
};

template <class T, class... AlsoAs>
class Singleton {
 public:
  // The live instance of the engine being stepped; null when there is none.
  static T* inst() { return Engine::Current().Instance<T>(); }

 protected:
  // Registers this as the instance (and as each of AlsoAs). False when another live one holds
  // the slot and this one gave way as `second` says: its Awake should do nothing more.
  bool ClaimSlot(SecondInstance second = SecondInstance::Destroyed) {
    T& self = static_cast<T&>(*this);
    Engine& engine = self.engine();
    if (second != SecondInstance::TakesOver && !engine.ClaimInstance(&self)) {
      if (second == SecondInstance::SwitchedOff) self.gameObject().SetActive(false);
      else engine.Destroy(&self.gameObject());
      return false;
    }
    engine.SetInstance(&self);
    (engine.template SetInstance<AlsoAs>(&self), ...);
    return true;
  }
};

}  // namespace rumble
