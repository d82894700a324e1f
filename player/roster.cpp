/*
 * Finds roster entries by index, by character object or by the local flag, and answers what spells
 * ask about a member. The lookups walk players in order and give null, -1, false or an empty value
 * when nothing matches. CharacterAt returns null both for an unknown id and for an entry whose
 * character is not bound or is destroyed, so the methods built on it treat these cases alike.
 */
#include "player/roster.h"

#include "player/player.h"
#include "player/player_attack.h"

namespace rumble {

NetworkPlayer* Roster::GetPlayer(int id) {
  // The result points into players, so it must not be kept across a change that makes the vector
  // grow.
  for (NetworkPlayer& p : players) if (p.networkID == id) return &p;
  return nullptr;
}

NetworkPlayer* Roster::GetPlayer(const GameObject* object) {
  if (!object) return nullptr;
  for (NetworkPlayer& p : players) {
    if (Player* c = p.player.get(); c && &c->gameObject() == object) return &p;
  }
  return nullptr;
}

std::vector<NetworkPlayer> Roster::GetOtherPlayers(int excludingID) const {
  std::vector<NetworkPlayer> out;
  for (const NetworkPlayer& p : players) if (p.networkID != excludingID) out.push_back(p);
  return out;
}

std::string Roster::GetAnimatorController(int playerID) const {
  if (playerAnimators.empty() || playerID < 0) return {};
  // With 3 sets, index 4 uses set 1; the empty test above keeps the modulo from dividing by zero.
  return playerAnimators[static_cast<size_t>(playerID) % playerAnimators.size()];
}

NetworkPlayer* Roster::LocalPlayer() {
  for (NetworkPlayer& p : players) if (p.roomPlayer.isLocal) return &p;
  return nullptr;
}

Player* Roster::CharacterAt(int id) const {
  for (const NetworkPlayer& p : players) if (p.networkID == id) return p.player.get();
  return nullptr;
}

int Roster::IdOf(const GameObject* object) const {
  // The cast only lets this const method share the search, which changes nothing.
  const NetworkPlayer* entry = const_cast<Roster*>(this)->GetPlayer(object);
  return entry ? entry->networkID : -1;
}

GameObject* Roster::CharacterOf(int id) const {
  Player* c = CharacterAt(id);
  return c ? &c->gameObject() : nullptr;
}

NetView* Roster::ViewOf(int id) const {
  Player* c = CharacterAt(id);
  return c ? c->netView : nullptr;
}

Player* Roster::PlayerOf(int id) const { return CharacterAt(id); }

std::vector<int> Roster::Ids() const {
  std::vector<int> ids;
  ids.reserve(players.size());
  // Members without a character and dead ones are included; Targetable tells them apart.
  for (const NetworkPlayer& p : players) ids.push_back(p.networkID);
  return ids;
}

bool Roster::Targetable(int id) const {
  const Player* c = CharacterAt(id);
  return c && c->curState != PlayerState::Dead && !c->quiet;
}

void Roster::Heal(int id, int amount) {
  if (Player* c = CharacterAt(id)) c->Heal(amount);
}

SpellRef Roster::HeldSpell(int id) const {
  Player* c = CharacterAt(id);
  return c && c->attack && c->attack->curSpell ? c->attack->curSpell->spell : nullptr;
}

bool Roster::GiveSpell(int id, const SpellRef& spell) {
  Player* c = CharacterAt(id);
  if (!c || !c->attack) return false;
  c->attack->GiveSpell(spell);
  return true;
}

}  // namespace rumble
