#include "platform/core/random.h"

#include <cassert>

namespace rumble {

int Random::Index(int n) {
  assert(n > 0 && "Random::Index needs a positive count");
  // Rejection keeps every index equally likely; the library distributions are
  // avoided so the sequence is the same with every standard library.
  const uint32_t bound = static_cast<uint32_t>(n);
  const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  uint32_t v;
  do { v = Next(); } while (v >= limit);
  return static_cast<int>(v % bound);
}

float Random::Range(float a, float b) {
  const double t = static_cast<double>(Next()) / static_cast<double>(UINT32_MAX);  // 0..1 inclusive
  return static_cast<float>(a + (static_cast<double>(b) - a) * t);
}

Vec2 Random::InsideUnitCircle() {
  for (;;) {
    Vec2 p{Range(-1, 1), Range(-1, 1)};
    if (p.SqrLength() <= 1.0f) return p;
  }
}

uint32_t RandomSeed() {
  std::random_device device;
  return static_cast<uint32_t>(device());
}

}  // namespace rumble
