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

}  // namespace
}  // namespace rumble
