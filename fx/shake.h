#pragma once
// The shake service: makes any scene object jitter around its local position
// for a while and then puts it back exactly where it was. One per scene.
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/routine.h"
#include "platform/core/singleton.h"

namespace rumble {

class Shake : public Component, public Singleton<Shake> {
 public:
  // Starts a shake of `obj`: `duration` seconds, offsets up to `amount` (parent
  // space units, shrinking as the shake goes on), moving at `intensity` units per
  // second. The first step runs inside the call. Several shakes may overlap.
  void ShakeObject(GameObject* obj, float duration, float amount, float intensity);

  void Awake() override;

 private:
  Routine ShakeRoutine(Ref<GameObject> obj, float duration, float amount, float intensity);
};

}  // namespace rumble
