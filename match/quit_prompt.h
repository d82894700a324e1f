#pragma once
// Escape during a match asks before it quits the game: a second Escape within a few seconds
// quits, any other key or the time running out withdraws the question. It reads the keys of
// its own engine, whether or not the player's character is alive, or there at all.
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/ui/widgets.h"

namespace rumble {

class QuitPrompt : public Component {
 public:
  static constexpr char kAsk[] = "Press Escape again to quit the game";
  float confirmSeconds = 3;  // how long the question stands
  Ref<Text> prompt;          // shows the question while it stands (optional)

  // True while the question stands.
  bool asking() const { return askedAt_ >= 0; }

  void Start() override;
  void Update() override;

 private:
  void Show(bool shown);
  float askedAt_ = -1;  // engine time of the first Escape; -1 when nothing is asked
};

}  // namespace rumble
