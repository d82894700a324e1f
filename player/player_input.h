#pragma once
// The owner's keyboard (jump, attack, escape) turned into notifications for
// movement and casting, plus the horizontal value the on-screen buttons write.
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
  Player* player = nullptr;

  void SetComponents(Player& character) { player = &character; }

  void Update() override;
  void FixedUpdate() override;
  void LateUpdate() override;

 private:
  bool ownedAndAlive() const;
};

}  // namespace rumble
