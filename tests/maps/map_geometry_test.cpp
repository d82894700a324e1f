#include "maps/map_geometry.h"

#include <vector>

#include <gtest/gtest.h>

namespace rumble {
namespace {

void ExpectSame(const std::vector<Vec3>& actual, const std::vector<Vec3>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_TRUE(SamePosition(actual[i], expected[i]))
        << i << ": (" << actual[i].x << ", " << actual[i].y << ", " << actual[i].z << ")";
  }
}

std::vector<Vec3> Moved(std::vector<Vec3> points, Vec3 by) {
  for (auto& p : points) p += by;
  return points;
}

TEST(MapGeometry, SmallLShapeIsCentredAndHasTwoSurfaces) {
  const std::vector<Vec3> tiles = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  const Vec3 centre = CenterPoint(tiles);
  EXPECT_TRUE(SamePosition(centre, {0.5f, 0.5f, 0}));

  const auto placed = Moved(tiles, -centre);
  // In tile order; the tile that came from (1, 0) is covered and has none.
  ExpectSame(SurfacePositions(placed), {{-0.5f, 0.5f, 0}, {0.5f, 1.5f, 0}});
  EXPECT_FLOAT_EQ(LowestPoint(placed), -0.5f);
}

TEST(MapGeometry, CentreBoxAlwaysHoldsTheOrigin) {
  struct Case {
    const char* what;
    std::vector<Vec3> tiles;
    Vec3 centre;
  };
  const Case cases[] = {
      {"no tiles", {}, {0, 0, 0}},
      {"spanning the origin", {{-10, -5, 0}, {10, 5, 0}, {3, 2, 0}}, {0, 0, 0}},
      {"wholly up and right", {{10, 10, 0}, {20, 12, 0}, {15, 11, 0}}, {10, 6, 0}},
      {"wholly down and left", {{-4, -2, 0}, {-8, -6, 0}}, {-4, -3, 0}},
      {"z is ignored", {{2, 2, 7}}, {1, 1, 0}},
  };
  for (const auto& c : cases) {
    const Vec3 centre = CenterPoint(c.tiles);
    EXPECT_TRUE(SamePosition(centre, c.centre))
        << c.what << ": (" << centre.x << ", " << centre.y << ", " << centre.z << ")";
  }
}

TEST(MapGeometry, MapAwayFromOriginLandsAtZeroToTen) {
  const std::vector<Vec3> tiles = {{10, 10, 0}, {20, 12, 0}, {10, 12, 0}};
  const auto placed = Moved(tiles, -CenterPoint(tiles));
  ExpectSame(placed, {{0, 4, 0}, {10, 6, 0}, {0, 6, 0}});
  // The lowest tile stands at 4, but the lowest point never rises above 0.
  EXPECT_FLOAT_EQ(LowestPoint(placed), 0.0f);
}

TEST(MapGeometry, SurfaceNeedsATileExactlyOneAbove) {
  // A gap of one between two tiles leaves the lower one its surface; a tile beside the place
  // above does not cover it; a near-miss beyond the tolerance does not either.
  const std::vector<Vec3> tiles = {
      {0, 0, 0}, {0, 2, 0},          // gap above the first
      {5, 0, 0}, {6, 1, 0},          // diagonal neighbour
      {9, 0, 0}, {9, 1.001f, 0},     // not quite on top
      {12, 0, 0}, {12, 1.000001f, 0} // on top within the tolerance
  };
  ExpectSame(SurfacePositions(tiles), {{0, 1, 0},
                                       {0, 3, 0},
                                       {5, 1, 0},
                                       {6, 2, 0},
                                       {9, 1, 0},
                                       {9, 2.001f, 0},
                                       {12, 2.000001f, 0}});
}

TEST(MapGeometry, EmptyMap) {
  EXPECT_TRUE(SurfacePositions({}).empty());
  EXPECT_FLOAT_EQ(LowestPoint({}), 0.0f);
}

}  // namespace
}  // namespace rumble
