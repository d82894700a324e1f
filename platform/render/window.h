#pragma once
// The windowed frontend of one engine: an SDL window (resizable, the 16:9
// logical screen letterboxed in it), keyboard keys into the engine's Input,
// mouse and touch into the UI canvas, and the frame drawn after the late updates.
// The caller steps the engine on the wall clock (see RunWindowLoop).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/service.h"
#include "platform/input/input.h"
#include "platform/render/backdrop.h"

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;

namespace rumble {

class Engine;
class Renderer;

// Keys from SDL keyboard events. A key pressed and released between two polls
// still reads as held for one frame, so quick taps are never lost.
class KeyboardInput : public InputSource {
 public:
  // Feeds one SDL event; returns true when it was a keyboard or text event.
  bool Handle(const SDL_Event& e);
  void Poll(KeySet& held, std::string& typed) override;
  void ReleaseAll() { held_.reset(); tapped_.reset(); }

 private:
  KeySet held_, tapped_;
  std::string typed_;
};

struct WindowSettings {
  std::string title = "Rune Rumble";
  int width = 1280, height = 720;  // the window's first size, pixels
  bool vsync = true;
  bool software = false;           // SDL's software renderer instead of the GPU one
  Backdrop backdrop;               // drawn behind every scene's world
};

class GameWindow : public EngineService {
 public:
  // Opens the window and adds itself to `engine` as a service; null (with the
  // reason in the engine's log) when no window can be opened.
  static GameWindow* Open(Engine& engine, const WindowSettings& settings = {});
  ~GameWindow() override;

  void BeginFrame(Engine& engine) override;  // pumps events
  void Render(Engine& engine) override;      // draws and presents

  bool closed() const { return closed_; }
  SDL_Window* window() const { return window_; }
  SDL_Renderer* renderer() const { return renderer_; }
  Renderer& drawer() const { return *drawer_; }
  KeyboardInput& keyboard() const { return *keyboard_; }
  // Milliseconds since the last event of the window (a key, the pointer, a resize...).
  uint32_t msSinceLastEvent() const;

 private:
  GameWindow() = default;
  void HandlePointer(Engine& engine, const SDL_Event& e);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<Renderer> drawer_;
  std::shared_ptr<KeyboardInput> keyboard_;
  bool closed_ = false;
  uint32_t lastEventTicks_ = 0;
};

// Steps the engine with real elapsed time (at most `maxStep` seconds per frame,
// so a stall does not teleport the characters) until the window closes or the
// game quits. With `frameLimit` > 0 it stops after that many frames.
// `still`, when given, says whether what is shown stands still unless the player acts (a
// menu nobody touches): then, a second after the last event, frames come ten times a second
// instead of 120, and the next event wakes the loop at once.
void RunWindowLoop(Engine& engine, GameWindow& window, float maxStep = 0.05f, long frameLimit = 0,
                   const std::function<bool()>& still = {});

}  // namespace rumble
