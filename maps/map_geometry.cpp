#include "maps/map_geometry.h"

#include <algorithm>

namespace rumble {

Vec3 CenterPoint(std::span<const Vec3> childPositions) {
  float left = 0.0f, right = 0.0f, bottom = 0.0f, top = 0.0f;
  for (const Vec3& p : childPositions) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    bottom = std::min(bottom, p.y);
    top = std::max(top, p.y);
  }
  return {(left + right) / 2.0f, (bottom + top) / 2.0f, 0.0f};
}

std::vector<Vec3> SurfacePositions(std::span<const Vec3> tilePositions) {
  // Quadratic on purpose: maps hold a few hundred tiles and this runs once per match; the
  // tolerance of SamePosition rules out an exact-key hash.
  std::vector<Vec3> surface;
  for (const Vec3& tile : tilePositions) {
    const Vec3 above = tile + Vec3(0.0f, 1.0f, 0.0f);
    const bool covered = std::any_of(tilePositions.begin(), tilePositions.end(),
                                     [&](const Vec3& other) { return SamePosition(other, above); });
    if (!covered) surface.push_back(above);
  }
  return surface;
}

float LowestPoint(std::span<const Vec3> tilePositions) {
  float low = 0.0f;
  for (const Vec3& p : tilePositions) low = std::min(low, p.y);
  return low;
}

}  // namespace rumble
