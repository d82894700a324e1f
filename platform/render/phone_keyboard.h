#pragma once
// The phone's own keyboard for the game's text fields, in a browser page. A phone shows its
// keyboard only for a focused text element of the page, never for a canvas: while one of the
// game's input fields has the focus, a hidden input element of the page holds the browser's
// focus, and what is typed into it (letters, a word the phone's keyboard completes, Backspace
// and Enter) reaches the game as the window's text and key events, as a keyboard's would.
#include "platform/core/ref.h"

namespace rumble {

class Engine;
class Widget;

class PhoneKeyboard {
 public:
  // Makes the hidden input element (once per page).
  PhoneKeyboard();
  // After each frame of `engine`: focuses the hidden element when an input field took the
  // focus, starting from that field's text, and lets it go when the field lost it.
  void Follow(Engine& engine);

 private:
  Ref<Widget> field_;  // the field the element stands for; empty while none has the focus
};

}  // namespace rumble
