// The window's keyboard: what SDL's key events become for the engine's input.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "platform/input/input.h"
#include "platform/render/window.h"

namespace rumble {
namespace {

SDL_Event KeyEvent(Uint32 type, SDL_Keycode key, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = key;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

TEST(KeyboardInputTest, EveryBackspacePressAndRepeatWithinAFrameErasesOnce) {
  KeyboardInput keyboard;
  // Two quick taps and a held key's repeat, all before the next frame polls.
  for (const SDL_Event& e : {KeyEvent(SDL_KEYDOWN, SDLK_BACKSPACE), KeyEvent(SDL_KEYUP, SDLK_BACKSPACE),
                             KeyEvent(SDL_KEYDOWN, SDLK_BACKSPACE), KeyEvent(SDL_KEYDOWN, SDLK_BACKSPACE, true),
                             KeyEvent(SDL_KEYUP, SDLK_BACKSPACE)}) {
    EXPECT_TRUE(keyboard.Handle(e));
  }
  KeySet held;
  std::string typed;
  keyboard.Poll(held, typed);
  EXPECT_EQ(typed, std::string(3, kTypedBackspace));
  EXPECT_FALSE(held.any());
}

TEST(KeyboardInputTest, TheEditingKeysComeInTypedTextInTheirPlace) {
  KeyboardInput keyboard;
  SDL_Event ctrlA = KeyEvent(SDL_KEYDOWN, SDLK_a);
  ctrlA.key.keysym.mod = KMOD_LCTRL;
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.text[0] = 'x';
  for (const SDL_Event& e : {KeyEvent(SDL_KEYDOWN, SDLK_HOME), text, KeyEvent(SDL_KEYDOWN, SDLK_END),
                             KeyEvent(SDL_KEYDOWN, SDLK_LEFT), KeyEvent(SDL_KEYDOWN, SDLK_DELETE), ctrlA,
                             KeyEvent(SDL_KEYUP, SDLK_LEFT)}) {
    EXPECT_TRUE(keyboard.Handle(e));
  }
  KeySet held;
  std::string typed;
  keyboard.Poll(held, typed);
  const std::string expected{kTypedHome, 'x', kTypedEnd, kTypedCaretLeft, kTypedDelete, kTypedSelectAll};
  EXPECT_EQ(typed, expected);
  // The left arrow is a game key too (tapped within the frame); Ctrl+A holds no A.
  EXPECT_TRUE(held[static_cast<size_t>(Key::Left)]);
  EXPECT_FALSE(held[static_cast<size_t>(Key::A)]);
}

}  // namespace
}  // namespace rumble
