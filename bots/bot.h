#pragma once
// A computer player. It is an InputSource: it presses the same keys a person
// would (Left, Right, Up to jump, Space to cast) and never writes game state. To
// decide, it reads its own engine's game: the characters, the map's tiles, the
// pickups and its held spell's cooldown.
//
// Each frame it answers a few questions in turn, each in a file of its own:
//   whom to fight   (bot_target.cpp)  the nearest living character whose player is here (not
//                   one waiting for its dropped link), the hard bot preferring the hurt;
//   what to pick up (bot_pickup.cpp)  pickups on its way that its plan can reach, and
//                   those it failed to reach given up;
//   where and when to fire (bot_firing.cpp)  a spot in a line of fire (same height,
//                   nothing in between, in range), facing the target, casting when the spell
//                   is ready; self-cast spells go off when they pay (a heal when hurt, a
//                   burst when someone is close, a teleport when the target is far);
//   how to get there (bot_navigation.cpp)  along its navigation plan (bot_plan.h): to the
//                   take-off of the next jump or fall toward the goal's surface, steering in
//                   the air as the plan played it; off the plan, running, climbing platforms,
//                   jumping steps and walls, wandering when it makes no progress, turning when stuck;
//   where not to go (bot_edges.cpp)  never off an edge with nothing below, and in a fall
//                   toward the nearest ground.
// How well it plays is one table of numbers per level (bot_tuning.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bots/bot_map.h"
#include "bots/bot_tuning.h"
#include "platform/core/vec.h"
#include "platform/input/input.h"

namespace rumble {
class Engine;
class Player;
class PlayerManager;
struct SpellData;

// How the character moves, read from its components and the physics world, for the plan.
MoveModel MoveModelOf(const Player& me);

struct BotOptions {
  BotLevel level = BotLevel::Hard;
  uint32_t seed = 1;  // the bot's own draws; the game's random source is left alone
};

class Bot : public InputSource {
 public:
  explicit Bot(BotOptions options = {});

  // Called by the engine at the start of every frame.
  void Poll(KeySet& held, std::string& typed) override;

  // What the bot aims at, for tests and logs: a roster index, -1 for none.
  int targetID() const { return target_.id; }
  BotLevel level() const { return options_.level; }

 private:
  // The keys of one frame.
  struct Plan {
    int dir = 0;        // -1, 0, +1
    bool jump = false;
    bool fullJump = false;  // a planned jump: Up held as long as the plan played it
    bool airJump = false;   // the jump goes in the air, after running off an edge
    bool cast = false;
  };
  // What every question reads, gathered once a frame.
  struct Frame {
    Engine& engine;
    Player& me;
    PlayerManager& players;
    float now;
    float killY;        // below this a character dies
    Vec3 pos;
    float feet;         // the height of the bot's feet
    bool grounded;      // standing on a tile, by the map
    std::optional<int> surface;  // the plan's surface stood on, when grounded
  };
  // Where the bot heads this frame; `hold`: it is in a good spot, and stands and shoots.
  struct Goal {
    Vec3 at;
    bool hold = false;
  };
  struct PickupChoice {
    bool wanted = false;
    Vec3 at{};
    float distance = 0;
  };

  Plan Decide(Engine& engine, Player& me);

  // --- whom (bot_target.cpp)
  Player* ChooseTarget(const Frame& f);
  // --- what (bot_pickup.cpp)
  PickupChoice ChoosePickup(const Frame& f, const SpellData* held);
  // --- where and when to fire (bot_firing.cpp)
  // Whether a cast may go now: the spell is ready and the level's pause after it is over.
  bool CastAllowed(const Frame& f, const SpellData* spell);
  void Engage(const Frame& f, Player& target, const SpellData* spell, bool castOk, Goal& goal, Plan& plan);
  void AimProjectile(const Frame& f, Vec3 tpos, const SpellData& spell, bool castOk, Goal& goal, Plan& plan);
  // Level with the target but a wall between: after a while, another target and a detour.
  void WatchBlockedLine(const Frame& f, Vec3 tpos, bool level, bool clear);
  bool SelfCastPays(const Frame& f, const SpellData& spell, float distance) const;
  // --- how to get there (bot_navigation.cpp)
  void Settle(const Frame& f);
  // The goal, or a place to wander to when the bot has made no progress toward it.
  Vec3 WanderWhenStuck(const Frame& f, Vec3 goal);
  int Route(const Frame& f, Vec3 goal, bool hasAim, Plan& plan);
  // Along the plan toward the goal's surface: the direction, or none when the plan has no
  // say (on the goal's surface already, or the goal out of reach).
  std::optional<int> FollowPlan(const Frame& f, Vec3 goal, Plan& plan);
  // Whether the plan leads from where the bot stands (or last stood) to the surface under `at`.
  bool CanReach(const Frame& f, Vec3 at) const;
  // A planned move in the air that can no longer land where the plan said.
  bool MoveGoneWrong(const Frame& f) const;
  int ClimbWalls(const Frame& f, int dir, Plan& plan);
  int Unstick(const Frame& f, int dir, Plan& plan);
  // --- where not to go (bot_edges.cpp)
  int GuardGap(const Frame& f, int dir, Plan& plan);
  int SteerToGround(const Frame& f, int dir);
  // Falling into a pit with the air jump unused: up to the nearest ledge.
  int RescueJump(const Frame& f, int dir, Plan& plan);

  static int Sign(float v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
  float Draw(float lo, float hi);
  float Draw(BotSpan span) { return span.lo == span.hi ? span.lo : Draw(span.lo, span.hi); }

  BotOptions options_;
  const BotTuning& tune_;
  uint64_t rng_;
  BotMap map_;
  MoveModel model_;

  struct TargetMemory {
    int id = -1;
    float nextChoice = 0;
    int ignoredId = -1;       // a target left alone for a moment
    float ignoreUntil = 0;
    float blockedSince = 0;   // level with the target but behind a wall since
  } target_;
  struct PickupMemory {
    uint64_t chased = 0;      // object id of the pickup the bot runs for
    float chaseSince = 0;
    std::vector<uint64_t> dropped;  // the ones it gave up on, the latest last
  } pickup_;
  struct NavMemory {
    bool flying = false;      // in the air on a planned move
    NavPlan::Link link;
    float until = 0;          // the move counts as over by then
    float leftGroundAt = -1;  // on a run off: when the feet left the ground
    bool airJumped = false;   // its air jump is pressed
    bool onPlan = false;      // this frame's direction came from the plan
    std::optional<int> lastSurface;
  } nav_;
  struct CastMemory {
    float readySince = -1;    // when the held spell last became ready
    float delay = 0;          // the pause after the cooldown
    float last = 0;
    bool held = false;        // Space is down this frame
  } cast_;
  struct ProgressMemory {
    Vec3 settledAt;           // where the bot was when it last made progress
    float settledSince = 0;
    float closest = 1e9f;     // nearest the bot came to its goal since then
    Vec3 wanderTo;
    float wanderUntil = 0;
  } progress_;
  struct MoveMemory {
    float jumpUntil = 0;      // Up stays held until then
    bool upHeld = false;      // Up was down last frame
    float nextJump = 0;
    bool onGround = false;
    float stuckSince = 0;
    float lastX = 0;
    int lastDir = 0;
    int unstickDir = 0;
    float unstickUntil = 0;
  } move_;
};

// The nick name of the `index`-th bot of a room (from 0): a name that says it is a bot, so that
// nobody in the lobby or the match takes it for a person.
std::string BotNickName(int index);

}  // namespace rumble
