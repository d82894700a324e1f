#pragma once
// One of the four touch controls of the HUD. Inert until the roster binds the
// local client's character; from then on it feeds that character's input. The scene
// builder hands it the roster, whose bindings it listens to.
#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/events.h"
#include "platform/core/ref.h"

namespace rumble {

class Player;
class Roster;

enum class MobileControl : int32_t { MoveLeft = 0, MoveRight = 1, Jump = 2, Attack = 3 };

class MobileButton : public Component {
 public:
  MobileControl control = MobileControl::Jump;
  Ref<Player> localPlayer;
  bool buttonDown = false;
  Ref<Roster> roster;

  void OnButtonDown();
  void OnButtonUp();
  void OnPlayerInitialized(int id);

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void OnPointerDown(const PointerEvent&) override { OnButtonDown(); }
  void OnPointerUp(const PointerEvent&) override { OnButtonUp(); }

 private:
  EventToken token_ = 0;
  bool subscribed_ = false;
};

}  // namespace rumble
