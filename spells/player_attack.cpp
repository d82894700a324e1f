/*
 * Holds a character's current spell and carries out its casts, both for local input and for calls
 * relayed from other clients. An attack press goes through OnAttackInput, which checks that a cast
 * is allowed, to CastSpell, which the owner's copy then relays to the others. Spells arrive by
 * name or by reference, and both ways end in GiveSpell(const SpellRef&), which replaces curSpell
 * and the icon.
 */
#include "spells/player_attack.h"

#include "fx/audio_manager.h"
#include "platform/core/engine.h"
#include "platform/net/net_view.h"
#include "player/player.h"
#include "player/player_input.h"
#include "player/player_ui.h"

namespace rumble {

void PlayerAttack::SetComponents(Player& playerClass) {
  player = &playerClass;
  rig = playerClass.rig;
}

void PlayerAttack::Awake() {
  if (NetView* view = GetComponent<NetView>()) {
    view->RegisterRpc("CastSpell", this, &PlayerAttack::CastSpell);
    view->RegisterRpc("GiveSpell", this, &PlayerAttack::GiveSpellByName);
  }
}

void PlayerAttack::OnEnable() {
  if (PlayerInput* in = GetComponent<PlayerInput>()) {
    attackToken_ = in->onAttackDown.Subscribe([this] { OnAttackInput(); });
    subscribed_ = true;
  }
}

void PlayerAttack::OnDisable() {
  if (!subscribed_) return;
  if (PlayerInput* in = GetComponent<PlayerInput>()) in->onAttackDown.Unsubscribe(attackToken_);
  subscribed_ = false;
}

Vec3 PlayerAttack::SpawnPosition() const {
  if (GameObject* point = spellSpawnPos.get()) return point->position();
  return gameObject().position();
}

void PlayerAttack::OnAttackInput() {
  // Only local input is held to canAttack and CanCast. CastSpell does not test them, so a relayed
  // cast runs even if this copy's cooldown disagrees.
  if (!curSpell || !canAttack || !curSpell->CanCast()) return;
  CastSpell(true, SpawnPosition());
}

void PlayerAttack::CastSpell(bool isMine, Vec3 spawnPos) {
  if (!curSpell) return;  // a relayed cast that overtook its "GiveSpell" has nothing to cast
  curSpell->OnCast();
  LaunchSpell(isMine, spawnPos);
  if (AudioManager* am = engine().Instance<AudioManager>(); am && player && player->audioSource && !curSpell->spell->castSfx.empty()) {
    am->Play(*player->audioSource, curSpell->spell->castSfx, true);
  }
  NetView* view = GetComponent<NetView>();
  // Ownership of the view decides, not the isMine argument. The receiving copies do not own the
  // view, so they do not relay the cast again.
  if (view && view->isMine()) {
    view->RPC("CastSpell", CallTarget::Others, false, SpawnPosition());
    if (player) player->onCastSpell.Raise();
  }
  if (player && player->ui) player->ui->SetCooldown();
}

void PlayerAttack::LaunchSpell(bool /*isMine*/, Vec3 /*spawnPos*/) {}

void PlayerAttack::GiveSpell(const SpellRef& spell) {
  if (!spell) return;
  // Builds the held spell anew, even when the same spell is given again, so state kept in the old
  // one is dropped.
  curSpell.emplace(spell);
  if (player && player->ui) player->ui->SetSpellIcon(*spell);
}

void PlayerAttack::GiveSpell(std::string spellName) { GiveSpellByName(spellName); }

void PlayerAttack::GiveSpellByName(const std::string& spellName) {
  SpellManager* catalogue = engine().Instance<SpellManager>();
  if (!catalogue) return;
  if (SpellRef spell = catalogue->GetSpell(spellName)) {
    GiveSpell(spell);
    return;
  }
  engine().log().Error("The spell '{}' is not in the catalogue", spellName);
  // An unknown name leaves a spell already held in place; only a character with none falls back to
  // the first catalogue entry.
  if (!curSpell && !catalogue->spells.empty()) GiveSpell(catalogue->spells.front());
}

}  // namespace rumble
