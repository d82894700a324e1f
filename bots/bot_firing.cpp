// Where and when to fire. With a projectile the bot goes to a spot a few steps from the
// target, on its own side when there is ground there, and stands and shoots once it is in a
// line of fire: level with the target after the projectile's drop, in range, nothing in
// between, facing it. A self-cast spell goes off when it pays. Either waits for the spell
// to be ready and, for the easy bot, a moment more.
#include "bots/bot.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "player/player.h"
#include "player/player_attack.h"
#include "player/player_move.h"
#include "spells/spell_data.h"

namespace rumble {
namespace {

// Where a projectile leaves the character, ahead of its centre.
constexpr float kMuzzleAhead = 0.55f;
constexpr float kMuzzleUp = 0.05f;
// Closer than this across, the target is too near to aim at.
constexpr float kMinAimAcross = 0.6f;
// A projectile that drops more than this on its way arcs over what lies between.
constexpr float kLobbedDrop = 0.3f;
// Within this height of the target the bot counts as level with it.
constexpr float kLevelWith = 1.0f;
// A firing spot's ground lies within this of the target's feet.
constexpr float kLevelSlack = 0.35f;
// The firing spot's distance from the target, as shares of the level's stand-off, tried in
// turn; never nearer than this.
constexpr float kStandOffShares[] = {1.0f, 0.65f, 0.4f};
constexpr float kMinStandOff = 1.2f;

}  // namespace

bool Bot::CastAllowed(const Frame& f, const SpellData* spell) {
  PlayerAttack* attack = f.me.attack;
  const bool ready = spell && attack->canAttack && attack->curSpell->CanCast();
  if (!ready) {
    cast_.readySince = -1;
  } else if (cast_.readySince < 0) {
    cast_.readySince = f.now;
    cast_.delay = Draw(tune_.castDelay);
  }
  return ready && f.now - cast_.readySince >= cast_.delay;
}

void Bot::Engage(const Frame& f, Player& target, const SpellData* spell, bool castOk, Goal& goal, Plan& plan) {
  const Vec3 tpos = target.gameObject().position();
  goal.at = tpos;
  if (!spell) return;
  if (spell->castType == SpellCastType::Projectile) {
    AimProjectile(f, tpos, *spell, castOk, goal, plan);
  } else {
    plan.cast = castOk && SelfCastPays(f, *spell, (tpos - f.pos).Length());
  }
}

void Bot::AimProjectile(const Frame& f, Vec3 tpos, const SpellData& spell, bool castOk, Goal& goal, Plan& plan) {
  const float dx = tpos.x - f.pos.x, dy = tpos.y - f.pos.y;
  const int toTarget = Sign(dx) == 0 ? 1 : Sign(dx);
  const float speed = std::max(spell.projectileSpeed, 1.0f);
  const float range = std::min(speed * tune_.fireRangePerSpeed, tune_.fireRangeMax);
  const float fall = -f.engine.physics().gravity().y * spell.projectileDrop;
  const float t = std::fabs(dx) / speed;
  const float expectedDrop = 0.5f * fall * t * t;
  const bool aligned =
      std::fabs(dy + expectedDrop) < tune_.aimTolerance && std::fabs(dx) > kMinAimAcross && std::fabs(dx) < range;
  const Vec3 muzzle = f.pos + Vec3{kMuzzleAhead * static_cast<float>(toTarget), kMuzzleUp, 0};
  const bool clear = spell.onHitTarget.goThroughTiles || expectedDrop > kLobbedDrop || map_.LineClear(muzzle, tpos);
  // Not in a line of fire: go to a spot a few steps from the target, on our side; with no
  // ground on our side of the target, the spot across it will do.
  // The spot stands on ground at the target's own height; one over a drop would send the bot
  // to the ground below it, out of the line of fire. On a short stretch of ground the spot
  // comes nearer rather than onto the target itself, where no aim is possible and two bots
  // would stand on each other waiting.
  const auto standsLevel = [&](float x) { return map_.plan().StandingOn(x, tpos.y - kBotFeet, kLevelSlack).has_value(); };
  goal.at = tpos;
  bool found = false;
  for (float share : kStandOffShares) {
    const float standOff = std::max(tune_.standOff * share, kMinStandOff);
    for (int side : {-toTarget, toTarget}) {
      const Vec3 spot = tpos + Vec3{standOff * static_cast<float>(side), 0, 0};
      if (!found && standsLevel(spot.x)) {
        goal.at = spot;
        found = true;
      }
    }
  }
  WatchBlockedLine(f, tpos, std::fabs(dy) < kLevelWith && std::fabs(dx) < range, clear);
  if (aligned && clear) {
    goal.hold = true;
    if (f.me.move && f.me.move->facingDirection() != static_cast<float>(toTarget)) {
      plan.dir = toTarget;  // one step to turn round
    } else {
      plan.cast = castOk;
    }
  }
}

void Bot::WatchBlockedLine(const Frame& f, Vec3 tpos, bool level, bool clear) {
  if (!level || clear) {
    target_.blockedSince = 0;
    return;
  }
  if (target_.blockedSince == 0) target_.blockedSince = f.now;
  if (f.now - target_.blockedSince <= tune_.blockedGiveUpAfter) return;
  target_.blockedSince = 0;
  target_.ignoredId = target_.id;
  target_.ignoreUntil = f.now + tune_.blockedIgnoreFor;
  target_.nextChoice = f.now;
  // Walk round to a place near this target, with room above it.
  std::vector<const BotMap::Tile*> near;
  for (const BotMap::Tile& t : map_.tiles()) {
    const float across = std::fabs(t.x - tpos.x);
    if (across < tune_.blockedDetourMax && across > tune_.blockedDetourMin && !map_.SolidAt(t.x, t.y + 1.0f)) near.push_back(&t);
  }
  if (!near.empty()) {
    const BotMap::Tile* t = near[static_cast<size_t>(Draw(0, static_cast<float>(near.size()) - 0.01f))];
    progress_.wanderTo = Vec3{t->x, t->y + 1.0f, 0};
    progress_.wanderUntil = f.now + tune_.wanderFor;
  }
}

bool Bot::SelfCastPays(const Frame& f, const SpellData& spell, float distance) const {
  const SpellOnSelfCast& b = spell.onSelfCast;
  bool useful = false;
  if (b.doHealCaster && f.me.curHp < f.me.maxHp) useful = true;
  if (b.doDamageNearby && distance <= b.nearbyDamageRange * tune_.burstRangeShare) useful = true;
  if (b.doStunNearby && distance <= b.nearbyStunRange * tune_.burstRangeShare) useful = true;
  if (b.doTeleport) {
    switch (b.teleportType) {
      case SpellTeleportType::RandomPlayer:
      case SpellTeleportType::NearestPlayer:
      case SpellTeleportType::FurthestPlayer:
        if (distance > tune_.teleportToPlayerBeyond) useful = true;
        break;
      case SpellTeleportType::RandomPosition:
      case SpellTeleportType::TopOfMap:
        if (distance > tune_.teleportAwayBeyond || f.me.curHp <= tune_.teleportAwayAtHp) useful = true;
        break;
    }
  }
  // A spell nobody ever has a use for would be held for ever: use it up.
  if (f.now - cast_.last > tune_.useSpellUpAfter) useful = true;
  return useful;
}

}  // namespace rumble
