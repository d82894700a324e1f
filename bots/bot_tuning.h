#pragma once
// How well a bot plays, as one table of named numbers per level (the easy one written as
// its differences from the hard one). Distances are in tiles,
// times in seconds of the game's clock.
namespace rumble {

enum class BotLevel { Easy, Hard };

// A time the bot draws from its own random source, from `lo` to `hi`. A span with no width
// is taken as it is, without a draw.
struct BotSpan {
  float lo = 0;
  float hi = 0;
};

struct BotTuning {
  // --- whom: the target ----------------------------------------------------------------
  BotSpan retargetEvery;           // how long a choice of target holds
  float pullPerMissingHp;          // tiles nearer a target seems for each hit point it lacks
  float blockedGiveUpAfter;        // level with the target behind a wall this long: look elsewhere
  float blockedIgnoreFor;          // how long that target is then left alone
  float blockedDetourMin;          // the detour's tile is at least this far from the target, across
  float blockedDetourMax;          // and at most this far

  // --- what: pickups on the way --------------------------------------------------------
  float healthPickupReach;         // a health pickup this near is run for when hurt
  float spellPickupReach;          // a spell pickup this near is run for
  float spellPickupReachHarmless;  // ... this near while the held spell hurts nobody
  float pickupOverFiringSpot;      // a pickup this near is taken even from a good firing spot
  float pickupGiveUpAfter;         // a pickup not reached in this long is out of reach

  // --- where and when to fire ----------------------------------------------------------
  BotSpan castDelay;               // the pause once the held spell is ready
  float fireRangePerSpeed;         // a projectile's range: its speed times this ...
  float fireRangeMax;              // ... but never farther
  float aimTolerance;              // how far the target may be off the projectile's path, up or down
  float standOff;                  // the firing spot's distance from the target
  float burstRangeShare;           // a burst or a stun goes off inside this share of its range
  float teleportToPlayerBeyond;    // a teleport onto a player pays when the target is farther
  float teleportAwayBeyond;        // a teleport to a place pays when the target is farther ...
  int teleportAwayAtHp;            // ... or when the bot is down to this many hit points
  float useSpellUpAfter;           // a spell with no use for this long is cast anyway

  // --- how to get there ----------------------------------------------------------------
  BotSpan jumpHold;                // how long Up is held for a jump
  float jumpRest;                  // no new jump this long after Up is let go
  float noProgressWanderAfter;     // no nearer the goal in this long: wander
  float wanderFor;                 // how long a wander (or a detour) lasts
  float stuckJumpAfter;            // pressed against something this long: jump
  float stuckTurnAfter;            // this long: try the other way ...
  float stuckTurnFor;              // ... for this long
  float dawdleChance;              // each frame, the chance of standing still a frame
};

// How long Up stays held for a full jump.
inline constexpr float kFullJumpHold = 0.4f;

inline constexpr BotTuning kHardBot{
    .retargetEvery = {0.5f, 0.5f},
    .pullPerMissingHp = 1.5f,
    .blockedGiveUpAfter = 2.0f,
    .blockedIgnoreFor = 4.0f,
    .blockedDetourMin = 1.0f,
    .blockedDetourMax = 6.0f,
    .healthPickupReach = 14,
    .spellPickupReach = 7,
    .spellPickupReachHarmless = 30,
    .pickupOverFiringSpot = 2.5f,
    .pickupGiveUpAfter = 5.0f,
    .castDelay = {0.0f, 0.0f},
    .fireRangePerSpeed = 1.3f,
    .fireRangeMax = 14.0f,
    .aimTolerance = 0.45f,
    .standOff = 3.5f,
    .burstRangeShare = 0.9f,
    .teleportToPlayerBeyond = 5,
    .teleportAwayBeyond = 9,
    .teleportAwayAtHp = 1,
    .useSpellUpAfter = 6.0f,
    .jumpHold = {kFullJumpHold, kFullJumpHold},
    .jumpRest = 0.15f,
    .noProgressWanderAfter = 4.0f,
    .wanderFor = 3.0f,
    .stuckJumpAfter = 0.6f,
    .stuckTurnAfter = 1.6f,
    .stuckTurnFor = 0.8f,
    .dawdleChance = 0,
};

// The easy bot reacts slower, aims looser, waits after its cooldown, ignores pickups that
// are not close and dawdles now and then; the rest it does as the hard one.
inline constexpr BotTuning kEasyBot = [] {
  BotTuning t = kHardBot;
  t.retargetEvery = {1.5f, 3.0f};
  t.pullPerMissingHp = 0;
  t.healthPickupReach = 4;
  t.spellPickupReach = 3;
  t.spellPickupReachHarmless = 8;
  t.castDelay = {0.3f, 1.0f};
  t.aimTolerance = 0.75f;
  t.standOff = 4.5f;
  t.useSpellUpAfter = 10.0f;
  t.jumpHold = {0.25f, kFullJumpHold};
  t.dawdleChance = 0.02f;
  return t;
}();

inline const BotTuning& TuningFor(BotLevel level) { return level == BotLevel::Hard ? kHardBot : kEasyBot; }

}  // namespace rumble
