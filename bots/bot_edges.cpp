// Where not to go: the bot does not walk off an edge with nothing below. A gap ahead is
// jumped when there is ground across it, else the bot stays on its side; falling with
// nothing below or ahead, it steers to the nearest column with ground, and with its air jump
// still unused (it ran or was knocked off an edge) jumps back up to the nearest ledge it can
// no longer fall onto.
#include "bots/bot.h"

#include <algorithm>
#include <cmath>

#include "platform/physics/physics.h"
#include "player/player.h"
#include "player/player_move.h"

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
// A ledge the air jump can save the bot onto: at most this far across and this high above the
// feet; it jumps once the feet are no more than this above the ledge (so falling no longer
// gets it there).
constexpr float kRescueAcross = 3.5f;
constexpr float kRescueRise = 2.2f;
constexpr float kRescueAbove = 0.5f;
// Steering at a ledge: this far in from its end.
constexpr float kRescueInset = 0.6f;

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

int Bot::RescueJump(const Frame& f, int dir, Plan& plan) {
  if (f.grounded || !f.me.move || !f.me.rig || f.me.move->grounded || f.me.move->jumped) return dir;
  if (f.me.rig->velocity().y >= 0 || map_.GroundBelow(f.pos.x, f.feet, f.feet - f.killY)) return dir;
  const NavPlan::Surface* best = nullptr;
  float bestAcross = 0;
  for (const NavPlan::Surface& s : map_.plan().surfaces()) {
    if (s.top < f.feet - kRescueAbove || s.top > f.feet + kRescueRise) continue;
    const float across = f.pos.x < s.left ? s.left - f.pos.x : (f.pos.x > s.right ? f.pos.x - s.right : 0);
    if (across > kRescueAcross) continue;
    if (!best || across < bestAcross) {
      best = &s;
      bestAcross = across;
    }
  }
  if (!best) return dir;
  const float to = std::clamp(f.pos.x, best->left + kRescueInset, best->right - kRescueInset);
  plan.jump = plan.fullJump = plan.airJump = true;
  return Sign(to - f.pos.x);
}

}  // namespace rumble
