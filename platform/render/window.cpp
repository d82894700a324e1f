/*
 * Opens the SDL window, feeds its events to the engine and paces the main loop. BeginFrame drains
 * the event queue: closing and focus loss are handled first, then the keyboard is offered each
 * event, and what it declines goes to the UI canvas as pointer input. Key state gathers in
 * KeyboardInput until Poll hands it over. The time of the latest event is shared with
 * RunWindowLoop, which slows down when nothing has happened for a while.
 */
#include "platform/render/window.h"

#include <SDL.h>

#include <chrono>

#include "platform/core/engine.h"
#include "platform/render/renderer.h"
#include "platform/resources/resources.h"
#include "platform/ui/canvas.h"

namespace rumble {

namespace {

// Maps SDL keys to the game's own; both Enter keys count as one. Keys without a game meaning give
// an empty result, which the caller must test before using it as an index.
std::optional<Key> KeyOf(SDL_Keycode k) {
  switch (k) {
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_SPACE: return Key::Space;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_a: return Key::A;
    case SDLK_d: return Key::D;
    case SDLK_w: return Key::W;
    case SDLK_s: return Key::S;
    case SDLK_RETURN: case SDLK_KP_ENTER: return Key::Enter;
    default: return std::nullopt;
  }
}

}  // namespace

// Returns true when the event was a keyboard matter, even for a key with no use here, so that it
// is not offered to the pointer code. Backspace, Delete, Home and End end up only in the typed
// text, while the left and right arrows go on to the held keys too.
bool KeyboardInput::Handle(const SDL_Event& e) {
  if (e.type == SDL_TEXTINPUT) {
    typed_ += e.text.text;
    return true;
  }
  if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return false;
  // The editing keys go into typed text: every press and every repeat acts once, however quick
  // the taps, in its place among the characters. The arrows are game keys as well.
  const SDL_Keycode sym = e.key.keysym.sym;
  const bool down = e.type == SDL_KEYDOWN;
  switch (sym) {
    case SDLK_BACKSPACE: if (down) typed_ += kTypedBackspace; return true;
    case SDLK_DELETE: if (down) typed_ += kTypedDelete; return true;
    case SDLK_HOME: if (down) typed_ += kTypedHome; return true;
    case SDLK_END: if (down) typed_ += kTypedEnd; return true;
    case SDLK_LEFT: if (down) typed_ += kTypedCaretLeft; break;
    case SDLK_RIGHT: if (down) typed_ += kTypedCaretRight; break;
    case SDLK_a:
      // With Ctrl held, the key is an editing command and returns early, so selecting all does not
      // also press the game key A.
      if (e.key.keysym.mod & KMOD_CTRL) {
        if (down) typed_ += kTypedSelectAll;
        return true;
      }
      break;
    default: break;
  }
  const auto key = KeyOf(sym);
  if (!key) return true;
  const size_t i = static_cast<size_t>(*key);
  if (e.type == SDL_KEYDOWN) {
    held_[i] = true;
    // Remembers the press even if the release arrives before the next Poll; otherwise a quick tap
    // within one frame would be lost.
    tapped_[i] = true;
  } else {
    held_[i] = false;
  }
  return true;
}

// A key pressed and released since the last call is reported as held once, then cleared. Typed
// text is appended to what the caller already has, and the local buffer is emptied so that nothing
// is delivered twice.
void KeyboardInput::Poll(KeySet& held, std::string& typed) {
  held = held_ | tapped_;
  tapped_.reset();
  typed += typed_;
  typed_.clear();
}

// Returns null after logging when the video system, the window or the renderer fails. Until the
// last line the window is held by a unique_ptr, so an early return lets the destructor release
// whatever was already made. At the end ownership passes to the engine.
GameWindow* GameWindow::Open(Engine& engine, const WindowSettings& settings) {
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    engine.log().Error("Cannot start the video system: {}", SDL_GetError());
    return nullptr;
  }
  std::unique_ptr<GameWindow> w(new GameWindow());
  w->window_ = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, settings.width,
                                settings.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w->window_) {
    engine.log().Error("Cannot open the window: {}", SDL_GetError());
    return nullptr;
  }
  Uint32 flags = settings.software ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED;
  if (settings.vsync && !settings.software) flags |= SDL_RENDERER_PRESENTVSYNC;
  w->renderer_ = SDL_CreateRenderer(w->window_, -1, flags);
  // Falls back to software drawing when the requested renderer cannot be made, for example on a
  // machine without usable graphics acceleration.
  if (!w->renderer_) w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
  if (!w->renderer_) {
    engine.log().Error("Cannot draw in the window: {}", SDL_GetError());
    return nullptr;
  }
  // The logical screen keeps its 16:9 shape in any window; the rest is bars.
  SDL_RenderSetLogicalSize(w->renderer_, static_cast<int>(Canvas::kWidth), static_cast<int>(Canvas::kHeight));
  RendererSettings rs;
  rs.assetsDir = engine.resources().root();
  rs.log = &engine.log();
  rs.backdrop = settings.backdrop;
  w->drawer_ = std::make_unique<Renderer>(w->renderer_, rs);
  w->keyboard_ = std::make_shared<KeyboardInput>();
  engine.input().SetSource(w->keyboard_);
  // SDL sends SDL_TEXTINPUT events only while text input is on, and KeyboardInput takes its
  // characters from them.
  SDL_StartTextInput();
  return engine.AddService(std::move(w));
}

