#pragma once
// The phone's own keyboard for the game's text fields, in a browser page. A phone shows its
// keyboard only for a focused text element of the page, never for a canvas: while one of the
// game's input fields has the focus, a hidden input element of the page holds the browser's
// focus. Its text and caret are the field's: every edit of it (letters, a word the phone's
// keyboard completes, Backspace) and every move of its caret (a phone lets the player drag it)
// sets the field's text and caret to the element's, so an edit lands where the player put the
// caret; Enter reaches the game as the window's key event, as a keyboard's would.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/core/ref.h"

namespace rumble {

class Engine;
class Widget;

class PhoneKeyboard {
 public:
  // Makes the hidden input element (once per page).
  PhoneKeyboard();
  ~PhoneKeyboard();
  PhoneKeyboard(const PhoneKeyboard&) = delete;
  PhoneKeyboard& operator=(const PhoneKeyboard&) = delete;
  // After each frame of `engine`: focuses the hidden element when an input field took the
  // focus, starting from that field's text and caret, and lets it go when the field lost it;
  // while the same field has it, applies the element's latest text and caret to the field.
  void Follow(Engine& engine);
  // The element's text and caret (in characters) after an edit or a caret move.
  void Told(std::string text, size_t caretChars);

 private:
  struct Edit {
    std::string text;
    size_t caretChars = 0;
  };
  Ref<Widget> field_;         // the field the element stands for; empty while none has the focus
  std::optional<Edit> told_;  // the element's state not yet applied to the field
  std::string shown_;         // the field's text as the element last held it
};

}  // namespace rumble
