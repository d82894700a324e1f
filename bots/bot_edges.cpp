// Where not to go: the bot does not walk off an edge with nothing below. A gap ahead is
// jumped when there is ground across it, else the bot stays on its side; falling with
// nothing below or ahead, it steers to the nearest column with ground.
#include "bots/bot.h"

namespace rumble {
namespace {

// Ground is looked for this far ahead of the centre.
constexpr float kStepAhead = 0.7f;
// Ground across a gap: from this far to this far ahead, every half tile, from this high
// above the feet down to this deep.
constexpr float kGapMin = 1.5f;
constexpr float kGapMax = 3.5f;
constexpr float kGapStep = 0.5f;
constexpr float kGapLookUp = 1.5f;
constexpr float kGapDepth = 3.0f;
// In the air: a landing ahead is looked for this far, every step, from this high.
constexpr float kAirReach = 3.5f;
constexpr float kAirStep = 0.7f;
constexpr float kAirLookUp = 0.5f;
// Falling: columns either side, this far apart, looked at for ground.
constexpr int kFallColumns = 5;
constexpr float kFallColumnStep = 0.7f;

}  // namespace

int Bot::GuardGap(const Frame& f, int dir, Plan& plan) {
  if (dir == 0 || !f.grounded) return dir;
  const float ahead = f.pos.x + static_cast<float>(dir) * kStepAhead;
  if (map_.SafeToStep(ahead, f.pos.y, f.killY)) return dir;
  for (float reach = kGapMin; reach <= kGapMax; reach += kGapStep) {
    if (map_.GroundBelow(f.pos.x + static_cast<float>(dir) * reach, f.feet + kGapLookUp, kGapDepth)) {
      plan.jump = true;
      return dir;
    }
  }
  return 0;
}

int Bot::SteerToGround(const Frame& f, int dir) {
  if (f.grounded) return dir;
  const float depth = f.feet - f.killY;
  if (dir != 0) {
    for (float reach = kAirStep; reach <= kAirReach; reach += kAirStep) {
      if (map_.GroundBelow(f.pos.x + static_cast<float>(dir) * reach, f.feet + kAirLookUp, depth)) return dir;
    }
  }
  if (map_.GroundBelow(f.pos.x, f.feet, depth)) return dir;
  for (int step = 1; step <= kFallColumns; ++step) {
    const float s = static_cast<float>(step) * kFallColumnStep;
    if (map_.GroundBelow(f.pos.x + s, f.feet, depth)) return 1;
    if (map_.GroundBelow(f.pos.x - s, f.feet, depth)) return -1;
  }
  return dir;
}

}  // namespace rumble
