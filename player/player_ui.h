#pragma once
// One HUD panel: hearts, kill count, held spell and its cooldown for one roster index. The scene
// builder hands it the roster, whose bindings it listens to, and the shake service.
#include <cstdint>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/events.h"
#include "platform/core/ref.h"
#include "platform/ui/widgets.h"
#include "spells/spell_data.h"

namespace rumble {

class Player;
class Roster;
class Shake;

class PlayerUI : public Component {
 public:
  std::vector<Ref<Image>> hearts;  // heart i stands for the (i+1)-th health point
  Ref<Text> scoreText;
  Ref<Text> nameText;              // the member's nick name, from the binding on (optional)
  Ref<Image> spellIcon;
  Ref<Image> spellCooldown;        // fill 1 full .. 0 empty
  Color playerColor = Color::White();
  int32_t id = 0;                  // the roster index this panel shows
  Ref<Player> player;
  bool spellCooldownActive = false;
  Ref<Roster> roster;
  Ref<Shake> shake;  // the hearts shake when health is lost

  void UpdateHealth();
  void UpdateScore();
  void SetSpellIcon(const SpellData& spellData);
  void SetCooldown() { spellCooldownActive = true; }
  void OnPlayerInitialized(int pid);

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  EventToken token_ = 0;
  bool subscribed_ = false;
};

}  // namespace rumble
