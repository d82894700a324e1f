#pragma once
// A still scene of everything the game draws, without a match: a map's tiles,
// four animated characters (one stunned and blue, one flashing red), a
// projectile in flight, a pickup, particle effects, and a HUD of four player
// panels with their spells, the header, the centre line and the four touch
// buttons. The map and the characters come from the game's own map files and
// templates. Screenshots, renderer tests, the window test and the frame
// benchmark use it.
#include <string>

#include "platform/core/vec.h"

namespace rumble {
class Engine;
}

namespace rumble::app {

struct ShowcaseOptions {
  std::string map = "Meadow";          // a map under assets/Maps (its tiles only, where the file puts them)
  std::string centerText;              // the centre line; empty hides it
  int centerPanel = 0;                 // the centre line takes this panel's colour
  std::string headerText = "59";
  int players = 4;                     // panels shown; the others are hidden
  bool walker = false;                 // Player0 runs with the arrow keys (window tests)
};

// The colour of player panel i (0..3).
Color ShowcasePlayerColor(int i);

// Registers the game's templates (when not yet there) and the scene "Showcase"
// with these options (load it with LoadScene).
void RegisterShowcaseScene(Engine& engine, ShowcaseOptions options = {});

}  // namespace rumble::app
