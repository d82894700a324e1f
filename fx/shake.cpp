/*
 * Jitters an object with a per-frame routine that walks it toward random points around its
 * starting local position, picking a new point on each arrival, until the time is up.
 */
#include "fx/shake.h"

#include "platform/core/engine.h"

namespace rumble {

void Shake::Awake() { ClaimSlot(); }

void Shake::ShakeObject(GameObject* obj, float duration, float amount, float intensity) {
  if (!obj) return;
  engine().StartRoutine(this, ShakeRoutine(Ref<GameObject>(obj), duration, amount, intensity));
}

Routine Shake::ShakeRoutine(Ref<GameObject> obj, float duration, float amount, float intensity) {
  Engine& e = engine();
  const Vec3 originPos = obj->localPosition();
  Vec3 targetPos = originPos;
  float rate = 1;
  const float endTime = e.Now() + duration;
  // Tested again after every frame's wait, so an object destroyed in the meantime ends the routine
  // without being touched.
  while (obj) {
    if (e.Now() >= endTime) {
      obj->SetLocalPosition(originPos);
      co_return;
    }
    if (SamePosition(obj->localPosition(), targetPos)) {
      const Vec2 r = e.random().InsideUnitCircle() * amount * rate;
      targetPos = originPos + Vec3(r.x, r.y, 0);
    }
    rate -= duration * e.DeltaTime();
    obj->SetLocalPosition(MoveTowards(obj->localPosition(), targetPos, intensity * e.DeltaTime()));
    co_await NextFrame();
  }
}

}  // namespace rumble
