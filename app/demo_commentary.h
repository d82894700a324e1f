#pragma once
// The commentator of a bot match: it watches one client's game once a frame and tells what
// it sees, a line at a time: members joining the room, the countdown, hits, kills, falls
// and respawns, the spells held, pickups appearing and taken, the score and the winner.
// It only reads the game.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "match/game_manager.h"
#include "platform/core/ref.h"
#include "platform/core/vec.h"
#include "player/player.h"

namespace rumble {
class Engine;
class GameObject;
class PlayerManager;
}  // namespace rumble

namespace rumble::app {

class DemoCommentator {
 public:
  using Say = std::function<void(const std::string&)>;

  explicit DemoCommentator(Say say) : say_(std::move(say)) {}

  // Looks at `engine` (with it as the current engine) and says what changed since the last
  // look. `names` are the nick names by roster index, as the match knows them.
  void Watch(Engine& engine, const std::vector<std::string>& names);

 private:
  // What the commentator last saw of a character.
  struct Seen {
    bool known = false;
    PlayerState state = PlayerState::Idle;
    int hp = 0;
    int score = 0;
    std::string spell;
  };
  struct SeenPickup {
    Ref<GameObject> object;
    Vec3 at;
    std::string name;
  };

  void WatchRoom(Engine& engine);
  void WatchPickups(Engine& engine, const PlayerManager& pm);

  Say say_;
  std::vector<Seen> seen_;
  std::vector<SeenPickup> pickups_;
  std::vector<int32_t> members_;
  GameState lastState_ = GameState::Initiation;
  bool inGame_ = false;
};

}  // namespace rumble::app
