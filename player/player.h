#pragma once
// The character: one roster entry's figure on the map. Its owner (the member's
// client) reads input, moves the body, decides death and respawn and tells the
// others through remote calls on the character's network view; every other
// client's copy follows those calls.
#include <cstdint>
#include <string>

#include "platform/core/component.h"
#include "platform/core/events.h"
#include "platform/core/ref.h"
#include "platform/core/routine.h"
#include "platform/net/net_view.h"

namespace rumble {

class PlayerMove;
class PlayerAttack;
class PlayerInput;
class PlayerUI;
class Rigidbody;
class Animator;
class SpriteRenderer;
class AudioSource;
class Arena;
class Roster;
class AudioManager;
class ParticleManager;
class Shake;
struct NetworkPlayer;

// Also the animation parameter "State".
enum class PlayerState : int32_t { Idle = 0, Moving = 1, InAir = 2, Stunned = 3, Dead = 4 };

class Player : public Component {
 public:
  PlayerState curState = PlayerState::Idle;
  int32_t curHp = 5;
  int32_t maxHp = 5;
  int32_t score = 0;
  Ref<Player> curAttacker;
  PlayerMove* move = nullptr;
  PlayerAttack* attack = nullptr;
  PlayerInput* input = nullptr;
  PlayerUI* ui = nullptr;                  // set by the HUD panel that binds to this character
  NetworkPlayer* networkPlayer = nullptr;  // set by "SetPlayerObjectData"
  Rigidbody* rig = nullptr;
  Animator* anim = nullptr;
  SpriteRenderer* sr = nullptr;
  NetView* netView = nullptr;
  AudioSource* audioSource = nullptr;
  Event<> onCastSpell;
  float respawnTime = 0;
  Color curColor = Color::White();
  float stunEndTime = 0;
  // Its player's link dropped: drawn faded, it takes no hits, keeps its score and waits.
  bool quiet = false;
  static constexpr float kQuietOpacity = 0.35f;

  // Where a dead character waits for its respawn, out of everyone's way.
  static constexpr Vec3 kDeadParking{0, 100, 0};

  // --- remote calls (and local operations) ---------------------------------
  // ("Hit", a spell's hit, is the attack component's: it knows the spells.)
  void Stun(float duration);
  void RemoveStun();
  // A dead character does not die again: its owner sends one "Die" (and one "KillPlayer")
  // for each death.
  void Die();
  // One kill per life: counted only while this client has not yet counted the victim's death
  // since its last spawn, so a repeated "KillPlayer" for one death, or one for a character
  // already counted dead, changes nothing. Ignored once the match is won.
  void KillPlayer(int victimID);
  void Spawn(Vec3 spawnPoint);
  void Teleport(Vec3 tpPos);
  void Heal(int healthToGive);
  // A hit's damage: dies at zero (the owner decides death), else loses health and flashes red.
  void TakeDamage(int amount);
  void ColorFlash(Color color, float duration);
  void SetQuiet(bool on);
  // The owner's word on its character as it is now (health, state, held spell and what is
  // left of its cooldown), for clients that missed calls while a link was down: sent to a
  // member back from a drop, and by the owner itself to everyone once its own link is back.
  void SendCatchUp(RpcTarget target);
  // Handler of "CatchUp"; taken only from the character's owner, and never on the owner.
  void CatchUp(int hp, int state, std::string spellName, float cooldownLeft);

  // The owner's per-frame choice of Idle, Moving or InAir.
  void SetState();
  // The roster index, -1 before the binding.
  int networkID() const;
  bool isOwner() const;
  // The member who controls the character of that roster index; 0 when there is none.
  int32_t OwnerOf(int id);

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;

 private:
  void TryStart();
  void OnGameStart();
  void OnGameWin(int winner);
  void RefreshHealth();
  Routine Flash(Color color, float duration);

  // The scene's managers a character uses, each found once (when enabled, or at first use
  // while there is none yet) and kept.
  Arena* arena();
  Roster* roster();
  AudioManager* audio();
  ParticleManager* particles();
  Shake* shake();
  Ref<Arena> arena_;
  Ref<Roster> roster_;
  Ref<AudioManager> audio_;
  Ref<ParticleManager> particles_;
  Ref<Shake> shake_;

  // This life's death has been given as a kill on this client (cleared by every spawn), and a
  // further "KillPlayer" for it has been logged.
  bool deathCounted_ = false;
  bool extraKillLogged_ = false;

  bool started_ = false;
  EventToken startToken_ = 0, winToken_ = 0;
  bool subscribed_ = false;
};

}  // namespace rumble
