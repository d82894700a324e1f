/*
 * Holds the character's current spell and takes it from being given, through the cast, to the hit.
 * The attack input casts at once on this client, and the view's owner relays the cast, so the
 * other clients run the same CastSpell with isMine false. A hit arrives on the victim's component,
 * not the attacker's, and the attacker is looked up in the roster from the record. Spells cross
 * the network by name, and each client finds them in its own catalogue, so the catalogues have to
 * agree.
 */
#include "player/player_attack.h"

#include <algorithm>
#include <cmath>

#include "fx/audio_manager.h"
#include "net/remote_calls.h"
#include "platform/core/engine.h"
#include "platform/net/net_view.h"
#include "player/player.h"
#include "player/player_input.h"
#include "player/player_move.h"
#include "player/player_ui.h"
#include "player/roster.h"
#include "spells/hit_record.h"
#include "spells/spell_projectile.h"
#include "spells/spell_self.h"

namespace rumble {

Roster* PlayerAttack::roster() { return engine().Kept(roster_); }
SpellManager* PlayerAttack::spells() { return engine().Kept(spells_); }
AudioManager* PlayerAttack::audio() { return engine().Kept(audio_); }

void PlayerAttack::SetComponents(Player& playerClass) {
  player = &playerClass;
  rig = playerClass.rig;
}

void PlayerAttack::Awake() {
  if (NetView* view = GetComponent<NetView>()) {
    calls::CastSpell.Receive(*view, this, &PlayerAttack::CastSpell);
    calls::GiveSpell.Receive(*view, this, &PlayerAttack::GiveSpellByName);
    // Only the attacker's own client reports its hits.
    calls::Hit.Receive(*view, this, &PlayerAttack::Hit, [this](const Bytes& rawData) -> int32_t {
      // The permitted sender has to be read from the record, since this component belongs to the
      // victim. An unreadable record yields 0, which is also what OwnerOf returns for an id that
      // has no roster entry.
      const std::optional<SpellHitData> record = Serializer::Deserialize(rawData);
      return record && player ? player->OwnerOf(record->attackerID) : 0;
    });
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
  // These conditions hold back local input only. A relayed cast goes straight to CastSpell, so a
  // copy follows its owner even if its own stun state or cooldown clock differs a little.
  if (!curSpell || !canAttack || (player && player->quiet) || !curSpell->CanCast()) return;
  CastSpell(true, SpawnPosition());
}

void PlayerAttack::CastSpell(bool isMine, Vec3 spawnPos) {
  if (!curSpell) return;  // a relayed cast that overtook its "GiveSpell" has nothing to cast
  curSpell->OnCast();
  LaunchSpell(isMine, spawnPos);
  if (AudioManager* am = audio(); am && player && player->audioSource && !curSpell->spell->castSfx.empty()) {
    am->Play(*player->audioSource, curSpell->spell->castSfx, true);
  }
  NetView* view = GetComponent<NetView>();
  // Ownership of the view decides the relay, not the isMine argument. A client running a relayed
  // cast does not own the view, so it does not send the cast on again.
  if (view && view->isMine()) {
    calls::CastSpell.Send(*view, CallTarget::Others, false, SpawnPosition());
    if (player) player->onCastSpell.Raise();
  }
  if (player && player->ui) player->ui->SetCooldown();
}

void PlayerAttack::LaunchSpell(bool isMine, Vec3 spawnPos) {
  const SpellRef& spell = curSpell->spell;
  const int32_t casterID = player ? player->networkID() : -1;
  if (spell->castType == SpellCastType::Projectile) {
    GameObject* obj = engine().Instantiate(spell->projectileTemplate, spawnPos);
    SpellProjectile* projectile = obj ? obj->GetComponent<SpellProjectile>() : nullptr;
    if (!projectile) {
      engine().log().Error("The projectile '{}' of {} cannot be made", spell->projectileTemplate, spell->spellName);
      // An object without the projectile component is removed, so it does not linger in the scene.
      // Only the launch is given up: CastSpell still plays the sound, relays the cast and shows
      // the cooldown.
      if (obj) engine().Destroy(obj);
      return;
    }
    // Each client reads its own copy of the caster's facing when the cast arrives.
    const float f = player && player->move ? player->move->facingDirection()
                                           : (gameObject().localScale().x < 0 ? -1.0f : 1.0f);
    // The facing both mirrors the object and gives the velocity its sign. With the fallback, a
    // caster whose x scale is negative has f = -1, so a projectile speed of 8 becomes a velocity
    // of -8.
    obj->SetLocalScale({f, 1, 1});
    projectile->SetTargets(roster());
    projectile->Initiate(SpellProjectileData(casterID, isMine, spell, {spell->projectileSpeed * f, 0}));
    return;
  }
  // The effect stands where its caster stands, so what it leaves (an aura, a
  // burst) shows around the caster; the cast position is not used.
  GameObject& obj = engine().CreateObject("SelfSpell");
  obj.SetPosition(gameObject().position());
  SpellSelf& self = obj.AddComponent<SpellSelf>();
  self.SetTargets(roster());
  self.Initiate(casterID, isMine, spell);
}

void PlayerAttack::GiveSpell(const SpellRef& spell) {
  if (!spell) return;
  // The whole container is replaced, so the cast time of the spell held before goes with it, even
  // when the same spell is given again.
  curSpell.emplace(spell);
  if (player && player->ui) player->ui->SetSpellIcon(*spell);
}

void PlayerAttack::GiveSpell(std::string spellName) { GiveSpellByName(spellName); }

void PlayerAttack::GiveSpellByName(const std::string& spellName) {
  SpellManager* catalogue = spells();
  if (!catalogue) return;
  if (SpellRef spell = catalogue->GetSpell(spellName)) {
    GiveSpell(spell);
    return;
  }
  engine().log().Error("The spell '{}' is not in the catalogue", spellName);
  // An unknown name leaves a held spell alone. Only a character with none gets the first of the
  // catalogue, so that it still has something to cast.
  if (!curSpell && !catalogue->spells.empty()) GiveSpell(catalogue->spells.front());
}

void PlayerAttack::SendRandomSpell() {
  SpellManager* catalogue = spells();
  SpellRef spell = catalogue ? catalogue->GetRandomSpell() : nullptr;
  NetView* view = player ? player->netView : nullptr;
  // The pick is made once and sent to all, this client included, so the spell is taken up through
  // the "GiveSpell" handler everywhere and not set here.
  if (spell && view) calls::GiveSpell.Send(*view, CallTarget::All, spell->spellName);
}

void PlayerAttack::CatchUpSpell(const std::string& spellName, float cooldownLeft) {
  SpellManager* catalogue = spells();
  SpellRef spell = catalogue ? catalogue->GetSpell(spellName) : nullptr;
  if (!spell) {
    engine().log().Error("The spell '{}' is not in the catalogue", spellName);
    return;
  }
  if (!curSpell || curSpell->spell != spell) GiveSpell(spell);
  // The value comes from another client. A NaN would pass through the clamp, so anything not
  // finite counts as no time left, and the inner max keeps the upper bound from falling below the
  // lower one.
  const float left = std::isfinite(cooldownLeft) ? std::clamp(cooldownLeft, 0.0f, std::max(spell->cooldown, 0.0f)) : 0.0f;
  // Places the last cast so that the remaining time comes out right on this client's clock. At
  // time 100, with a cooldown of 5 and 2 left, the cast is set at 97 and the cooldown ends at 102;
  // with 0 left it is set at 95 and has just ended.
  curSpell->lastCastTime = engine().Now() - spell->cooldown + left;
  // The overlay follows the clock from here; one that shows a cast long over empties at once.
  if (player && player->ui) player->ui->SetCooldown();
}

void PlayerAttack::Hit(Bytes rawData) {
  if (!player) return;
  Player& victim = *player;
  if (victim.quiet) return;  // every client skips it alike: its player is away
  const std::optional<SpellHitData> record = Serializer::Deserialize(rawData);
  if (!record || !record->spellName) {
    engine().log().Error("A hit on player {} was not a valid hit record", victim.networkID());
    return;
  }
  Roster* characters = roster();
  NetworkPlayer* attackerEntry = characters ? characters->GetPlayer(record->attackerID) : nullptr;
  if (!attackerEntry) return;  // taken only from the client of an attacker in the roster
  SpellManager* catalogue = spells();
  SpellRef spell = catalogue ? catalogue->GetSpell(*record->spellName) : nullptr;
  if (!spell) {
    engine().log().Error("A hit named the unknown spell '{}'", *record->spellName);
    return;
  }
  // A character that is already dead takes no more hits: two hits landing in
  // one frame would otherwise kill it twice and give two kills for one death.
  if (victim.curState == PlayerState::Dead) return;
  Player* attacker = attackerEntry->player.get();
  // Has to be set before the damage: TakeDamage may call Die, which reads curAttacker to decide
  // who is sent the kill. The attacker can be null here if its entry has no character, and then
  // the hit still lands but heals nobody and earns no kill.
  victim.curAttacker = Ref<Player>(attacker);
  const SpellOnHit& onHit = spell->onHitTarget;
  // The stun comes before the damage, so when the hit also kills, Die clears the stun's colour and
  // switches through RemoveStun.
  if (onHit.doStun) victim.Stun(onHit.stunDuration);
  if (onHit.doHealCaster && attacker) attacker->Heal(onHit.healthToCaster);
  if (onHit.doSpawnObject && !onHit.objectToSpawn.empty()) {
    engine().Instantiate(onHit.objectToSpawn, victim.gameObject().position());
  }
  if (onHit.doDamage || spell->onSelfCast.doDamageNearby) {
    // The two damages do not add up. With a hit damage of 2 and a nearby damage of 1, the victim
    // loses 2; the nearby value counts only when doDamage is off.
    victim.TakeDamage(onHit.doDamage ? onHit.damage : spell->onSelfCast.nearbyDamage);
  }
  if (AudioManager* am = audio(); am && victim.audioSource) {
    am->Play(*victim.audioSource, am->playerHit, false);
  }
}

}  // namespace rumble
