#include "platform/render/phone_keyboard.h"

#include <SDL.h>
#include <emscripten/emscripten.h>

#include <cstring>
#include <string_view>

#include "base/text.h"
#include "platform/core/engine.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"

namespace rumble {

namespace {

// The element sits in a corner, one pixel and transparent; 16 px text keeps a phone from
// zooming in on it. The window's key handlers never see its keys: its `input` events carry
// the text instead, as the difference from its last value (a phone's keyboard may replace a
// whole word at once), and Enter and a Backspace with nothing left to erase come as keys.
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
  let last = "";
  input.addEventListener("input", () => {
    const before = Array.from(last), after = Array.from(input.value);
    let same = 0;
    while (same < before.length && same < after.length && before[same] === after[same]) same++;
    const added = allocateUTF8(after.slice(same).join(""));
    _rumble_phone_keyboard_edit(before.length - same, added);
    _free(added);
    last = input.value;
  });
  for (const type of ["keydown", "keypress", "keyup"]) {
    input.addEventListener(type, (e) => {
      e.stopPropagation();
      if (type !== "keydown") return;
      if (e.key === "Enter") { e.preventDefault(); _rumble_phone_keyboard_enter(); }
      else if (e.key === "Backspace" && input.value === "") _rumble_phone_keyboard_edit(1, 0);
    });
  }
  // Some phones show their keyboard only for a focus given inside the tap's own handler; the
  // game learns of the tap a frame later, so a tap while a field has the focus gives it again.
  let wanted = false;
  const refocus = () => { if (wanted && document.activeElement !== input) input.focus({ preventScroll: true }); };
  Module.canvas.addEventListener("touchend", refocus);
  Module.rumbleKeyboard = {
    show: (text, secret) => {
      wanted = true;
      input.type = secret ? "password" : "text";
      input.value = text;
      last = text;
      input.focus({ preventScroll: true });
    },
    hide: () => { wanted = false; input.blur(); input.value = ""; last = ""; },
  };
});

EM_JS(void, ShowKeyboard, (const char* text, int secret), {
  Module.rumbleKeyboard.show(UTF8ToString(text), secret !== 0);
});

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

// Text in pieces that fit an SDL text event, each of whole characters.
void PushText(std::string_view text) {
  constexpr size_t kRoom = sizeof(SDL_TextInputEvent::text) - 1;
  while (!text.empty()) {
    size_t n = text.size() <= kRoom ? text.size() : text::Utf8CharStart(text, kRoom);
    if (n == 0) n = text.size() <= kRoom ? text.size() : kRoom;  // not UTF-8: cut anywhere
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::memcpy(e.text.text, text.data(), n);
    SDL_PushEvent(&e);
    text.remove_prefix(n);
  }
}

}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE void rumble_phone_keyboard_edit(int erase, const char* added) {
  for (int i = 0; i < erase; ++i) PushKey(SDLK_BACKSPACE);
  if (added) PushText(added);
}
EMSCRIPTEN_KEEPALIVE void rumble_phone_keyboard_enter() { PushKey(SDLK_RETURN); }
}

PhoneKeyboard::PhoneKeyboard() { MakeKeyboardElement(); }

void PhoneKeyboard::Follow(Engine& engine) {
  Widget* focused = engine.ui().focused();
  auto* field = dynamic_cast<InputField*>(focused);
  if (field == field_.get()) return;
  if (field) {
    ShowKeyboard(field->text.c_str(), field->secret ? 1 : 0);
    field_ = Ref<Widget>(field);
  } else {
    HideKeyboard();
    field_ = {};
  }
}

}  // namespace rumble
