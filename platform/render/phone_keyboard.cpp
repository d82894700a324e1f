#include "platform/render/phone_keyboard.h"

#include <SDL.h>
#include <emscripten/emscripten.h>

#include <string_view>

#include "base/text.h"
#include "platform/core/engine.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"

namespace rumble {

namespace {

// The element sits in a corner, one pixel and transparent; 16 px text keeps a phone from
// zooming in on it. The window's key handlers never see its keys. After each of its edits (a
// phone's keyboard may replace a whole word at once) and each move of its caret (a phone lets
// the player drag it) the game is told its whole text and where its caret stands, in
// characters, so that the field shows what the element holds; Enter comes as a key.
EM_JS(void, MakeKeyboardElement, (), {
  if (document.getElementById("rumble-keyboard")) return;
  const input = document.createElement("input");
  input.id = "rumble-keyboard";
  input.type = "text";
  input.setAttribute("autocomplete", "off");
  input.setAttribute("autocapitalize", "off");
  input.setAttribute("autocorrect", "off");
  input.setAttribute("spellcheck", "false");
  input.setAttribute("aria-hidden", "true");
  input.style.cssText = "position:fixed;left:0;bottom:0;width:1px;height:1px;opacity:0;border:0;padding:0;" +
                        "font-size:16px;background:transparent;color:transparent;caret-color:transparent";
  document.body.appendChild(input);
  let wanted = false;
  let told = null;  // the text and caret the game last heard of, or set
  const tell = () => {
    if (!wanted) return;
    const caret = input.selectionEnd ?? input.value.length;
    const now = input.value + "\u0000" + caret;
    if (now === told) return;
    told = now;
    const text = allocateUTF8(input.value);
    _rumble_phone_keyboard_sync(text, Array.from(input.value.slice(0, caret)).length);
    _free(text);
  };
  input.addEventListener("input", tell);
  document.addEventListener("selectionchange", () => { if (document.activeElement === input) tell(); });
  for (const type of ["keydown", "keypress", "keyup"]) {
    input.addEventListener(type, (e) => {
      e.stopPropagation();
      if (type === "keydown" && e.key === "Enter") { e.preventDefault(); _rumble_phone_keyboard_enter(); }
    });
  }
  // Some phones show their keyboard only for a focus given inside the tap's own handler; the
  // game learns of the tap a frame later, so a tap while a field has the focus gives it again.
  const refocus = () => { if (wanted && document.activeElement !== input) input.focus({ preventScroll: true }); };
  Module.canvas.addEventListener("touchend", refocus);
  // Takes the field's text and caret (in characters): when it is focused, or when the game
  // changed or cut what the element held.
  const set = (text, caret) => {
    input.value = text;
    const units = Array.from(text).slice(0, caret).join("").length;
    input.setSelectionRange(units, units);
    told = text + "\u0000" + units;
  };
  Module.rumbleKeyboard = {
    show: (text, caret, secret) => {
      wanted = true;
      input.type = secret ? "password" : "text";
      set(text, caret);
      input.focus({ preventScroll: true });
    },
    set: set,
    hide: () => { wanted = false; input.blur(); input.value = ""; told = null; },
  };
});

EM_JS(void, ShowKeyboard, (const char* text, int caret, int secret), {
  Module.rumbleKeyboard.show(UTF8ToString(text), caret, secret !== 0);
});

EM_JS(void, SetKeyboardText, (const char* text, int caret), { Module.rumbleKeyboard.set(UTF8ToString(text), caret); });

EM_JS(void, HideKeyboard, (), { Module.rumbleKeyboard.hide(); });

void PushKey(SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

// The keyboard of this page, for the element's callbacks.
PhoneKeyboard* gKeyboard = nullptr;

int CaretChars(const InputField& field) {
  return static_cast<int>(text::Utf8Length(std::string_view(field.text).substr(0, field.caret())));
}

}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE void rumble_phone_keyboard_sync(const char* text, int caretChars) {
  if (gKeyboard && text) gKeyboard->Told(text, caretChars < 0 ? 0 : static_cast<size_t>(caretChars));
}
EMSCRIPTEN_KEEPALIVE void rumble_phone_keyboard_enter() { PushKey(SDLK_RETURN); }
}

PhoneKeyboard::PhoneKeyboard() {
  MakeKeyboardElement();
  gKeyboard = this;
}

PhoneKeyboard::~PhoneKeyboard() {
  if (gKeyboard == this) gKeyboard = nullptr;
}

void PhoneKeyboard::Told(std::string text, size_t caretChars) { told_ = Edit{std::move(text), caretChars}; }

void PhoneKeyboard::Follow(Engine& engine) {
  Widget* focused = engine.ui().focused();
  auto* field = dynamic_cast<InputField*>(focused);
  if (field != field_.get()) {
    told_.reset();
    if (field) {
      ShowKeyboard(field->text.c_str(), CaretChars(*field), field->secret ? 1 : 0);
      field_ = Ref<Widget>(field);
      shown_ = field->text;
    } else {
      HideKeyboard();
      field_ = {};
    }
    return;
  }
  if (!field) return;
  if (told_) {
    // The element's text and caret become the field's, as far as its limit and change
    // handler let them; what they changed goes back to the element.
    const Edit edit = std::move(*told_);
    told_.reset();
    field->SetText(edit.text, edit.caretChars);
    if (field->text != edit.text || static_cast<size_t>(CaretChars(*field)) != edit.caretChars) {
      SetKeyboardText(field->text.c_str(), CaretChars(*field));
    }
    shown_ = field->text;
  } else if (field->text != shown_) {
    // The game rewrote the field while it had the focus.
    SetKeyboardText(field->text.c_str(), CaretChars(*field));
    shown_ = field->text;
  }
}

}  // namespace rumble
