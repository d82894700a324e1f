#pragma once
// The UI model: widgets are components on objects, laid out in a 1280x720
// logical screen (y grows downward, like screen pixels). The canvas routes
// pointer events to the topmost shown widget under the pointer, so tests and
// the window press buttons the same way.
#include <deque>
#include <optional>
#include <vector>

#include "platform/core/ref.h"
#include "platform/core/vec.h"

namespace rumble {

class Engine;
class Widget;

struct PointerEvent {
  Vec2 position;     // logical screen pixels
  int pointerId = 0; // 0 mouse, 1.. touches
};

class Canvas {
 public:
  explicit Canvas(Engine& /*engine*/) {}

  static constexpr float kWidth = 1280, kHeight = 720;

  // Pointer input, queued and handled at the start of the next frame.
  void PointerDown(Vec2 pos, int pointerId = 0) { queue_.push_back({Kind::Down, {pos, pointerId}}); }
  void PointerUp(Vec2 pos, int pointerId = 0) { queue_.push_back({Kind::Up, {pos, pointerId}}); }
  void PointerMove(Vec2 pos, int pointerId = 0) { queue_.push_back({Kind::Move, {pos, pointerId}}); }
  // Press and release at a point in one go (a tap).
  void Tap(Vec2 pos, int pointerId = 0) { PointerMove(pos, pointerId); PointerDown(pos, pointerId); PointerUp(pos, pointerId); }
  void ProcessPointerEvents();
  // Hovers again what lies under each pointer that rests on the screen (the mouse; a touch only
  // while it is down), for when what is shown changed under a pointer that did not move: a sheet
  // that opened over a button leaves it, as moving off it would. A held press is left as it is.
  void RefreshHover();

  // The topmost shown widget that takes pointer input at a point, or null.
  Widget* HitTest(Vec2 pos) const;
  // Every shown widget, back to front (the draw order).
  std::vector<Widget*> ShownWidgets() const;
  // The input field that receives typed text.
  Widget* focused() const { return focused_.get(); }
  void SetFocus(Widget* w);

  void Register(Widget* w) { widgets_.push_back(w); }
  void Unregister(Widget* w);

 private:
  enum class Kind { Down, Up, Move };
  struct Queued { Kind kind; PointerEvent event; };
  struct PointerState {
    int id;
    Ref<Widget> hover;
    Ref<Widget> pressed;
    std::optional<Vec2> at;  // where it rests; none for a touch that lifted
  };
  PointerState& StateOf(int id);
  void Deliver(Widget* w, Kind kind, const PointerEvent& e, bool click = false);
  void DeliverHover(PointerState& s, Widget* now, const PointerEvent& e);

  std::vector<Widget*> widgets_;  // in creation order
  std::deque<Queued> queue_;
  std::vector<PointerState> pointers_;
  Ref<Widget> focused_;
};

}  // namespace rumble
