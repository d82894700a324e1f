/*
 * Turns the state of a running match into the keys a computer player holds down this frame. Poll
 * clears the key set, gives up unless a match is being played and its character can act, then asks
 * Decide for a plan and times the Up and Space presses with the state kept in move_ and cast_.
 * Decide refreshes the map first, picks a target, a pickup and a goal, and hands one direction
 * through steps that may each replace it. It also sets move_.onGround, which Poll reads right
 * after.
 */
#include "bots/bot.h"

#include <cmath>
#include <iterator>

#include "maps/map_loader.h"
#include "match/game_manager.h"
#include "match/player_manager.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "player/player.h"
#include "player/player_attack.h"
#include "player/player_move.h"

namespace rumble {
namespace {

// A tile top this far below the feet, at most, is stood on.
constexpr float kStandProbe = 0.1f;
constexpr float kStandDepth = 0.3f;
// Falling or rising slower than this counts as standing.
constexpr float kStillSpeed = 0.05f;

}  // namespace

MoveModel MoveModelOf(const Player& me) {
  MoveModel m;
  if (me.move) {
    m.moveSpeed = me.move->moveSpeed;
    m.jumpForce = me.move->jumpForce;
    m.jumpTime = me.move->jumpTime;
  }
  if (me.rig) {
    m.mass = me.rig->mass;
    m.gravity = -me.engine().physics().gravity().y * me.rig->gravityScale;
  }
  if (const BoxCollider* box = me.GetComponent<BoxCollider>()) {
    m.halfWidth = box->size.x * 0.5f;
    // Both distances are from the character's centre: a box 2 high with offset 0.1 gives feet 0.9
    // and head 1.1.
    m.feet = box->size.y * 0.5f - box->offset.y;
    m.head = box->size.y * 0.5f + box->offset.y;
  }
  m.jumpHold = kFullJumpHold;
  m.step = me.engine().FixedDeltaTime();
  return m;
}

Bot::Bot(BotOptions options)
    : options_(options), tune_(TuningFor(options.level)), rng_(options.seed * 2654435761ull + 1) {}

float Bot::Draw(float lo, float hi) {
  // The state wraps at 64 bits; its top 24 bits, which a float holds exactly, become a share of
  // the span below 1.
  rng_ = rng_ * 6364136223846793005ull + 1442695040888963407ull;
  return lo + (hi - lo) * static_cast<float>(rng_ >> 40) / static_cast<float>(1ull << 24);
}

void Bot::Poll(KeySet& held, std::string& /*typed*/) {
  held.reset();
  // Saved before the flag is cleared, so that every early return below leaves Up recorded as
  // released.
  const bool upWasHeld = move_.upHeld;
  move_.upHeld = false;
  Engine* engine = Engine::CurrentOrNull();
  if (!engine || engine->sceneName() != "Game") return;
  GameManager* gm = engine->Instance<GameManager>();
  PlayerManager* pm = engine->Instance<PlayerManager>();
  if (!gm || !pm || gm->gameState != GameState::Playing) {
    cast_.held = false;
    return;
  }
  NetworkPlayer* mine = pm->LocalPlayer();
  Player* me = mine ? mine->player.get() : nullptr;
  if (!me || me->curState == PlayerState::Dead || me->curState == PlayerState::Stunned) {
    cast_.held = false;
    move_.jumpUntil = 0;
    return;
  }
  const float now = engine->Now();
  const Plan plan = Decide(*engine, *me);
  if (plan.dir < 0) held.set(static_cast<size_t>(Key::Left));
  if (plan.dir > 0) held.set(static_cast<size_t>(Key::Right));
  if (plan.jump && plan.airJump) {
    // A press needs the key up first: Up still held from before is let go for a frame.
    if (upWasHeld) {
      move_.jumpUntil = 0;
    } else {
      // An air jump skips the ground and rest checks. A plan that asks again while Up is down
      // would cut the hold short.
      move_.jumpUntil = now + kFullJumpHold;
      move_.nextJump = now + kFullJumpHold + tune_.jumpRest;
    }
  } else if (plan.jump && move_.onGround && now >= move_.nextJump && now >= move_.jumpUntil) {
    const float hold = plan.fullJump ? kFullJumpHold : Draw(tune_.jumpHold);
    move_.jumpUntil = now + hold;
    // The rest counts from the release: at 10 s, a hold of 0.2 and a rest of 0.5 allow the next
    // ground jump at 10.7.
    move_.nextJump = now + hold + tune_.jumpRest;
  }
  move_.upHeld = now < move_.jumpUntil;
  if (move_.upHeld) held.set(static_cast<size_t>(Key::Up));
  // Space goes down for one frame and up the next: each press is one cast.
  if (plan.cast && !cast_.held) {
    held.set(static_cast<size_t>(Key::Space));
    cast_.held = true;
    cast_.last = now;
  } else {
    cast_.held = false;
  }
}

Bot::Plan Bot::Decide(Engine& engine, Player& me) {
  GameManager* gm = engine.Instance<GameManager>();
  PlayerManager* pm = engine.Instance<PlayerManager>();
  model_ = MoveModelOf(me);
  map_.Refresh(engine.Instance<MapLoader>(), gm->minYKillPos, model_);
  const Vec3 pos = me.gameObject().position();
  // On ground by the map's tiles: pressed against a wall the game may call a
  // character grounded, and jumping there would climb the wall.
  const float feet = pos.y - kBotFeet;
  const bool grounded = map_.GroundBelow(pos.x, feet + kStandProbe, kStandDepth).has_value() &&
                        ((me.move && me.move->grounded) || (me.rig && std::fabs(me.rig->velocity().y) < kStillSpeed));
  move_.onGround = grounded;
  std::optional<int> surface;
  if (grounded) surface = map_.plan().StandingOn(pos.x, feet);
  // Kept while in the air, so a plan can still start from the last surface stood on.
  if (surface) nav_.lastSurface = surface;
  const Frame f{engine, me, *pm, engine.Now(), gm->minYKillPos, pos, feet, grounded, surface};

  Plan plan;
  Player* target = ChooseTarget(f);
  const SpellData* spell = me.attack && me.attack->curSpell ? me.attack->curSpell->spell.get() : nullptr;
  const PickupChoice pickup = ChoosePickup(f, spell);
  // Asked even without a target, because the pause before a cast runs from the frame the spell
  // became ready.
  const bool castOk = CastAllowed(f, spell);

  Goal goal{pos};
  if (target) Engage(f, *target, spell, castOk, goal, plan);
  if (pickup.wanted && (!goal.hold || pickup.distance < tune_.pickupOverFiringSpot)) {
    goal.at = pickup.at;
    goal.hold = false;
  }
  // Holding skips all steering, so the plan carries only the turn or cast that Engage set.
  if (goal.hold) {
    Settle(f);
    return plan;
  }
  const Vec3 heading = WanderWhenStuck(f, goal.at);

  int dir = Route(f, heading, target || pickup.wanted, plan);
  // A planned move may run off an edge on purpose, which GuardGap would stop or turn into a jump.
  if (!nav_.onPlan) {
    dir = GuardGap(f, dir, plan);
    dir = ClimbWalls(f, dir, plan);
    dir = SteerToGround(f, dir);
  }
  if (!nav_.onPlan) dir = RescueJump(f, dir, plan);
  dir = Unstick(f, dir, plan);
  // The easy bot dawdles now and then.
  if (tune_.dawdleChance > 0 && Draw(0, 1) < tune_.dawdleChance) dir = 0;
  move_.lastX = pos.x;
  if (dir != 0) move_.lastDir = dir;
  plan.dir = dir;
  return plan;
}

std::string BotNickName(int index) {
  static constexpr const char* kNames[] = {"Amber", "Birch", "Cobalt", "Dusk"};
  constexpr int kCount = static_cast<int>(std::size(kNames));
  const int i = index < 0 ? 0 : index;
  std::string name = std::string("Bot ") + kNames[i % kCount];
  // Index 5 gives "Bot Birch 2", so names stay distinct after the list runs out.
  if (i >= kCount) name += " " + std::to_string(i / kCount + 1);
  return name;
}

}  // namespace rumble
