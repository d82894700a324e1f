#pragma once
// What the page's own tests (and a curious player's console) can ask of the game without
// reading pixels: window.rumbleWidget(name) is the first active object of that name as
// { shown, x, y, w, h, text } in the game's logical screen (1280 x 720, y downward; the
// canvas letterboxes it), or null. It only reads.
#include <functional>

namespace rumble {
class Engine;
}

namespace rumble::web {

// Installs window.rumbleWidget; `engine` names the engine a person sees (null: none yet).
void ExposeWidgets(std::function<Engine*()> engine);

}  // namespace rumble::web
