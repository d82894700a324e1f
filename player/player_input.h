#pragma once
// The owner's keyboard (jump, attack) turned into notifications for movement and casting,
// plus the horizontal value the on-screen buttons write. Escape is the match's (QuitPrompt):
// it asks before quitting.
#include <string>

#include "platform/core/component.h"
#include "platform/core/events.h"
#include "platform/input/input.h"

namespace rumble {

class Player;

class PlayerInput : public Component {
 public:
  std::string movementAxis = "Horizontal";
  Key jump = Key::Up;
  Key attack = Key::Space;
  Event<> onJumpDown;
  Event<> onJumpHold;
  Event<> onJumpUp;
  Event<> onAttackDown;
  bool enableMobileControls = false;
  float mobileMovementAxis = 0;
  // The on-screen jump button is held: the hold goes out once per physics step, as the key's
  // does, so a held jump rises as high at any frame rate whichever control holds it.
  bool mobileJumpHeld = false;
  Player* player = nullptr;

  void SetComponents(Player& character) { player = &character; }
  // The running input, from -1 to 1: the on-screen buttons' value with mobile controls, the
  // engine axis named by movementAxis otherwise. Movement runs by it and the character's
  // state (and animation) says Moving by it.
  float MovementValue() const;

  void Update() override;
  void FixedUpdate() override;
  void LateUpdate() override;

 private:
  bool ownedAndAlive() const;
};

}  // namespace rumble
