#pragma once
// The engine clock. `now` is seconds since the engine started and stays fixed
// for the whole frame; `delta` is the length of the current step (the frame's,
// or the physics step's while fixed updates run).
#include <cstdint>

namespace rumble {

struct Clock {
  float now = 0;
  float delta = 0;
  float frameDelta = 0;
  float fixedDelta = 0.02f;  // physics at 50 Hz
  uint64_t frame = 0;
  bool inFixedStep = false;
};

}  // namespace rumble
