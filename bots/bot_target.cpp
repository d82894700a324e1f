// Whom to fight: the nearest living character whose player is here, the hard bot weighing in
// how hurt each one is; the choice holds for a while, unless the target dies, its player's
// link drops, or it is left alone for a moment.
#include "bots/bot.h"

#include "match/player_manager.h"
#include "platform/core/object.h"
#include "player/player.h"

namespace rumble {
namespace {

// Higher than this a character has left the map.
constexpr float kOffTheMapY = 50;

// A quiet character (its player's link dropped; the room keeps its place) takes no hits and
// waits where it stood: worth neither a chase nor a shot until its player is back.
bool Fightable(const Player* p) {
  return p && !p->quiet && p->curState != PlayerState::Dead && p->gameObject().position().y < kOffTheMapY;
}

}  // namespace

Player* Bot::ChooseTarget(const Frame& f) {
  Player* target = nullptr;
  std::vector<NetworkPlayer>& roster = f.players.players;
  if (target_.id >= 0 && static_cast<size_t>(target_.id) < roster.size()) target = roster[static_cast<size_t>(target_.id)].player.get();
  if (Fightable(target) && target != &f.me && f.now < target_.nextChoice) return target;
  target = nullptr;
  float best = 0;
  for (NetworkPlayer& entry : roster) {
    Player* p = entry.player.get();
    if (p == &f.me || !Fightable(p)) continue;
    if (f.now < target_.ignoreUntil && p->networkID() == target_.ignoredId) continue;
    float score = (p->gameObject().position() - f.pos).Length();
    score -= tune_.pullPerMissingHp * static_cast<float>(p->maxHp - p->curHp);
    if (!target || score < best) {
      target = p;
      best = score;
    }
  }
  target_.id = target ? target->networkID() : -1;
  target_.nextChoice = f.now + Draw(tune_.retargetEvery);
  return target;
}

}  // namespace rumble
