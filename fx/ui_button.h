#pragma once
// Makes a screen button grow a little under the pointer and plays the button sounds.
#include "platform/core/component.h"

namespace rumble {

class UIButton : public Component {
 public:
  void Start() override;
  void OnEnable() override;
  void Update() override;
  void OnPointerEnter(const PointerEvent&) override;
  void OnPointerExit(const PointerEvent&) override;
  void OnPointerDown(const PointerEvent&) override;
  void OnPointerUp(const PointerEvent&) override;

  float targetScale() const { return targetScale_; }

 private:
  float scaleRate_ = 1.05f;
  float defaultScale_ = 0;
  float targetScale_ = 0;
};

}  // namespace rumble
