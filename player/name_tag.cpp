#include "player/name_tag.h"

#include "platform/core/object.h"
#include "platform/render/sprite.h"
#include "player/player.h"
#include "player/player_ui.h"
#include "player/roster.h"

namespace rumble {

void NameTag::Awake() {
  player_ = GetComponent<Player>();
  if (WorldLabel* l = label.get()) l->text.clear();
  if (SpriteRenderer* m = marker.get()) m->visible = false;
}

void NameTag::Update() {
  // The character is bound to its member, and then to its panel, by remote calls after it
  // is made: the name shows from the first, its colour from the second.
  if (shown_ || !player_ || !player_->networkPlayer) return;
  const NetworkPlayer& member = *player_->networkPlayer;
  const Color color = player_->ui ? player_->ui->playerColor : Color::White();
  if (WorldLabel* l = label.get()) {
    l->text = member.roomPlayer.nickName;
    l->color = color;
  }
  if (SpriteRenderer* m = marker.get()) {
    m->visible = member.roomPlayer.isLocal;
    m->color = color;
  }
  shown_ = player_->ui != nullptr;
}

}  // namespace rumble
