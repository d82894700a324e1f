#pragma once
// Practice's offer after a match: the lobby it comes back to says "Enter: another match" and
// "Escape: quit", and the keys do that while the lobby shows. A player by touch has no keys: the
// line names the lobby's own Start Game and Leave instead. Once the player has left the room the
// offer is gone with the lobby, and the menu works as ever.
#include <functional>

#include "platform/core/component.h"

namespace rumble {

class Engine;

class AfterMatchPrompt : public Component {
 public:
  std::function<void()> again;  // starts another match in the same room

  // Reads this frame's keys (before the frame's end forgets them).
  void Update() override;
};

// Adds the offer to the lobby of the menu scene now loaded, in place of its status line
// (with bots only, the count tells nothing); null when the scene has no lobby.
AfterMatchPrompt* AddAfterMatchPrompt(Engine& engine, std::function<void()> again, bool touch = false);

}  // namespace rumble
