// Names that follow characters, laid out so that none covers another: who keeps the place,
// who rises and by how much, and that a crowd ends up with every line clear.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/render/label_layout.h"

namespace rumble {
namespace {

constexpr Vec2 kLine{80, 20};  // one name: 80 x 20 pixels

bool Covers(Vec2 a, Vec2 as, Vec2 b, Vec2 bs) {
  return std::abs(a.x - b.x) < (as.x + bs.x) * 0.5f && std::abs(a.y - b.y) < (as.y + bs.y) * 0.5f;
}

TEST(LabelLayoutTest, ALineRisesAboveTheLinesItWouldCoverAndKeepsItsPlaceAcross) {
  const LabelSpacing sp;                   // gap 8 across, 2 up; level within 6
  const float up = kLine.y + sp.gap.y;     // one line higher
  struct Case {
    const char* what;
    std::vector<Vec2> wanted;
    std::vector<Vec2> placed;
  } cases[] = {
      {"alone", {{100, 100}}, {{100, 100}}},
      {"side by side, clear", {{100, 100}, {190, 100}}, {{100, 100}, {190, 100}}},
      {"level and close: the first given stays", {{100, 100}, {150, 100}}, {{100, 100}, {150, 100 - up}}},
      {"nearly level counts as level", {{100, 100}, {150, 104}}, {{100, 100}, {150, 100 - up}}},
      {"the lower one stays, whatever the order", {{100, 100}, {150, 110}}, {{100, 110 - up}, {150, 110}}},
      {"three on one spot stack in order", {{100, 100}, {100, 100}, {100, 100}},
       {{100, 100}, {100, 100 - up}, {100, 100 - 2 * up}}},
      // Lifted above the first, the third meets the second there and passes it too.
      {"rises past a line it meets on the way", {{100, 100}, {180, 96}, {140, 100}},
       {{100, 100}, {180, 100 - up}, {140, 100 - 2 * up}}},
      // A character standing higher has its name over those of the lower ones.
      {"a higher line gives way to lower ones", {{100, 100}, {100, 100 - up}, {100, 100}},
       {{100, 100}, {100, 100 - 2 * up}, {100, 100 - up}}},
      {"a line well above is left alone", {{100, 100}, {100, 40}}, {{100, 100}, {100, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<LabelSlot> slots;
    for (Vec2 w : c.wanted) slots.push_back({w, kLine});
    const std::vector<Vec2> at = LayOutLabels(slots, sp);
    ASSERT_EQ(at.size(), c.placed.size());
    for (size_t i = 0; i < at.size(); ++i) {
      EXPECT_FLOAT_EQ(at[i].x, c.placed[i].x) << i;
      EXPECT_FLOAT_EQ(at[i].y, c.placed[i].y) << i;
    }
  }
}

TEST(LabelLayoutTest, ACrowdEndsWithEveryLineClearAndNoneBelowItsPlace) {
  // Eight names of different widths milling about in a small space, many frames of it.
  for (int frame = 0; frame < 50; ++frame) {
    SCOPED_TRACE(frame);
    std::vector<LabelSlot> slots;
    for (int i = 0; i < 8; ++i) {
      const float t = static_cast<float>(frame) * 0.3f + static_cast<float>(i) * 1.7f;
      slots.push_back({{400 + 60 * std::sin(t), 300 + 25 * std::cos(1.3f * t)}, {50.0f + 10.0f * static_cast<float>(i % 4), 20}});
    }
    const std::vector<Vec2> at = LayOutLabels(slots);
    for (size_t i = 0; i < at.size(); ++i) {
      EXPECT_FLOAT_EQ(at[i].x, slots[i].wanted.x) << i;
      EXPECT_LE(at[i].y, slots[i].wanted.y) << i;
      for (size_t j = i + 1; j < at.size(); ++j)
        EXPECT_FALSE(Covers(at[i], slots[i].size, at[j], slots[j].size)) << i << " and " << j;
    }
  }
}

}  // namespace
}  // namespace rumble
