#pragma once
// A scene of everything the renderer draws, built from the shipped art without
// the game: a map of tiles, four animated characters (one stunned and blue, one
// flashing red), a projectile in flight, a pickup, a particle effect, and a HUD
// of four player panels, the header, the centre line and the four touch buttons.
// Screenshots, renderer tests, the window test and the frame benchmark use it.
#include <string>

#include "platform/core/vec.h"

namespace rumble {

class Engine;

struct ShowcaseOptions {
  std::string map = "Meadow";          // a map under assets/Maps (its tiles only)
  std::string centerText;              // the centre line; empty hides it
  int centerPanel = 0;                 // the centre line takes this panel's colour
  std::string headerText = "59";
  int players = 4;                     // panels shown; the others are hidden
  bool walker = false;                 // Player0 runs with the arrow keys (window tests)
};

// The colour of player panel i (0..3).
Color ShowcasePlayerColor(int i);

// Registers the scene "Showcase" with these options (load it with LoadScene).
void RegisterShowcaseScene(Engine& engine, ShowcaseOptions options = {});

}  // namespace rumble
