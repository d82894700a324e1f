/*
 * Raises the owner's jump and attack presses once a frame and a held jump once a physics step,
 * while the character is not dead; other clients' copies raise nothing.
 */
#include "player/player_input.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "player/player.h"

namespace rumble {

bool PlayerInput::ownedAndAlive() const {
  return player && player->isOwner() && player->curState != PlayerState::Dead;
}

void PlayerInput::Update() {
  if (!player || !player->isOwner()) return;
  Input& keys = engine().input();
  if (player->curState != PlayerState::Dead) {
    if (keys.GetKeyDown(jump)) onJumpDown.Raise();
    if (keys.GetKeyUp(jump)) onJumpUp.Raise();
    if (keys.GetKeyDown(attack)) onAttackDown.Raise();
  }
}

float PlayerInput::MovementValue() const {
  const float value = enableMobileControls ? mobileMovementAxis : engine().input().GetAxis(movementAxis);
  return std::clamp(value, -1.0f, 1.0f);
}

void PlayerInput::FixedUpdate() {
  if (ownedAndAlive() && (engine().input().GetKey(jump) || mobileJumpHeld)) onJumpHold.Raise();
}

void PlayerInput::LateUpdate() {
  // Cleared after the frame's updates have read it, so a button has to write its value again each
  // frame or the run stops.
  if (enableMobileControls) mobileMovementAxis = 0;
}

}  // namespace rumble
