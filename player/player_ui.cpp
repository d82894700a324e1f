/*
 * Shows one roster member's health, kills, name and spell cooldown. The roster's
 * onPlayerInitialized event binds the panel to its character and points the character's ui back at
 * it; without a character the updates return and draw nothing. UpdateHealth and UpdateScore redraw
 * when called, while the cooldown is polled each frame from SetCooldown until the overlay is
 * empty.
 */
#include "player/player_ui.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "fx/shake.h"
#include "platform/core/engine.h"
#include "player/player.h"
#include "player/player_attack.h"
#include "player/roster.h"

namespace rumble {

void PlayerUI::Awake() { assert(roster && shake && "a player panel is handed the roster and the shake service"); }

void PlayerUI::OnEnable() {
  token_ = roster->onPlayerInitialized.Subscribe([this](int pid) { OnPlayerInitialized(pid); });
  subscribed_ = true;
}

void PlayerUI::OnDisable() {
  if (!subscribed_) return;
  // The roster may already be gone when the panel is disabled; then there is nothing to
  // unsubscribe from.
  if (Roster* pm = roster.get()) pm->onPlayerInitialized.Unsubscribe(token_);
  subscribed_ = false;
}

void PlayerUI::OnPlayerInitialized(int pid) {
  if (pid != id) return;
  NetworkPlayer* entry = roster->GetPlayer(pid);
  if (!entry) return;
  player = entry->player;
  if (Player* p = player.get()) p->ui = this;
  if (Text* t = scoreText.get()) t->text = std::to_string(0);  // "0" until the first kill
  if (Text* t = nameText.get()) t->text = entry->roomPlayer.nickName;
}

void PlayerUI::UpdateHealth() {
  Player* p = player.get();
  if (!p) return;
  if (hearts.size() < static_cast<size_t>(std::max(p->maxHp, 0))) {
    engine().log().Error("Player's max hp exceeds the amount of UI hearts they have! Add more.");
    return;
  }
  for (size_t i = 0; i < hearts.size(); ++i) {
    // With curHp 2 and three hearts, hearts 0 and 1 show and heart 2 hides.
    if (Image* heart = hearts[i].get()) heart->SetShown(static_cast<int>(i) < p->curHp);
  }
  if (p->curHp < static_cast<int>(hearts.size()) && !hearts.empty() && hearts[0]) {
    shake->ShakeObject(hearts[0]->gameObject().parent(), 0.3f, 5.0f, 150.0f);
  }
}

void PlayerUI::UpdateScore() {
  Player* p = player.get();
  if (Text* t = scoreText.get(); t && p) t->text = std::to_string(p->score);
}

void PlayerUI::SetSpellIcon(const SpellData& spellData) {
  if (Image* icon = spellIcon.get()) icon->sprite = spellData.icon;
}

void PlayerUI::Update() {
  if (!spellCooldownActive) return;
  Player* p = player.get();
  if (!p || !p->attack || !p->attack->curSpell) return;
  // Progress 0.25 gives fill 0.75. Progress of 1 or more clamps to exactly 0, which the test below
  // needs to stop the polling.
  const float fill = std::clamp(1.0f - p->attack->curSpell->GetCooldownProgress(), 0.0f, 1.0f);
  if (Image* overlay = spellCooldown.get()) overlay->SetFillAmount(fill);
  if (fill == 0) spellCooldownActive = false;
}

}  // namespace rumble
