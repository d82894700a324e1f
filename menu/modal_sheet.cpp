#include "menu/modal_sheet.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include "menu/menu_widgets.h"
#include "platform/core/engine.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"

namespace rumble {
namespace {

// What dims the menu: dark and see-through enough that the screen behind still says where the
// panel was opened from.
constexpr Color kSheetColor{0.02f, 0.02f, 0.06f, 0.62f};

// The lowest draw order of what `obj` and everything under it show. A group that only places
// its children (see-through, taking no press) shows nothing and does not count.
int LowestDrawOrder(const GameObject& obj) {
  int lowest = INT_MAX;
  for (const Widget* w : obj.GetComponents<Widget>()) {
    if (w->color.a > 0 || w->raycastTarget) lowest = std::min(lowest, w->drawOrder);
  }
  for (const GameObject* child : obj.children()) lowest = std::min(lowest, LowestDrawOrder(*child));
  return lowest;
}

}  // namespace

void ModalSheet::Awake() {
  assert(sheet && &sheet->gameObject() == &gameObject() && "the modal sheet is handed its picture, on its own object");
}

GameObject* ModalSheet::TopPanel() const {
  for (auto it = panels.rbegin(); it != panels.rend(); ++it) {
    if (GameObject* panel = it->get(); panel && panel->activeInHierarchy()) return panel;
  }
  return nullptr;
}

bool ModalSheet::CloseTop() {
  GameObject* top = TopPanel();
  if (!top) return false;
  top->SetActive(false);
  LateUpdate();
  return true;
}

void ModalSheet::LateUpdate() {
  Image& picture = *sheet;
  GameObject* top = TopPanel();
  if (top) {
    const int order = LowestDrawOrder(*top);
    picture.drawOrder = order == INT_MAX ? 0 : order - 1;
  }
  if (picture.enabled() == (top != nullptr)) return;
  picture.SetEnabled(top != nullptr);
  // A button the resting pointer was over is covered now, or uncovered.
  engine().ui().RefreshHover();
}

void ModalSheet::OnPointerClick(const PointerEvent&) {
  if (sheet && sheet->shown()) CloseTop();
}

ModalSheet& BuildModalSheet(MenuWidgets& ui, std::vector<Ref<GameObject>> panels) {
  Image& picture = ui.Box("ModalSheet", nullptr, {0, 0}, {Canvas::kWidth, Canvas::kHeight}, "");
  picture.color = kSheetColor;
  picture.raycastTarget = true;  // every press on it stops here
  picture.SetEnabled(false);
  auto& modal = picture.gameObject().AddComponent<ModalSheet>();
  modal.sheet = Ref<Image>(&picture);
  modal.panels = std::move(panels);
  return modal;
}

}  // namespace rumble
