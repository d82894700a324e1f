#pragma once
// The HUD gives way to the play: a widget (a player panel, the header, the Leave button)
// fades while a character or its name is behind it, so a character that jumps high into a
// top corner stays in sight, and comes back once nobody is behind it. It sits on the camera,
// whose view it projects the characters through, and reads the roster it is handed for the
// characters.
#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/ui/widgets.h"

namespace rumble {

class Roster;

struct FadeRule {
  float behindOpacity = 0.3f;  // while something is behind the widget
  float seconds = 0.15f;       // a whole fade, either way
};

// The opacity one frame of `dt` seconds later: toward the rule's faded value while
// `behind`, toward 1 otherwise, at a steady rate and never past either end.
float StepOpacity(float opacity, bool behind, float dt, const FadeRule& rule);

// Whether any of `boxes` overlaps `widget` (all logical pixels; touching is not overlapping).
bool AnyBehind(const ScreenRect& widget, const std::vector<ScreenRect>& boxes);

class HudFade : public Component {
 public:
  std::vector<Ref<Widget>> widgets;  // each fades on its own
  FadeRule rule;
  Ref<Roster> roster;  // whose characters may stand behind the widgets

  void Awake() override;
  // After the camera has followed the characters for the frame.
  void LateUpdate() override;

  // Where each character and its name show on the screen now.
  std::vector<ScreenRect> CharacterBoxes() const;
};

}  // namespace rumble
