#pragma once
// A character's name over its head, on every client: the member's nick name in the colour of
// its HUD panel, and on the member's own client a marker between the name and the head, so a
// player finds their own character at a glance among four in similar robes.
#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace rumble {

class Player;
class SpriteRenderer;
class WorldLabel;

class NameTag : public Component {
 public:
  Ref<WorldLabel> label;       // the name; on an object that follows the character
  Ref<SpriteRenderer> marker;  // shown only over the local member's character

  void Awake() override;
  void Update() override;

 private:
  Player* player_ = nullptr;
  bool shown_ = false;  // the name and marker reflect the binding
};

}  // namespace rumble
