/*
 * Turns queued pointer events into calls on the components of widgets. ProcessPointerEvents drains
 * the queue in order, asks HitTest for the widget under each position and updates that pointer's
 * own state, the widget it hovers and the one it pressed, from which enter, exit, drag, release
 * and click follow. RefreshHover reuses the hover step alone for resting pointers. Unregister
 * drops the focus along with the widget that held it.
 */
#include "platform/ui/canvas.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace rumble {

void Canvas::Unregister(Widget* w) {
  std::erase(widgets_, w);
  if (focused_.get() == w) focused_.reset();
}

void Canvas::SetFocus(Widget* w) { focused_ = Ref<Widget>(w); }

std::vector<Widget*> Canvas::ShownWidgets() const {
  std::vector<Widget*> out;
  // An object marked for destruction can still be registered; skipping it here keeps it from being
  // hit.
  for (Widget* w : widgets_) if (w->shown() && !w->gameObject().destroyRequested()) out.push_back(w);
  std::stable_sort(out.begin(), out.end(), [](Widget* a, Widget* b) {
    if (a->drawOrder != b->drawOrder) return a->drawOrder < b->drawOrder;
    return a->order() < b->order();
  });
  return out;
}

Widget* Canvas::HitTest(Vec2 pos) const {
  auto shown = ShownWidgets();
  // The list runs back to front, so the first match from its end is the topmost.
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    if ((*it)->raycastTarget && (*it)->screenRect().Contains(pos)) return *it;
  }
  return nullptr;
}

// A new id grows the vector, which can invalidate references returned earlier.
Canvas::PointerState& Canvas::StateOf(int id) {
  for (auto& p : pointers_) if (p.id == id) return p;
  pointers_.push_back({id, {}, {}, {}});
  return pointers_.back();
}

void Canvas::Deliver(Widget* w, Kind kind, const PointerEvent& e, bool click) {
  if (!w) return;
  GameObject& obj = w->gameObject();
  for (size_t i = 0; i < obj.components().size(); ++i) {
    Component& c = *obj.components()[i];
    if (!c.isActiveAndEnabled()) continue;
    if (click) c.OnPointerClick(e);
    else if (kind == Kind::Down) c.OnPointerDown(e);
    else if (kind == Kind::Up) c.OnPointerUp(e);
    else if (kind == Kind::Move) c.OnPointerDrag(e);
  }
}

void Canvas::DeliverHover(PointerState& s, Widget* now, const PointerEvent& e) {
  Widget* before = s.hover.get();
  if (before == now) return;
  if (before) {
    GameObject& obj = before->gameObject();
    for (size_t i = 0; i < obj.components().size(); ++i) if (obj.components()[i]->isActiveAndEnabled()) obj.components()[i]->OnPointerExit(e);
  }
  s.hover = Ref<Widget>(now);
  if (now) {
    GameObject& obj = now->gameObject();
    for (size_t i = 0; i < obj.components().size(); ++i) if (obj.components()[i]->isActiveAndEnabled()) obj.components()[i]->OnPointerEnter(e);
  }
}

void Canvas::ProcessPointerEvents() {
  while (!queue_.empty()) {
    // Copied out before the pop; events that handlers queue meanwhile are handled by this same
    // loop.
    Queued q = queue_.front();
    queue_.pop_front();
    PointerState& s = StateOf(q.event.pointerId);
    s.at = q.event.position;
    Widget* hit = HitTest(q.event.position);
    switch (q.kind) {
      case Kind::Move:
        DeliverHover(s, hit, q.event);
        // A held press follows the pointer wherever it goes.
        if (Widget* pressed = s.pressed.get()) Deliver(pressed, Kind::Move, q.event);
        break;
      case Kind::Down:
        DeliverHover(s, hit, q.event);
        s.pressed = Ref<Widget>(hit);
        // Pressing anywhere but on the focused widget drops the focus before the press is
        // delivered.
        if (!hit || focused_.get() != hit) focused_.reset();
        Deliver(hit, Kind::Down, q.event);
        break;
      case Kind::Up: {
        Widget* pressed = s.pressed.get();
        s.pressed.reset();
        // The release goes to the widget that took the press, wherever it ends.
        Deliver(pressed, Kind::Up, q.event);
        // Pressing A and letting go over B gives A its release, but neither gets a click.
        if (pressed && pressed == hit) Deliver(hit, Kind::Up, q.event, /*click=*/true);
        // A touch that lifts leaves the widget, as a finger does.
        if (q.event.pointerId != 0) {
          DeliverHover(s, nullptr, q.event);
          s.at.reset();
        }
        break;
      }
    }
  }
}

void Canvas::RefreshHover() {
  for (PointerState& s : pointers_) {
    if (!s.at || s.pressed) continue;
    DeliverHover(s, HitTest(*s.at), {*s.at, s.id});
  }
}

}  // namespace rumble
