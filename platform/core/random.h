#pragma once
// One uniform random source per engine; seedable so a headless match replays exactly.
#include <cstdint>
#include <random>

#include "platform/core/vec.h"

namespace rumble {

class Random {
 public:
  explicit Random(uint32_t seed = 1) : gen_(seed) {}
  void Seed(uint32_t seed) { gen_.seed(seed); }

  // An index from 0 to n-1, each equally likely. n must be above 0.
  int Index(int n);
  // A float from a to b, both ends included.
  float Range(float a, float b);
  // A point uniformly inside the circle of radius 1.
  Vec2 InsideUnitCircle();
  uint32_t Next() { return static_cast<uint32_t>(gen_()); }

 private:
  std::mt19937 gen_;
};

// A seed from the system's random source, for a run that should differ from every other
// one (a process id would not do: in the browser every page has the same one).
uint32_t RandomSeed();

}  // namespace rumble