// The order matters: the drawer works on the SDL renderer, and the renderer draws into the window,
// so each goes before what it depends on. Null checks cover an Open that stopped halfway.
GameWindow::~GameWindow() {
  drawer_.reset();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

void GameWindow::HandlePointer(Engine& engine, const SDL_Event& e) {
  Canvas& ui = engine.ui();
  // The renderer maps mouse and finger events into the logical screen already.
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // SDL can also report a touch as mouse events. Those are ignored here, because the same
      // touch arrives as finger events and would otherwise press twice. The real mouse is pointer
      // 0.
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return;
      if (e.type == SDL_MOUSEBUTTONDOWN) ui.PointerDown({static_cast<float>(e.button.x), static_cast<float>(e.button.y)}, 0);
      else ui.PointerUp({static_cast<float>(e.button.x), static_cast<float>(e.button.y)}, 0);
      return;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) return;
      ui.PointerMove({static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)}, 0);
      return;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
      // Finger ids are large numbers; the canvas wants small ones from 1.
      const int id = 1 + static_cast<int>(static_cast<uint64_t>(e.tfinger.fingerId) % 1000);
      // Finger positions arrive as fractions from 0 to 1 and are scaled to canvas units.
      const Vec2 p{e.tfinger.x * Canvas::kWidth, e.tfinger.y * Canvas::kHeight};
      // A finger has no motion before it lands, so the canvas gets its position first and the
      // press second.
      if (e.type == SDL_FINGERDOWN) ui.PointerMove(p, id), ui.PointerDown(p, id);
      else if (e.type == SDL_FINGERUP) ui.PointerUp(p, id);
      else ui.PointerMove(p, id);
      return;
    }
    default: return;
  }
}

void GameWindow::BeginFrame(Engine& engine) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    // Every event counts as activity, including ones nothing handles, and brings the loop back to
    // its full rate.
    lastEventTicks_ = SDL_GetTicks();
    if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
      closed_ = true;
      engine.Quit();
      continue;
    }
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
      keyboard_->ReleaseAll();  // keys let go while away would otherwise stay held
      continue;
    }
    if (keyboard_->Handle(e)) continue;
    HandlePointer(engine, e);
  }
}

void GameWindow::Render(Engine& engine) {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  drawer_->DrawFrame(engine);
  SDL_RenderPresent(renderer_);
}

// Unsigned subtraction stays right when the millisecond counter wraps around, after about 49 days.
uint32_t GameWindow::msSinceLastEvent() const { return SDL_GetTicks() - lastEventTicks_; }

// Runs until the window closes, the engine quits or the frame limit is reached; a limit of 0 or
// less means none. An empty `still` turns the slow mode off.
void RunWindowLoop(Engine& engine, GameWindow& window, float maxStep, long frameLimit,
                   const std::function<bool()>& still) {
  constexpr float kBusyFrame = 1.0f / 120, kStillFrame = 1.0f / 10;
  constexpr uint32_t kStillAfterMs = 1000;
  using clock = std::chrono::steady_clock;
  auto last = clock::now();
  long frames = 0;
  while (!window.closed() && !engine.quitRequested() && (frameLimit <= 0 || frames < frameLimit)) {
    const auto now = clock::now();
    float dt = std::chrono::duration<float>(now - last).count();
    last = now;
    // A long stall advances the game by at most maxStep: with 0.1, a pause of two seconds counts
    // as a tenth. The lower bound keeps the step above zero, and maxStep must not be below it.
    dt = std::clamp(dt, 0.001f, maxStep);
    engine.Step(dt);
    ++frames;
    // Without vsync, keep to about 120 frames a second rather than spinning; a picture that
    // stands still is drawn far less often, until an event comes.
    const bool idle = still && window.msSinceLastEvent() >= kStillAfterMs && still();
    const float frame = idle ? kStillFrame : kBusyFrame;
    const float spent = std::chrono::duration<float>(clock::now() - now).count();
    if (spent < frame) {
      // Only the time left over is waited. A step of 3 ms at the busy rate leaves 5.33 ms, cut to
      // 5. The wait is part of the next frame's dt, because `last` was taken before the step.
      const int waitMs = static_cast<int>((frame - spent) * 1000);
      if (idle) SDL_WaitEventTimeout(nullptr, waitMs);  // the event stays queued for the next frame
      else SDL_Delay(static_cast<Uint32>(waitMs));
    }
  }
}

}  // namespace rumble
