// How to get to the goal: along the navigation plan, from surface to surface by the jumps and
// falls it found, to the goal's surface, and there straight at the goal. Off the plan (in
// the air after a stray jump, or nowhere the plan knows): run toward the goal, climb to a
// platform within a jump's reach when it is above, step off when it is below, jump steps and
// low walls and go round tall ones.
// When the bot makes no progress for a while (a target out of reach, two bots in each
// other's way) it wanders to a random place on the map; pressed against something, it
// jumps, then tries the other way for a moment.
#include "bots/bot.h"

#include <cmath>

#include "platform/physics/physics.h"
#include "player/player.h"

namespace rumble {
namespace {

// How high a held jump reaches above the feet, with a margin.
constexpr float kJumpReach = 3.0f;
// A tile top at least this far above the feet is a climb, not a step.
constexpr float kMinClimb = 0.8f;
// Climbs are looked for this far across at most; a landing farther across counts half.
constexpr float kClimbAcross = 3.0f;
constexpr float kClimbAcrossWeight = 0.5f;
// Columns looked at, either side, for a way out from under a platform.
constexpr int kCeilingSearch = 8;
// Closer than this across, the goal (or a landing) is straight above or below.
constexpr float kGoalDeadZone = 0.4f;
constexpr float kLandingDeadZone = 0.2f;
// The goal is a climb or a drop when it is this much higher or lower.
constexpr float kGoalAbove = 1.0f;
// Walls are looked for this far ahead of the centre, and a low step this far down.
constexpr float kWallAhead = 0.8f;
constexpr float kStepDown = 0.4f;
// A platform to go round a tall wall by: at most this far, jumped to from this close.
constexpr float kDetourReach = 8.0f;
constexpr float kDetourJumpFrom = 2.5f;
constexpr float kDetourWallGap = 0.6f;
// Progress: moved more than this, and come this much nearer the goal.
constexpr float kProgressMove = 1.0f;
constexpr float kProgressGain = 0.5f;
constexpr float kNoClosest = 1e9f;
// Moved less than this since the last frame: stuck.
constexpr float kStuckMove = 0.02f;
// Ground is looked for this far ahead when turning round.
constexpr float kUnstickProbe = 0.7f;
// Within this of a take-off the bot starts its move (a frame's run is about 0.1).
constexpr float kAtTakeoff = 0.12f;
// In the air it steers straight at the move's aim until this close, as the plan did.
constexpr float kAimDeadZone = 0.05f;
// A planned move that has not landed this long after the plan said it would is over.
constexpr float kMoveOverrun = 0.6f;
// Feet this far under the landing's top on the way down: the move has missed.
constexpr float kMissedLanding = 0.3f;

}  // namespace

bool Bot::CanReach(const Frame& f, Vec3 at) const {
  const NavPlan& nav = map_.plan();
  const std::optional<int> from = f.surface ? f.surface : nav_.lastSurface;
  const std::optional<int> to = nav.Below(at.xy());
  if (!from || !to) return true;  // nothing known either way: let the give-up timer judge
  const std::vector<bool>& reached = map_.ReachableFrom(*from);
  return static_cast<size_t>(*to) < reached.size() && reached[static_cast<size_t>(*to)];
}

bool Bot::MoveGoneWrong(const Frame& f) const {
  // Falling with the feet under the landing's top (a hit knocked the bot off its arc, or
  // another character was in the way), it can no longer land there; with nothing below, better
  // to steer for the nearest ground now than on at the aim into the pit.
  if (f.grounded || !f.me.rig || f.me.rig->velocity().y >= 0) return false;
  if (nav_.link.move == NavPlan::Move::RunOff && nav_.link.airJump >= 0 && !nav_.airJumped) return false;
  const std::vector<NavPlan::Surface>& surfaces = map_.plan().surfaces();
  if (nav_.link.to < 0 || static_cast<size_t>(nav_.link.to) >= surfaces.size()) return false;
  if (f.feet >= surfaces[static_cast<size_t>(nav_.link.to)].top - kMissedLanding) return false;
  // Over ground the miss costs only a detour; over a pit, the nearest ground is the way out.
  return !map_.GroundBelow(f.pos.x, f.feet, f.feet - f.killY).has_value();
}

std::optional<int> Bot::FollowPlan(const Frame& f, Vec3 goal, Plan& plan) {
  const NavPlan& nav = map_.plan();
  // On a planned move: steer at its aim, from the jump's first frames (the feet are still
  // near the ground while Up is held) until the landing.
  if (nav_.flying && f.now <= nav_.until && MoveGoneWrong(f)) nav_.flying = false;
  if (nav_.flying && f.now <= nav_.until) {
    const bool jumpStarting = nav_.link.move == NavPlan::Move::Jump && f.now < move_.jumpUntil;
    if (!f.grounded || jumpStarting) {
      // A run off with an air jump: Up goes down as long after leaving the ground as the
      // plan played it (the key must be up before, or there is no press).
      if (nav_.link.move == NavPlan::Move::RunOff && nav_.link.airJump >= 0 && !f.grounded) {
        if (nav_.leftGroundAt < 0) nav_.leftGroundAt = f.now;
        if (!nav_.airJumped && f.now - nav_.leftGroundAt >= nav_.link.airJump && f.now >= move_.jumpUntil) {
          plan.jump = plan.fullJump = plan.airJump = true;
          nav_.airJumped = true;
        }
      }
      const float dx = nav_.link.aimX - f.pos.x;
      return std::fabs(dx) > kAimDeadZone ? Sign(dx) : 0;
    }
  }
  if (!f.grounded) return std::nullopt;
  nav_.flying = false;
  const std::optional<int> to = nav.Below(goal.xy());
  if (!f.surface || !to || *f.surface == *to) return std::nullopt;
  const std::optional<NavPlan::Leg> leg = nav.Route(*f.surface, f.pos.x, *to);
  if (!leg || !leg->link) return std::nullopt;
  const NavPlan::Link& link = *leg->link;
  const float dx = link.takeoffX - f.pos.x;
  const bool pastTakeoff = link.move == NavPlan::Move::RunOff && dx * static_cast<float>(link.dir) <= 0;
  if (std::fabs(dx) > kAtTakeoff && !pastTakeoff) return Sign(dx);
  nav_.link = link;
  nav_.until = f.now + link.seconds + kMoveOverrun;
  nav_.leftGroundAt = -1;
  nav_.airJumped = false;
  if (link.move == NavPlan::Move::RunOff) {
    nav_.flying = true;
    return link.dir;
  }
  // A jump goes when the keys allow one; until then the bot waits at the take-off.
  if (f.now < move_.nextJump || f.now < move_.jumpUntil) return 0;
  plan.jump = true;
  plan.fullJump = true;
  nav_.flying = true;
  const float aim = link.aimX - f.pos.x;
  return std::fabs(aim) > kAimDeadZone ? Sign(aim) : 0;
}

void Bot::Settle(const Frame& f) {
  progress_.settledAt = f.pos;
  progress_.settledSince = f.now;
  progress_.closest = kNoClosest;
}

Vec3 Bot::WanderWhenStuck(const Frame& f, Vec3 goal) {
  const float away = (goal - f.pos).Length();
  if ((f.pos - progress_.settledAt).Length() > kProgressMove && away < progress_.closest - kProgressGain) {
    progress_.settledAt = f.pos;
    progress_.settledSince = f.now;
    progress_.closest = away;
  } else if (f.now - progress_.settledSince > tune_.noProgressWanderAfter && !map_.tiles().empty()) {
    progress_.closest = kNoClosest;
    // Somewhere the plan can take it, when it knows where the bot is; else any tile.
    std::vector<Vec3> places;
    const NavPlan& nav = map_.plan();
    if (const std::optional<int> from = f.surface ? f.surface : nav_.lastSurface) {
      const std::vector<bool>& reached = map_.ReachableFrom(*from);
      for (size_t s = 0; s < reached.size(); ++s) {
        const NavPlan::Surface& surface = nav.surfaces()[s];
        if (reached[s] && static_cast<int>(s) != *from) places.push_back({(surface.left + surface.right) * 0.5f, surface.top + 0.6f, 0});
      }
    }
    if (places.empty()) {
      for (const BotMap::Tile& t : map_.tiles()) places.push_back({t.x, t.y + 1.0f, 0});
    }
    progress_.wanderTo = places[static_cast<size_t>(Draw(0, static_cast<float>(places.size()) - 0.01f))];
    progress_.wanderUntil = f.now + tune_.wanderFor;
    progress_.settledSince = f.now;
    target_.nextChoice = f.now;
  }
  return f.now < progress_.wanderUntil ? progress_.wanderTo : goal;
}

int Bot::Route(const Frame& f, Vec3 goal, bool hasAim, Plan& plan) {
  const std::optional<int> planned = FollowPlan(f, goal, plan);
  nav_.onPlan = planned.has_value();
  if (planned) return *planned;
  const Vec3& pos = f.pos;
  const float gdx = goal.x - pos.x, gdy = goal.y - pos.y;
  int dir = std::fabs(gdx) > kGoalDeadZone ? Sign(gdx) : 0;
  if (!hasAim) dir = move_.lastDir != 0 ? move_.lastDir : 1;
  if (gdy > kGoalAbove && f.grounded) {
    // Climb: a tile top within a jump's reach whose place above is free.
    const bool ceiling = map_.SolidAt(pos.x, pos.y + 1.0f) || map_.SolidAt(pos.x, pos.y + 2.0f);
    const BotMap::Tile* landing = nullptr;
    float bestScore = 0;
    for (const BotMap::Tile& t : map_.tiles()) {
      const float rise = t.y + 0.5f - f.feet;
      const float across = std::fabs(t.x - pos.x);
      if (rise < kMinClimb || rise > kJumpReach || across > kClimbAcross || map_.SolidAt(t.x, t.y + 1.0f)) continue;
      const float score = std::fabs(t.x - goal.x) + across * kClimbAcrossWeight;
      if (!landing || score < bestScore) {
        landing = &t;
        bestScore = score;
      }
    }
    if (ceiling) {
      // Out from under the platform first: to the nearest free column.
      for (int step = 1; step <= kCeilingSearch; ++step) {
        const float s = static_cast<float>(step);
        const int side = dir != 0 ? dir : 1;
        if (!map_.SolidAt(pos.x + side * s, pos.y + 1.0f) && !map_.SolidAt(pos.x + side * s, pos.y + 2.0f)) {
          dir = side;
          break;
        }
        if (!map_.SolidAt(pos.x - side * s, pos.y + 1.0f) && !map_.SolidAt(pos.x - side * s, pos.y + 2.0f)) {
          dir = -side;
          break;
        }
      }
    } else if (landing) {
      dir = std::fabs(landing->x - pos.x) > kLandingDeadZone ? Sign(landing->x - pos.x) : dir;
      plan.jump = true;
    }
  } else if (gdy < -kGoalAbove && dir == 0) {
    dir = move_.lastDir != 0 ? move_.lastDir : 1;  // the goal is below: off an edge
  }
  return dir;
}

int Bot::ClimbWalls(const Frame& f, int dir, Plan& plan) {
  if (!f.grounded || dir == 0) return dir;
  const Vec3& pos = f.pos;
  const float wallX = pos.x + static_cast<float>(dir) * kWallAhead;
  if (map_.SolidAt(wallX, pos.y) && map_.SolidAt(wallX, pos.y + 1.0f) && map_.SolidAt(wallX, pos.y + 2.0f)) {
    // Too tall to jump: up a platform first, the nearest within reach of a jump.
    const BotMap::Tile* step = nullptr;
    for (const BotMap::Tile& t : map_.tiles()) {
      const float rise = t.y + 0.5f - f.feet;
      if (rise < kMinClimb || rise > kJumpReach || map_.SolidAt(t.x, t.y + 1.0f) || std::fabs(t.x - wallX) < kDetourWallGap) continue;
      if (!step || std::fabs(t.x - pos.x) < std::fabs(step->x - pos.x)) step = &t;
    }
    if (step && std::fabs(step->x - pos.x) < kDetourReach) {
      dir = std::fabs(step->x - pos.x) > kLandingDeadZone ? Sign(step->x - pos.x) : dir;
      if (std::fabs(step->x - pos.x) < kDetourJumpFrom && !map_.SolidAt(pos.x, pos.y + 1.0f)) plan.jump = true;
    }
  } else if (map_.SolidAt(pos.x + static_cast<float>(dir) * kWallAhead, pos.y) ||
             map_.SolidAt(pos.x + static_cast<float>(dir) * kWallAhead, pos.y - kStepDown)) {
    plan.jump = true;  // a step or a wall
  }
  return dir;
}

int Bot::Unstick(const Frame& f, int dir, Plan& plan) {
  if (dir != 0 && std::fabs(f.pos.x - move_.lastX) < kStuckMove) {
    if (move_.stuckSince == 0) move_.stuckSince = f.now;
    if (f.now - move_.stuckSince > tune_.stuckJumpAfter) plan.jump = true;
    if (f.now - move_.stuckSince > tune_.stuckTurnAfter) {
      move_.unstickDir = -dir;
      move_.unstickUntil = f.now + tune_.stuckTurnFor;
      move_.stuckSince = 0;
    }
  } else {
    move_.stuckSince = 0;
  }
  if (f.now < move_.unstickUntil &&
      map_.GroundBelow(f.pos.x + static_cast<float>(move_.unstickDir) * kUnstickProbe, f.feet, f.feet - f.killY)) {
    dir = move_.unstickDir;
  }
  return dir;
}

}  // namespace rumble
