/*
 * Eases a button's scale toward a target that the pointer events switch between the resting size
 * and 1.05 times it; Update does the moving.
 */
#include "fx/ui_button.h"

#include "fx/audio_manager.h"
#include "platform/core/engine.h"

namespace rumble {
namespace {
void PlayButtonSound(bool click) {
  if (AudioManager* am = AudioManager::inst()) am->Play(click ? am->buttonClick : am->buttonHover);
}
}  // namespace

void UIButton::Start() { defaultScale_ = targetScale_ = gameObject().localScale().x; }

void UIButton::OnEnable() {
  // Enabling again drops a hover target left over from before; 0 means Start has not yet read the
  // resting size.
  if (defaultScale_ != 0) targetScale_ = defaultScale_;
}

void UIButton::Update() {
  const Vec3 s = gameObject().localScale();
  // Comparing x is enough to stop, as Start reads x alone and the target is uniform.
  if (s.x == targetScale_) return;
  const Vec3 target(targetScale_, targetScale_, targetScale_);
  gameObject().SetLocalScale(MoveTowards(s, target, 2.0f * engine().DeltaTime()));
}

void UIButton::OnPointerEnter(const PointerEvent&) {
  targetScale_ = scaleRate_ * defaultScale_;
  PlayButtonSound(false);
}

void UIButton::OnPointerExit(const PointerEvent&) { targetScale_ = defaultScale_; }

void UIButton::OnPointerDown(const PointerEvent&) {
  targetScale_ = defaultScale_;
  PlayButtonSound(true);
}

void UIButton::OnPointerUp(const PointerEvent&) {
  targetScale_ = scaleRate_ * defaultScale_;
  PlayButtonSound(false);
}

}  // namespace rumble
