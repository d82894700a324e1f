// Map files are outside input (a player can drop one in): the parser refuses what is not a
// map and must never crash, hang or hand out a map that breaks its own rules.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "maps/map_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto result = rumble::ParseMapData({reinterpret_cast<const char*>(data), size});
  if (result.map) {
    for (const auto& tile : result.map->tiles)
      if (!std::isfinite(tile.position.x) || !std::isfinite(tile.position.y) || !std::isfinite(tile.position.z))
        std::abort();
    for (const auto& p : result.map->spawnPoints)
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) std::abort();
  }
  return 0;
}
