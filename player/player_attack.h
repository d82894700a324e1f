#pragma once
// The attack component of a character: holds the current spell, turns the
// local player's attack input into a cast, and carries out each cast on every
// client. The owner relays its casts with "CastSpell"; "GiveSpell" hands a spell over;
// "Hit" is a spell landing on this character.
#include <optional>
#include <string>

#include "platform/core/component.h"
#include "platform/core/events.h"
#include "platform/core/ref.h"
#include "platform/net/net_view.h"
#include "spells/spell_manager.h"

namespace rumble {

class AudioManager;
class Player;
class Rigidbody;
class Roster;

class PlayerAttack : public Component {
 public:
  std::optional<SpellContainer> curSpell;  // none until the first spell is given
  bool canAttack = false;
  Ref<GameObject> spellSpawnPos;           // where spells appear; the character itself when unset
  Player* player = nullptr;                // the owning character (same object)
  Rigidbody* rig = nullptr;

  // Called by the character when it is created.
  void SetComponents(Player& playerClass);

  // Casts when the held spell is ready and casting is switched on.
  void OnAttackInput();
  // One cast; also the handler of "CastSpell" (always with isMine false). Checks
  // neither canAttack nor the cooldown.
  void CastSpell(bool isMine, Vec3 spawnPos);
  // Makes `spell` the held spell with a fresh cooldown clock.
  void GiveSpell(const SpellRef& spell);
  // Handler of "GiveSpell": looks the name up in the catalogue. An unknown name
  // keeps the held spell (or, with none held yet, the catalogue's first).
  void GiveSpell(std::string spellName);

  // Handler of "Hit": a hit record from the caster's client. Ignored when the bytes are not a
  // hit record, the call did not come from the client that controls the attacker or the
  // spell is unknown; otherwise the spell's on-hit effects land on this character.
  void Hit(Bytes rawData);
  // The owner's draw from the catalogue, sent to every client as "GiveSpell".
  void SendRandomSpell();
  // A copy catching up with its owner: holds `spellName` (given anew only when it differs,
  // which shows its icon) with `cooldownLeft` seconds of cooldown to run, shown on the panel.
  void CatchUpSpell(const std::string& spellName, float cooldownLeft);

  // The world position where the next spell appears.
  Vec3 SpawnPosition() const;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 protected:
  // Creates what the held spell sends into the world: its projectile, or its
  // effect around the caster. Runs on every client for every cast.
  virtual void LaunchSpell(bool isMine, Vec3 spawnPos);

 private:
  void GiveSpellByName(const std::string& spellName);
  // The scene's managers a cast uses, each found once and kept (the roster is handed on to
  // the spells as their targets).
  Roster* roster();
  SpellManager* spells();
  AudioManager* audio();
  Ref<Roster> roster_;
  Ref<SpellManager> spells_;
  Ref<AudioManager> audio_;
  EventToken attackToken_ = 0;
  bool subscribed_ = false;
};

}  // namespace rumble
