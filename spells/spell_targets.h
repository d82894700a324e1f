#pragma once
// The characters that spells and pickups act on, named by roster index. The match's roster is
// the one set of targets of a scene; a spell knows no more of a character than this.
#include <vector>

#include "platform/core/component.h"
#include "spells/spell_manager.h"

namespace rumble {

class GameObject;
class NetView;
class Player;  // the character component, only handed on: spells never look inside it

class SpellTargets : public Component {
 public:
  // The roster index of the character that is `object`, or -1.
  virtual int IdOf(const GameObject* object) const = 0;
  // The character's object, or null when the index has none (not bound yet, or gone).
  virtual GameObject* CharacterOf(int id) const = 0;
  // The character's network view, where remote calls to it go; null as CharacterOf.
  virtual NetView* ViewOf(int id) const = 0;
  // The character component, or null as CharacterOf.
  virtual Player* PlayerOf(int id) const = 0;
  // Every roster index, in roster order.
  virtual std::vector<int> Ids() const = 0;
  // Whether a spell may pick the character as a target: it is there, alive, and its player's
  // link is up (a dead one waits far off the map, a faded one takes nothing until it is back).
  virtual bool Targetable(int id) const = 0;
  // Restores health on this client (every client runs the same call).
  virtual void Heal(int id, int amount) = 0;
  // The spell the character holds, or null.
  virtual SpellRef HeldSpell(int id) const = 0;
  // Hands the character a spell; false when it cannot hold one.
  virtual bool GiveSpell(int id, const SpellRef& spell) = 0;
};

}  // namespace rumble
