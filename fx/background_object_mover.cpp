#include "fx/background_object_mover.h"

#include "platform/core/engine.h"

namespace rumble {

void BackgroundObjectMover::Start() {
  startPos_ = gameObject().position();
  // A period of 0 would fire every frame for ever; such a mover simply never resets.
  if (resetTime <= 0) return;
  engine().InvokeRepeating(this, 0, resetTime, [this] { gameObject().SetPosition(startPos_); });
}

void BackgroundObjectMover::Update() {
  gameObject().SetPosition(gameObject().position() + dir * (speed * engine().DeltaTime()));
}

}  // namespace rumble
