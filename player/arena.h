#pragma once
// The match as its characters see it: when play starts and ends, where a character comes back,
// how low it may fall and how long it stays down. The match controller is the one arena of a
// scene; characters read it, and it knows them through the roster.
#include <cstdint>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/events.h"
#include "platform/core/vec.h"

namespace rumble {

enum class SpellDistributionType : int32_t { RandomOnStart = 0, RandomOnSpawn = 1 };

class Arena : public Component {
 public:
  SpellDistributionType spellDistribution = SpellDistributionType::RandomOnStart;
  float deadDuration = 2;
  float minYKillPos = -1000;  // set from the map once it is built
  std::vector<Vec3> spawnPoints;
  Event<> onGameStart;
  Event<int> onGameWin;

  // Host only: ends the match when its mode's condition holds (asked after every kill).
  virtual void CheckWinCondition() = 0;
  // Whether the match has been won: from then on no kill counts, so the scores shown at the
  // end are those of the moment of the win.
  virtual bool Won() const = 0;
  // Host only, after every kill: the scores are kept with the room, so a member back from a
  // drop, or the next host, has them too.
  virtual void RecordScores() {}
};

}  // namespace rumble
