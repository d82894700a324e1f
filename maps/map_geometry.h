#pragma once
// The geometry of a built map, as free functions over tile positions so that the map builder
// and the tests share one implementation.

#include <span>
#include <vector>

#include "platform/core/vec.h"

namespace rumble {

// The centre of the box around the given positions and the origin: the box starts as the single
// point (0, 0), so a map lying wholly right of x = 0 is centred between 0 and its right-most
// tile. The result's z is 0. No positions: the origin.
Vec3 CenterPoint(std::span<const Vec3> childPositions);

// The places one unit above every tile that has no tile directly on top of it, in tile order.
// "On top" means at exactly the position + (0, 1, 0), compared with SamePosition.
std::vector<Vec3> SurfacePositions(std::span<const Vec3> tilePositions);

// The lowest tile y, but never above 0 (no tiles: 0).
float LowestPoint(std::span<const Vec3> tilePositions);

}  // namespace rumble
