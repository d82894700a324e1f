#pragma once
// Moves a decoration steadily along `dir` and puts it back at its start every `resetTime` seconds.
#include "platform/core/component.h"
#include "platform/core/vec.h"

namespace rumble {

class BackgroundObjectMover : public Component {
 public:
  float speed = 0;
  Vec3 dir{};
  float resetTime = 10;  // seconds; must be above 0

  void Start() override;
  void Update() override;

 private:
  Vec3 startPos_{};
};

}  // namespace rumble
