#pragma once
// A computer player. It is an InputSource: it presses the same keys a person
// would (Left, Right, Up to jump, Space to cast) and never writes game state. To
// decide, it reads its own engine's game: the characters, the map's tiles, the
// pickups and its held spell's cooldown.
//
// It picks a target, runs and jumps across the platforms toward a line of fire
// (same height, nothing in between, in range), faces the target and casts when
// the spell is ready; self-cast spells go off when they pay (a heal when hurt, a
// burst when someone is close, a teleport when the target is far). It does not
// walk off an edge with nothing below, and it takes pickups on its way. The easy
// setting reacts slower, aims looser, waits after its cooldown and ignores
// pickups that are not close.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/vec.h"
#include "platform/input/input.h"

namespace rumble {
class Engine;
class Player;
}  // namespace rumble

namespace rumble::app {

enum class BotLevel { Easy, Hard };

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
  int targetID() const { return targetID_; }
  BotLevel level() const { return options_.level; }

 private:
  struct Tile { float x, y; };
  struct Plan {
    int dir = 0;        // -1, 0, +1
    bool jump = false;
    bool cast = false;
  };

  Plan Decide(Engine& engine, Player& me);
  void LoadTiles(Engine& engine);
  bool SolidAt(float x, float y) const;
  // The top of the highest tile under x between y and y - depth, if any.
  std::optional<float> GroundBelow(float x, float y, float depth) const;
  bool SafeToStep(float x, float y, float killY) const;
  bool LineClear(Vec3 from, Vec3 to) const;
  float Draw(float lo, float hi);

  BotOptions options_;
  uint64_t rng_;
  std::vector<Tile> tiles_;
  const void* tilesOf_ = nullptr;  // the map builder the tiles were read from
  size_t tileCount_ = 0;
  int targetID_ = -1;
  float nextRetarget_ = 0;
  float readySince_ = -1;   // when the held spell last became ready
  float castDelay_ = 0;     // the easy bot's pause after the cooldown
  float lastCast_ = 0;
  float jumpUntil_ = 0;     // Up stays held until then
  float nextJump_ = 0;
  bool attackHeld_ = false;
  bool onGround_ = false;   // standing on a tile, by the map
  float stuckSince_ = 0;
  float lastX_ = 0;
  int lastDir_ = 0;
  int unstickDir_ = 0;
  Vec3 settledAt_;          // where the bot was when it last made progress
  float settledSince_ = 0;
  float closest_ = 1e9f;    // nearest the bot came to its goal since then
  Vec3 wanderTo_;
  float wanderUntil_ = 0;
  float blockedSince_ = 0;  // level with the target but behind a wall since
  int ignoredID_ = -1;      // a target left alone for a moment
  float ignoreUntil_ = 0;
  uint64_t chasedPickup_ = 0;   // object id of the pickup the bot runs for
  float chaseSince_ = 0;
  uint64_t droppedPickup_ = 0;  // one it gave up on
  float unstickUntil_ = 0;
};

}  // namespace rumble::app
