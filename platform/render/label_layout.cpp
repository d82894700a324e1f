#include "platform/render/label_layout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace rumble {

std::vector<Vec2> LayOutLabels(const std::vector<LabelSlot>& slots, const LabelSpacing& spacing) {
  const size_t n = slots.size();
  // Lowest first; a line passes an earlier one only when it is clearly lower, so small
  // differences (two characters on one floor) keep the given order.
  std::vector<size_t> order;
  order.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    size_t j = order.size();
    order.push_back(k);
    while (j > 0 && slots[k].wanted.y > slots[order[j - 1]].wanted.y + spacing.level) {
      order[j] = order[j - 1];
      --j;
    }
    order[j] = k;
  }

  std::vector<Vec2> at(n);
  std::vector<size_t> placed;
  placed.reserve(n);
  for (size_t k : order) {
    Vec2 c = slots[k].wanted;
    const Vec2 half = slots[k].size * 0.5f;
    // Each pass either finds the line clear or lifts it above every placed line it covers;
    // it never comes down again, so it meets each placed line at most once.
    for (size_t pass = 0; pass <= placed.size(); ++pass) {
      bool covers = false;
      float top = c.y;
      for (size_t p : placed) {
        const Vec2 q = at[p], qh = slots[p].size * 0.5f;
        if (std::abs(c.x - q.x) < half.x + qh.x + spacing.gap.x && std::abs(c.y - q.y) < half.y + qh.y + spacing.gap.y) {
          covers = true;
          top = std::min(top, q.y - qh.y - spacing.gap.y - half.y);
        }
      }
      if (!covers) break;
      c.y = top;
    }
    at[k] = c;
    placed.push_back(k);
  }
  return at;
}

}  // namespace rumble
