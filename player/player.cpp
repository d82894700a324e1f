#include "player/player.h"

#include <algorithm>

#include "fx/audio_manager.h"
#include "fx/particle_manager.h"
#include "fx/shake.h"
#include "net/remote_calls.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/render/sprite.h"
#include "player/arena.h"
#include "player/player_attack.h"
#include "player/player_input.h"
#include "player/player_move.h"
#include "player/player_ui.h"
#include "player/roster.h"

namespace rumble {

Arena* Player::arena() { return engine().Kept(arena_); }
Roster* Player::roster() { return engine().Kept(roster_); }
AudioManager* Player::audio() { return engine().Kept(audio_); }
ParticleManager* Player::particles() { return engine().Kept(particles_); }
Shake* Player::shake() { return engine().Kept(shake_); }

void Player::Awake() {
  if (!move) move = GetComponent<PlayerMove>();
  if (!attack) attack = GetComponent<PlayerAttack>();
  if (!input) input = GetComponent<PlayerInput>();
  if (!rig) rig = GetComponent<Rigidbody>();
  if (!anim) anim = GetComponent<Animator>();
  if (!sr) sr = GetComponent<SpriteRenderer>();
  if (!audioSource) audioSource = GetComponent<AudioSource>();
  if (!netView) netView = GetComponent<NetView>();
  if (move) move->SetComponents(*this);
  if (attack) attack->SetComponents(*this);
  if (input) input->SetComponents(*this);
  if (netView) {
    calls::Stun.Receive(*netView, this, &Player::Stun);
    calls::RemoveStun.Receive(*netView, this, &Player::RemoveStun);
    calls::Die.Receive(*netView, this, &Player::Die);
    // A kill comes from the victim's client.
    calls::KillPlayer.Receive(*netView, this, &Player::KillPlayer, [this](const int& victimID) { return OwnerOf(victimID); });
    calls::Spawn.Receive(*netView, this, &Player::Spawn);
    calls::Teleport.Receive(*netView, this, &Player::Teleport);
    calls::CatchUp.Receive(*netView, this, &Player::CatchUp);
  }
}

void Player::OnEnable() {
  Arena* gm = arena();
  if (!gm) return;
  startToken_ = gm->onGameStart.Subscribe([this] { OnGameStart(); });
  winToken_ = gm->onGameWin.Subscribe([this](int winner) { OnGameWin(winner); });
  subscribed_ = true;
}

void Player::OnDisable() {
  if (!subscribed_) return;
  if (Arena* gm = arena()) {
    gm->onGameStart.Unsubscribe(startToken_);
    gm->onGameWin.Unsubscribe(winToken_);
  }
  subscribed_ = false;
}

int Player::networkID() const { return networkPlayer ? networkPlayer->networkID : -1; }

bool Player::isOwner() const { return netView && netView->isMine(); }

int32_t Player::OwnerOf(int id) {
  Roster* pm = roster();
  const NetworkPlayer* entry = pm ? pm->GetPlayer(id) : nullptr;
  return entry ? entry->roomPlayer.actorNumber : 0;
}

void Player::Start() { TryStart(); }

// The start waits for the roster's binding: on a client that receives the
// character, its creation and its "SetPlayerObjectData" may land in different frames.
void Player::TryStart() {
  // Tried from Start and then from Update until networkPlayer is set. started_ lets the setup run
  // once, so the owner does not draw a second starting spell.
  if (started_ || !networkPlayer) return;
  started_ = true;
  if (Roster* pm = roster(); pm && anim) anim->animationSet = pm->GetAnimatorController(networkID());
  if (!isOwner()) {
    // Gravity and forces do not move a kinematic body, so local physics cannot pull a copy away
    // from where its owner has it.
    if (rig) rig->SetBodyType(BodyType::Kinematic);
  } else if (attack) {
    attack->SendRandomSpell();
  }
}

void Player::SetQuiet(bool on) {
  quiet = on;
  if (sr) sr->opacity = on ? kQuietOpacity : 1.0f;
}

void Player::SendCatchUp(RpcTarget target) {
  if (!isOwner() || !netView) return;
  std::string spellName;
  float cooldownLeft = 0;
  if (attack && attack->curSpell && attack->curSpell->spell) {
    const SpellContainer& held = *attack->curSpell;
    spellName = held.spell->spellName;
    cooldownLeft = std::max(0.0f, held.spell->cooldown - (engine().Now() - held.lastCastTime));
  }
  calls::CatchUp.Send(*netView, target, static_cast<int>(curHp), static_cast<int>(curState), spellName, cooldownLeft);
}

void Player::CatchUp(int hp, int state, std::string spellName, float cooldownLeft) {
  if (isOwner()) return;
  if (state < static_cast<int>(PlayerState::Idle) || state > static_cast<int>(PlayerState::Dead)) {
    engine().log().Error("Ignored the state {} of player {}", state, networkID());
    return;
  }
  const auto told = static_cast<PlayerState>(state);
  // Alive again by the owner's word: a spawn went by while this client was away.
  if (curState == PlayerState::Dead && told != PlayerState::Dead) deathCounted_ = extraKillLogged_ = false;
  // The stun's look and switches come and go with the state, as the calls would have left them.
  if (told == PlayerState::Stunned) {
    if (curState != PlayerState::Stunned) {
      curState = PlayerState::Idle;
      Stun(0);
    }
  } else {
    if (curState == PlayerState::Stunned) RemoveStun();
    curState = told;
  }
  if (attack && !spellName.empty()) attack->CatchUpSpell(spellName, cooldownLeft);
  const int shown = std::min(hp, maxHp);
  if (shown != curHp) {
    curHp = shown;
    RefreshHealth();
  }
}

void Player::Update() {
  if (!started_) TryStart();
  // A quiet character is nobody's to move: its owner is away, or (on the owner) the link is.
  if (!started_ || !isOwner() || quiet) return;
  SetState();
  Arena* gm = arena();
  if (gm && gameObject().position().y <= gm->minYKillPos && curState != PlayerState::Dead) Die();
  const float now = engine().Now();
  if (curState == PlayerState::Stunned && now >= stunEndTime) {
    calls::RemoveStun.Send(*netView, CallTarget::All);
  } else if (curState == PlayerState::Dead && now >= respawnTime && gm && !gm->spawnPoints.empty()) {
    Spawn(gm->spawnPoints[static_cast<size_t>(engine().random().Index(static_cast<int>(gm->spawnPoints.size())))]);
  }
}

void Player::SetState() {
  if (curState != PlayerState::Stunned && curState != PlayerState::Dead && rig) {
    const float speed = rig->velocity().Length();
    const bool grounded = move && move->grounded;
    // Running by the same input the movement runs by: the keys, or the on-screen buttons.
    const float running = input ? input->MovementValue() : engine().input().GetAxis("Horizontal");
    if (speed == 0) curState = PlayerState::Idle;
    else if (running != 0 && grounded) curState = PlayerState::Moving;
    else if (!grounded) curState = PlayerState::InAir;
  }
  if (anim) anim->SetInteger("State", static_cast<int>(curState));
}

void Player::TakeDamage(int amount) {
  // With 1 health and 1 damage, 1 - 1 is not above 0: the owner goes through Die, while a copy
  // shows 0 and does not enter Dead by itself.
  if (curHp - amount > 0) {
    curHp -= amount;
  } else if (isOwner()) {
    Die();
  } else {
    curHp -= amount;  // shown until the owner's "Die" arrives
  }
  RefreshHealth();
  ColorFlash(Color::Red(), 0.1f);
}

void Player::Stun(float duration) {
  if (quiet) return;  // nothing lands on a character whose player is away
  // A stun that reaches a dead character (cast at it in the frame it died) is
  // dropped: its respawn waits for the Dead state and would never come.
  if (curState == PlayerState::Dead) return;
  curState = PlayerState::Stunned;
  // A new stun replaces the end time instead of adding to it: 2 seconds from time 10 end at 12,
  // but a 1 second stun landing at 10.5 moves the end to 11.5.
  stunEndTime = engine().Now() + duration;
  curColor = Color::Blue();
  if (sr) sr->color = curColor;
  if (move) move->canMove = false;
  if (attack) attack->canAttack = false;
  // Only sideways motion stops; the vertical speed is kept, so a character stunned in the air goes
  // on rising or falling.
  if (rig) rig->SetVelocity({0, rig->velocity().y});
}

void Player::RemoveStun() {
  if (curState != PlayerState::Dead) curState = PlayerState::Idle;
  curColor = Color::White();
  if (sr) sr->color = curColor;
  if (move) move->canMove = true;
  if (attack) attack->canAttack = true;
}

void Player::Die() {
  if (curState == PlayerState::Dead) return;
  curState = PlayerState::Dead;
  curHp = 0;
  if (ParticleManager* pm = particles()) pm->Create(pm->playerDeath, gameObject().position());
  if (Shake* shaker = shake()) {
    if (GameObject* cam = engine().Find("Main Camera")) shaker->ShakeObject(cam, 0.2f, 0.1f, 5.0f);
  }
  RemoveStun();
  if (isOwner()) {
    if (rig) {
      rig->SetVelocity({0, 0});
      rig->SetBodyType(BodyType::Kinematic);
    }
    gameObject().SetPosition(kDeadParking);
    Arena* gm = arena();
    if (gm) respawnTime = engine().Now() + gm->deadDuration;
    calls::Die.Send(*netView, CallTarget::Others);
    // After the win a death gives no kill: the scores stand as they were at the win.
    const bool won = gm && gm->Won();
    if (Player* attacker = curAttacker.get(); attacker && attacker->netView && !won) {
      calls::KillPlayer.Send(*attacker->netView, CallTarget::All, networkID());
    }
  }
  RefreshHealth();
  if (AudioManager* am = audio(); am && audioSource) am->Play(*audioSource, am->playerDeath, false);
}

void Player::KillPlayer(int victimID) {
  Arena* gm = arena();
  // Sent before its sender heard of the win: the match is over, the scores stand.
  if (gm && gm->Won()) return;
  // Every client hears the victim's "Spawn" and "KillPlayer" from the same sender, in the
  // order sent, so all of them count the same kills.
  Roster* pm = roster();
  Player* victim = pm ? pm->PlayerOf(victimID) : nullptr;
  if (!victim) return;
  if (victim->deathCounted_) {
    if (!victim->extraKillLogged_) {
      engine().log().Info("Player {}'s death was counted already: no kill for player {} until it spawns again",
                          victimID, networkID());
      victim->extraKillLogged_ = true;
    }
    return;
  }
  victim->deathCounted_ = true;
  score += 1;
  Network* net = Network::Of(engine());
  if (gm && net && net->IsMasterClient()) {
    gm->RecordScores();
    gm->CheckWinCondition();
  }
  if (ui) ui->UpdateScore();
}

void Player::Spawn(Vec3 spawnPoint) {
  curAttacker.reset();
  deathCounted_ = extraKillLogged_ = false;
  curState = PlayerState::Idle;
  curHp = maxHp;
  if (ParticleManager* pm = particles()) pm->Create(pm->playerSpawn, gameObject().position(), &gameObject());
  RefreshHealth();
  if (!isOwner()) return;
  if (rig) rig->SetBodyType(BodyType::Dynamic);
  gameObject().SetPosition(spawnPoint);
  calls::Spawn.Send(*netView, CallTarget::Others, spawnPoint);
  Arena* gm = arena();
  if (gm && gm->spellDistribution == SpellDistributionType::RandomOnSpawn && attack) attack->SendRandomSpell();
}

void Player::Heal(int healthToGive) {
  // Capped at maxHp: 4 health plus 2 gives 5 when the maximum is 5.
  curHp = std::min(maxHp, curHp + healthToGive);
  if (ParticleManager* pm = particles()) pm->Create(pm->playerHeal, gameObject().position(), &gameObject());
  RefreshHealth();
}

void Player::Teleport(Vec3 tpPos) {
  // The effect is made first, so it marks the place being left.
  if (ParticleManager* pm = particles()) pm->Create(pm->playerTeleport, gameObject().position());
  gameObject().SetPosition(tpPos);
}

void Player::ColorFlash(Color color, float duration) { engine().StartRoutine(this, Flash(color, duration)); }

Routine Player::Flash(Color color, float duration) {
  if (sr) sr->color = color;
  co_await Wait(duration);
  if (sr) sr->color = curColor;  // read at the end, so a stun that began meanwhile stays blue
}

void Player::RefreshHealth() {
  if (ui) ui->UpdateHealth();
}

void Player::OnGameStart() {
  if (move) move->canMove = true;
  if (attack) attack->canAttack = true;
}

void Player::OnGameWin(int /*winner*/) {
  // Casting ends with the match; movement is left as it was.
  if (attack) attack->canAttack = false;
}

}  // namespace rumble
