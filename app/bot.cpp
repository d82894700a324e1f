#include "app/bot.h"

#include <algorithm>
#include <cmath>

#include "maps/map_loader.h"
#include "match/game_manager.h"
#include "match/player_manager.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "player/player.h"
#include "player/player_move.h"
#include "spells/pickup.h"
#include "player/player_attack.h"

namespace rumble::app {

namespace {

// The character's box: centre above its feet, half width (templates.cpp).
constexpr float kFeet = 0.595f;
constexpr float kHalfWidth = 0.35f;
// How high a held jump reaches above the feet, with a margin.
constexpr float kJumpReach = 3.0f;
// How long Up stays held for a full jump.
constexpr float kFullJumpHold = 0.4f;

int Sign(float v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

}  // namespace

Bot::Bot(BotOptions options) : options_(options), rng_(options.seed * 2654435761ull + 1) {}

float Bot::Draw(float lo, float hi) {
  rng_ = rng_ * 6364136223846793005ull + 1442695040888963407ull;
  return lo + (hi - lo) * static_cast<float>(rng_ >> 40) / static_cast<float>(1ull << 24);
}

void Bot::LoadTiles(Engine& engine) {
  MapLoader* map = engine.Instance<MapLoader>();
  if (!map) {
    tiles_.clear();
    tilesOf_ = nullptr;
    return;
  }
  if (map == tilesOf_ && map->map.size() == tileCount_) return;
  tilesOf_ = map;
  tileCount_ = map->map.size();
  tiles_.clear();
  for (const Ref<GameObject>& t : map->map) {
    if (const GameObject* tile = t.get()) tiles_.push_back({tile->position().x, tile->position().y});
  }
}

bool Bot::SolidAt(float x, float y) const {
  for (const Tile& t : tiles_) {
    if (std::fabs(t.x - x) < 0.5f && std::fabs(t.y - y) < 0.5f) return true;
  }
  return false;
}

std::optional<float> Bot::GroundBelow(float x, float y, float depth) const {
  std::optional<float> top;
  for (const Tile& t : tiles_) {
    const float surface = t.y + 0.5f;
    if (std::fabs(t.x - x) < 0.5f + kHalfWidth * 0.5f && surface <= y + 0.1f && surface >= y - depth) {
      if (!top || surface > *top) top = surface;
    }
  }
  return top;
}

bool Bot::SafeToStep(float x, float y, float killY) const {
  return GroundBelow(x, y - kFeet, y - killY).has_value();
}

bool Bot::LineClear(Vec3 from, Vec3 to) const {
  const Vec3 d = to - from;
  const float length = d.Length();
  const int steps = std::max(1, static_cast<int>(length / 0.25f));
  for (int i = 1; i < steps; ++i) {
    const Vec3 p = from + d * (static_cast<float>(i) / static_cast<float>(steps));
    if (SolidAt(p.x, p.y)) return false;
  }
  return true;
}

void Bot::Poll(KeySet& held, std::string& /*typed*/) {
  held.reset();
  Engine* engine = Engine::CurrentOrNull();
  if (!engine || engine->sceneName() != "Game") return;
  GameManager* gm = engine->Instance<GameManager>();
  PlayerManager* pm = engine->Instance<PlayerManager>();
  if (!gm || !pm || gm->gameState != GameState::Playing) {
    attackHeld_ = false;
    return;
  }
  NetworkPlayer* mine = pm->LocalPlayer();
  Player* me = mine ? mine->player.get() : nullptr;
  if (!me || me->curState == PlayerState::Dead || me->curState == PlayerState::Stunned) {
    attackHeld_ = false;
    jumpUntil_ = 0;
    return;
  }
  const float now = engine->Now();
  const Plan plan = Decide(*engine, *me);
  if (plan.dir < 0) held.set(static_cast<size_t>(Key::Left));
  if (plan.dir > 0) held.set(static_cast<size_t>(Key::Right));
  if (plan.jump && onGround_ && now >= nextJump_ && now >= jumpUntil_) {
    const float hold = options_.level == BotLevel::Hard ? kFullJumpHold : Draw(0.25f, kFullJumpHold);
    jumpUntil_ = now + hold;
    nextJump_ = now + hold + 0.15f;
  }
  if (now < jumpUntil_) held.set(static_cast<size_t>(Key::Up));
  // Space goes down for one frame and up the next: each press is one cast.
  if (plan.cast && !attackHeld_) {
    held.set(static_cast<size_t>(Key::Space));
    attackHeld_ = true;
    lastCast_ = now;
  } else {
    attackHeld_ = false;
  }
}

Bot::Plan Bot::Decide(Engine& engine, Player& me) {
  Plan plan;
  const bool hard = options_.level == BotLevel::Hard;
  const float now = engine.Now();
  GameManager* gm = engine.Instance<GameManager>();
  PlayerManager* pm = engine.Instance<PlayerManager>();
  const float killY = gm->minYKillPos;
  LoadTiles(engine);
  const Vec3 pos = me.gameObject().position();
  // On ground by the map's tiles: pressed against a wall the game may call a
  // character grounded, and jumping there would climb the wall.
  const float feetY = pos.y - kFeet;
  const bool grounded = GroundBelow(pos.x, feetY + 0.1f, 0.3f).has_value() &&
                        ((me.move && me.move->grounded) || (me.rig && std::fabs(me.rig->velocity().y) < 0.05f));
  onGround_ = grounded;

  // --- the target ---------------------------------------------------------------
  auto alive = [](const Player* p) { return p && p->curState != PlayerState::Dead && p->gameObject().position().y < 50; };
  Player* target = nullptr;
  if (targetID_ >= 0 && static_cast<size_t>(targetID_) < pm->players.size()) target = pm->players[static_cast<size_t>(targetID_)].player.get();
  if (!alive(target) || target == &me || now >= nextRetarget_) {
    target = nullptr;
    float best = 0;
    for (NetworkPlayer& entry : pm->players) {
      Player* p = entry.player.get();
      if (p == &me || !alive(p)) continue;
      if (now < ignoreUntil_ && p->networkID() == ignoredID_) continue;
      float score = (p->gameObject().position() - pos).Length();
      if (hard) score -= 1.5f * static_cast<float>(p->maxHp - p->curHp);
      if (!target || score < best) {
        target = p;
        best = score;
      }
    }
    targetID_ = target ? target->networkID() : -1;
    nextRetarget_ = now + (hard ? 0.5f : Draw(1.5f, 3.0f));
  }

  // --- a pickup on the way --------------------------------------------------------
  // A spell that hurts nobody (a heal, a plain teleport) is worth trading in.
  const SpellData* held = me.attack && me.attack->curSpell ? me.attack->curSpell->spell.get() : nullptr;
  const bool harmless = held && held->castType == SpellCastType::Self && !held->onSelfCast.doDamageNearby &&
                        !held->onSelfCast.doStunNearby;
  // A plain flag with the point (not std::optional): g++ 12 warns falsely about an optional's payload here.
  bool wantPickup = false;
  Vec3 pickupAt{};
  float pickupDist = 0;
  uint64_t pickupId = 0;
  for (GameObject* obj : engine.FindAllWithTag("Pickup")) {
    const Pickup* pickup = obj->GetComponent<Pickup>();
    if (!pickup) continue;
    const float d = (obj->position() - pos).Length();
    bool wanted;
    if (pickup->type == PickupType::Health) {
      wanted = me.curHp < me.maxHp && (hard ? d < 14 : d < 4);
    } else {
      wanted = harmless ? (hard ? d < 30 : d < 8) : (hard ? d < 7 : d < 3);
    }
    if (obj->id() == droppedPickup_) wanted = false;
    if (wanted && (!wantPickup || d < pickupDist)) {
      wantPickup = true;
      pickupAt = pickup->originPos;
      pickupDist = d;
      pickupId = obj->id();
    }
  }
  // A pickup the bot has not reached in a while is out of its reach: drop it.
  if (pickupId != chasedPickup_) {
    chasedPickup_ = pickupId;
    chaseSince_ = now;
  } else if (pickupId != 0 && now - chaseSince_ > 5.0f) {
    droppedPickup_ = pickupId;
    wantPickup = false;
  }

  // --- the held spell ---------------------------------------------------------------
  PlayerAttack* attack = me.attack;
  const SpellData* spell = attack && attack->curSpell ? attack->curSpell->spell.get() : nullptr;
  const bool ready = spell && attack->canAttack && attack->curSpell->CanCast();
  if (!ready) {
    readySince_ = -1;
  } else if (readySince_ < 0) {
    readySince_ = now;
    castDelay_ = hard ? 0.0f : Draw(0.3f, 1.0f);
  }
  const bool castOk = ready && now - readySince_ >= castDelay_;

  Vec3 goal = pos;
  bool hold = false;  // in a good spot: stand and shoot
  if (target) {
    const Vec3 tpos = target->gameObject().position();
    const float dx = tpos.x - pos.x, dy = tpos.y - pos.y;
    const float dist = (tpos - pos).Length();
    const int toTarget = Sign(dx) == 0 ? 1 : Sign(dx);
    goal = tpos;
    if (spell && spell->castType == SpellCastType::Projectile) {
      const float speed = std::max(spell->projectileSpeed, 1.0f);
      const float range = std::min(speed * 1.3f, 14.0f);
      const float fall = -engine.physics().gravity().y * spell->projectileDrop;
      const float t = std::fabs(dx) / speed;
      const float expectedDrop = 0.5f * fall * t * t;
      const float tolerance = hard ? 0.45f : 0.75f;
      const bool aligned = std::fabs(dy + expectedDrop) < tolerance && std::fabs(dx) > 0.6f && std::fabs(dx) < range;
      const Vec3 muzzle = pos + Vec3{0.55f * static_cast<float>(toTarget), 0.05f, 0};
      const bool clear = spell->onHitTarget.goThroughTiles || expectedDrop > 0.3f || LineClear(muzzle, tpos);
      // Not in a line of fire: go to a spot a few steps from the target, on our side.
      const float standOff = hard ? 3.5f : 4.5f;
      // With no ground on our side of the target, the spot across it will do.
      goal = tpos - Vec3{standOff * static_cast<float>(toTarget), 0, 0};
      if (!SafeToStep(goal.x, tpos.y, killY)) goal = tpos + Vec3{standOff * static_cast<float>(toTarget), 0, 0};
      if (!SafeToStep(goal.x, tpos.y, killY)) goal = tpos;
      // Level with the target but a wall between: after a while look for another
      // target, and walk round to a place near this one.
      if (std::fabs(dy) < 1.0f && std::fabs(dx) < range && !clear) {
        if (blockedSince_ == 0) blockedSince_ = now;
        if (now - blockedSince_ > 2.0f) {
          blockedSince_ = 0;
          ignoredID_ = targetID_;
          ignoreUntil_ = now + 4.0f;
          nextRetarget_ = now;
          std::vector<const Tile*> near;
          for (const Tile& t : tiles_) {
            if (std::fabs(t.x - tpos.x) < 6.0f && std::fabs(t.x - tpos.x) > 1.0f && !SolidAt(t.x, t.y + 1.0f)) near.push_back(&t);
          }
          if (!near.empty()) {
            const Tile* t = near[static_cast<size_t>(Draw(0, static_cast<float>(near.size()) - 0.01f))];
            wanderTo_ = Vec3{t->x, t->y + 1.0f, 0};
            wanderUntil_ = now + 3.0f;
          }
        }
      } else {
        blockedSince_ = 0;
      }
      if (aligned && clear) {
        hold = true;
        if (me.move && me.move->facingDirection() != static_cast<float>(toTarget)) {
          plan.dir = toTarget;  // one step to turn round
        } else {
          plan.cast = castOk;
        }
      }
    } else if (spell) {
      const SpellOnSelfCast& b = spell->onSelfCast;
      bool useful = false;
      if (b.doHealCaster && me.curHp < me.maxHp) useful = true;
      if (b.doDamageNearby && dist <= b.nearbyDamageRange * 0.9f) useful = true;
      if (b.doStunNearby && dist <= b.nearbyStunRange * 0.9f) useful = true;
      if (b.doTeleport) {
        switch (b.teleportType) {
          case SpellTeleportType::RandomPlayer:
          case SpellTeleportType::NearestPlayer:
          case SpellTeleportType::FurthestPlayer:
            if (dist > 5) useful = true;
            break;
          case SpellTeleportType::RandomPosition:
          case SpellTeleportType::TopOfMap:
            if (dist > 9 || me.curHp <= 1) useful = true;
            break;
        }
      }
      // A spell nobody ever has a use for would be held for ever: use it up.
      if (now - lastCast_ > (hard ? 6.0f : 10.0f)) useful = true;
      plan.cast = castOk && useful;
    }
  }
  if (wantPickup && (!hold || pickupDist < 2.5f)) {
    goal = pickupAt;
    hold = false;
  }
  if (hold) {
    settledAt_ = pos;
    settledSince_ = now;
    closest_ = 1e9f;
    return plan;
  }
  // No progress toward the goal for a while (a target out of reach, two bots in
  // each other's way): wander to a random place on the map for a few seconds.
  const float away = (goal - pos).Length();
  if ((pos - settledAt_).Length() > 1.0f && away < closest_ - 0.5f) {
    settledAt_ = pos;
    settledSince_ = now;
    closest_ = away;
  } else if (now - settledSince_ > 4.0f && !tiles_.empty()) {
    closest_ = 1e9f;
    const Tile& t = tiles_[static_cast<size_t>(Draw(0, static_cast<float>(tiles_.size()) - 0.01f))];
    wanderTo_ = Vec3{t.x, t.y + 1.0f, 0};
    wanderUntil_ = now + 3.0f;
    settledSince_ = now;
    nextRetarget_ = now;
  }
  if (now < wanderUntil_) goal = wanderTo_;

  // --- running and jumping toward the goal ------------------------------------------
  const float gdx = goal.x - pos.x, gdy = goal.y - pos.y;
  int dir = std::fabs(gdx) > 0.4f ? Sign(gdx) : 0;
  const float feet = pos.y - kFeet;
  if (!target && !wantPickup) dir = lastDir_ != 0 ? lastDir_ : 1;
  if (gdy > 1.0f && grounded) {
    // Climb: a tile top within a jump's reach whose place above is free.
    const bool ceiling = SolidAt(pos.x, pos.y + 1.0f) || SolidAt(pos.x, pos.y + 2.0f);
    const Tile* landing = nullptr;
    float bestScore = 0;
    for (const Tile& t : tiles_) {
      const float rise = t.y + 0.5f - feet;
      const float across = std::fabs(t.x - pos.x);
      if (rise < 0.8f || rise > kJumpReach || across > 3.0f || SolidAt(t.x, t.y + 1.0f)) continue;
      const float score = std::fabs(t.x - goal.x) + across * 0.5f;
      if (!landing || score < bestScore) {
        landing = &t;
        bestScore = score;
      }
    }
    if (ceiling) {
      // Out from under the platform first: to the nearest free column.
      for (int step = 1; step <= 8; ++step) {
        const float s = static_cast<float>(step);
        const int side = dir != 0 ? dir : 1;
        if (!SolidAt(pos.x + side * s, pos.y + 1.0f) && !SolidAt(pos.x + side * s, pos.y + 2.0f)) { dir = side; break; }
        if (!SolidAt(pos.x - side * s, pos.y + 1.0f) && !SolidAt(pos.x - side * s, pos.y + 2.0f)) { dir = -side; break; }
      }
    } else if (landing) {
      dir = std::fabs(landing->x - pos.x) > 0.2f ? Sign(landing->x - pos.x) : dir;
      plan.jump = true;
    }
  } else if (gdy < -1.0f && dir == 0) {
    dir = lastDir_ != 0 ? lastDir_ : 1;  // the goal is below: off an edge
  }

  if (dir != 0) {
    const float ahead = pos.x + static_cast<float>(dir) * 0.7f;
    if (grounded && !SafeToStep(ahead, pos.y, killY)) {
      // A gap: jump it when there is ground across, otherwise stay on this side.
      bool across = false;
      for (float reach = 1.5f; reach <= 3.5f; reach += 0.5f) {
        if (GroundBelow(pos.x + static_cast<float>(dir) * reach, feet + 1.5f, 3.0f)) { across = true; break; }
      }
      if (across) plan.jump = true;
      else dir = 0;
    }
    const float wallX = pos.x + static_cast<float>(dir) * 0.8f;
    if (grounded && dir != 0 && SolidAt(wallX, pos.y) && SolidAt(wallX, pos.y + 1.0f) && SolidAt(wallX, pos.y + 2.0f)) {
      // Too tall to jump: up a platform first, the nearest within reach of a jump.
      const Tile* step = nullptr;
      for (const Tile& t : tiles_) {
        const float rise = t.y + 0.5f - feet;
        if (rise < 0.8f || rise > kJumpReach || SolidAt(t.x, t.y + 1.0f) || std::fabs(t.x - wallX) < 0.6f) continue;
        if (!step || std::fabs(t.x - pos.x) < std::fabs(step->x - pos.x)) step = &t;
      }
      if (step && std::fabs(step->x - pos.x) < 8.0f) {
        dir = std::fabs(step->x - pos.x) > 0.2f ? Sign(step->x - pos.x) : dir;
        if (std::fabs(step->x - pos.x) < 2.5f && !SolidAt(pos.x, pos.y + 1.0f)) plan.jump = true;
      }
    } else if (grounded && dir != 0 && (SolidAt(pos.x + static_cast<float>(dir) * 0.8f, pos.y) ||
                                 SolidAt(pos.x + static_cast<float>(dir) * 0.8f, pos.y - 0.4f))) {
      plan.jump = true;  // a step or a wall
    }
  }
  bool landingAhead = false;
  if (!grounded && dir != 0) {
    for (float reach = 0.7f; reach <= 3.5f && !landingAhead; reach += 0.7f) {
      landingAhead = GroundBelow(pos.x + static_cast<float>(dir) * reach, feet + 0.5f, feet - killY).has_value();
    }
  }
  if (!grounded && !landingAhead && !GroundBelow(pos.x, feet, feet - killY)) {
    // Falling with nothing below or ahead: steer to the nearest column with ground.
    for (int step = 1; step <= 5; ++step) {
      const float s = static_cast<float>(step) * 0.7f;
      if (GroundBelow(pos.x + s, feet, feet - killY)) { dir = 1; break; }
      if (GroundBelow(pos.x - s, feet, feet - killY)) { dir = -1; break; }
    }
  }

  // Stuck against something: jump, then try the other way for a moment.
  if (dir != 0 && std::fabs(pos.x - lastX_) < 0.02f) {
    if (stuckSince_ == 0) stuckSince_ = now;
    if (now - stuckSince_ > 0.6f) plan.jump = true;
    if (now - stuckSince_ > 1.6f) {
      unstickDir_ = -dir;
      unstickUntil_ = now + 0.8f;
      stuckSince_ = 0;
    }
  } else {
    stuckSince_ = 0;
  }
  if (now < unstickUntil_ && GroundBelow(pos.x + static_cast<float>(unstickDir_) * 0.7f, feet, feet - killY)) dir = unstickDir_;
  // The easy bot dawdles now and then.
  if (!hard && Draw(0, 1) < 0.02f) dir = 0;
  lastX_ = pos.x;
  if (dir != 0) lastDir_ = dir;
  plan.dir = dir;
  return plan;
}

}  // namespace rumble::app
