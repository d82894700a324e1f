/*
 * Turns touches on one on-screen control into input for the local member's character. The roster's
 * binding event supplies that character, and until then a touch changes only buttonDown. Jump and
 * attack are raised once at the press, while movement is written to the input's axis on every
 * update for as long as the button stays down.
 */
#include "player/mobile_button.h"

#include <cassert>

#include "platform/core/engine.h"
#include "player/player.h"
#include "player/player_input.h"
#include "player/roster.h"

namespace rumble {

void MobileButton::Awake() { assert(roster && "an on-screen button is handed the roster"); }

void MobileButton::OnEnable() {
  token_ = roster->onPlayerInitialized.Subscribe([this](int id) { OnPlayerInitialized(id); });
  subscribed_ = true;
}

void MobileButton::OnDisable() {
  if (buttonDown) OnButtonUp();  // a button that goes away lets go of what it held
  if (!subscribed_) return;
  if (Roster* pm = roster.get()) pm->onPlayerInitialized.Unsubscribe(token_);
  subscribed_ = false;
}

void MobileButton::OnPlayerInitialized(int id) {
  NetworkPlayer* entry = roster->GetPlayer(id);
  // Bindings of other members arrive here too and are passed over, so the button keeps the local
  // character whatever the order of binding.
  if (entry && entry->roomPlayer.isLocal) localPlayer = entry->player;
}

void MobileButton::OnButtonDown() {
  buttonDown = true;
  Player* p = localPlayer.get();
  if (!p || !p->input) return;
  if (control == MobileControl::Jump) {
    p->input->mobileJumpHeld = true;
    p->input->onJumpDown.Raise();
  } else if (control == MobileControl::Attack) {
    p->input->onAttackDown.Raise();
  }
}

void MobileButton::OnButtonUp() {
  buttonDown = false;
  Player* p = localPlayer.get();
  // Jump is the one control with a held flag to clear and a release event to raise.
  if (p && p->input && control == MobileControl::Jump) {
    p->input->mobileJumpHeld = false;
    p->input->onJumpUp.Raise();
  }
}

void MobileButton::Update() {
  Player* p = localPlayer.get();
  if (!buttonDown || !p || !p->input) return;
  switch (control) {
    case MobileControl::MoveRight: p->input->mobileMovementAxis = 1; break;
    case MobileControl::MoveLeft: p->input->mobileMovementAxis = -1; break;
    case MobileControl::Jump: break;  // held through the input's physics step (mobileJumpHeld)
    case MobileControl::Attack: break;
  }
}

}  // namespace rumble
