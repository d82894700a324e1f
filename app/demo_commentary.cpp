/*
 * Turns a running match into lines of text by comparing the engine's present state with a snapshot
 * kept from the previous call. Each call to Watch looks at the room first, then the match state,
 * the players and the pickups, and hands its lines to say_. Changes that come and go between two
 * calls are not seen, so it has to be called often, and the order of the checks sets the order of
 * the lines.
 */
#include "demo_commentary.h"

#include <algorithm>

#include <fmt/format.h>

#include "match/player_manager.h"
#include "platform/core/engine.h"
#include "platform/net/network.h"
#include "player/player_attack.h"
#include "spells/pickup.h"

namespace rumble::app {
namespace {

const char* PickupName(const Pickup& p) {
  if (p.type == PickupType::Health) return "health";
  return p.randomSpell ? "random spell" : "spell";
}

// An id outside the list, such as -1, gives "?".
std::string NameOf(const std::vector<std::string>& names, int id) {
  return id >= 0 && static_cast<size_t>(id) < names.size() ? names[static_cast<size_t>(id)] : "?";
}

std::string ScoreLine(const PlayerManager& pm) {
  std::string line = "score:";
  for (const NetworkPlayer& entry : pm.players) {
    const Player* p = entry.player.get();
    line += fmt::format(" {} {}", entry.roomPlayer.nickName, p ? p->score : 0);
  }
  return line;
}

}  // namespace

// Actor numbers are not removed from the list here, so each one is announced once, even if that
// member leaves.
void DemoCommentator::WatchRoom(Engine& engine) {
  Network* net = Network::Of(engine);
  if (!net || !net->InRoom()) return;
  for (const RoomMember& m : net->Room().members) {
    if (std::find(members_.begin(), members_.end(), m.actorNumber) != members_.end()) continue;
    members_.push_back(m.actorNumber);
    say_(fmt::format("{} joined room {}", m.nickName, net->Room().name));
  }
}

void DemoCommentator::Watch(Engine& e, const std::vector<std::string>& names) {
  WatchRoom(e);
  GameManager* gm = e.Instance<GameManager>();
  PlayerManager* pm = e.Instance<PlayerManager>();
  const bool game = e.sceneName() == "Game" && gm && pm;
  if (!game) {
    inGame_ = false;
    return;
  }
  // On entering a match the old snapshots are dropped; otherwise the last match's health, scores
  // and pickups would be compared with the new ones.
  if (!inGame_) {
    inGame_ = true;
    lastState_ = GameState::Initiation;
    seen_.clear();
    pickups_.clear();
  }
  // The winner is held back until the players have been looked at, so the last kill and the final
  // score are told first.
  bool announceWinner = false;
  if (gm->gameState != lastState_) {
    lastState_ = gm->gameState;
    if (lastState_ == GameState::PreGame) say_("everyone is in: 3, 2, 1 ...");
    if (lastState_ == GameState::Playing) say_("fight!");
    if (lastState_ == GameState::EndGame) announceWinner = true;
  }
  seen_.resize(pm->players.size());
  bool scored = false;
  for (size_t i = 0; i < pm->players.size(); ++i) {
    const Player* p = pm->players[i].player.get();
    if (!p) continue;
    Seen& s = seen_[i];
    const std::string& name = pm->players[i].roomPlayer.nickName;
    const std::string spell = p->attack && p->attack->curSpell ? p->attack->curSpell->spell->spellName : "";
    // A first sighting takes the present health and score as its baseline, so they are not
    // reported as changes. The spell is left empty so that the entry line below can fire.
    if (!s.known) {
      s = {true, p->curState, p->curHp, p->score, ""};
    }
    const Player* attacker = p->curAttacker.get();
    // A blow that kills is left out here and told only as a kill. Lost health without a known
    // attacker gives no line.
    if (p->curHp < s.hp && p->curState != PlayerState::Dead && attacker) {
      say_(fmt::format("{} hits {} with {} ({} hp left)", attacker->networkPlayer ? attacker->networkPlayer->roomPlayer.nickName : "?",
                       name, seen_[static_cast<size_t>(std::max(0, attacker->networkID()))].spell, p->curHp));
    }
    // Only the change from alive to dead counts, so a character lying dead over many calls is told
    // once. A death with no attacker is taken as a fall.
    if (s.state != PlayerState::Dead && p->curState == PlayerState::Dead) {
      if (attacker) say_(fmt::format("{} kills {}", NameOf(names, attacker->networkID()), name));
      else say_(fmt::format("{} fell off the map", name));
    }
    if (s.state == PlayerState::Dead && p->curState != PlayerState::Dead) {
      say_(fmt::format("{} respawns", name));
    }
    if (s.spell.empty() && !spell.empty()) {
      const Vec3 at = p->gameObject().position();
      say_(fmt::format("{} enters at ({:.1f}, {:.1f}) holding {}", name, at.x, at.y, spell));
    } else if (spell != s.spell && !s.spell.empty() && gm->gameState == GameState::Playing) {
      say_(fmt::format("{} now holds {}", name, spell));
    }
    if (p->score != s.score) scored = true;
    // The snapshot is replaced only after all the comparisons; done earlier, it would hide every
    // change.
    s = {true, p->curState, p->curHp, p->score, spell};
  }
  // One score line covers the call, even when two players scored in it.
  if (scored || announceWinner) say_(ScoreLine(*pm));
  if (announceWinner) say_(fmt::format("{} wins", NameOf(names, gm->GetWinningPlayerID())));
  WatchPickups(e, *pm);
}

// Pickups: appearing, and taken by the character standing nearest.
void DemoCommentator::WatchPickups(Engine& e, const PlayerManager& pm) {
  for (GameObject* obj : e.FindAllWithTag("Pickup")) {
    if (std::any_of(pickups_.begin(), pickups_.end(), [obj](const SeenPickup& p) { return p.object.get() == obj; })) continue;
    const Pickup* pickup = obj->GetComponent<Pickup>();
    if (!pickup) continue;
    // The position is stored now because the object may be gone when the pickup is taken.
    pickups_.push_back({obj->ref(), obj->position(), PickupName(*pickup)});
    say_(fmt::format("a {} pickup appears at ({:.1f}, {:.1f})", pickups_.back().name, obj->position().x, obj->position().y));
  }
  // The iterator advances only past pickups that are still there; erase already returns the next
  // one.
  for (auto it = pickups_.begin(); it != pickups_.end();) {
    GameObject* obj = it->object.get();
    if (obj && !obj->destroyRequested()) {
      ++it;
      continue;
    }
    std::string taker = "someone";
    // The taker is inferred, not known: with characters 0.5 and 3 units from the pickup's spot,
    // the first is named. A tie goes to the earlier player, and "someone" stays if no player has a
    // character.
    float best = 1e9f;
    for (const NetworkPlayer& entry : pm.players) {
      const Player* p = entry.player.get();
      if (!p) continue;
      const float d = (p->gameObject().position() - it->at).Length();
      if (d < best) {
        best = d;
        taker = entry.roomPlayer.nickName;
      }
    }
    say_(fmt::format("{} takes the {} pickup", taker, it->name));
    it = pickups_.erase(it);
  }
}

}  // namespace rumble::app
