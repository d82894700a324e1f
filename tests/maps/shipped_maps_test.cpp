// Every map the game ships must parse, be about the size the camera is made for, and give every
// player of a full room a spawn point standing on a tile.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maps/map_data.h"
#include "maps/map_geometry.h"

namespace rr {
namespace {

const std::filesystem::path kMapsDir = std::filesystem::path(RUMBLE_TEST_ASSETS_DIR) / "Maps";

std::vector<std::filesystem::path> MapFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(kMapsDir)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  return files;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool HasTileAt(const std::vector<Vec3>& tiles, Vec3 place) {
  for (const Vec3& t : tiles) {
    if (SamePosition(t, place)) return true;
  }
  return false;
}

TEST(ShippedMaps, AtLeastThree) { EXPECT_GE(MapFiles().size(), 3u); }

TEST(ShippedMaps, ParseAndPlaceEveryPlayerOnATile) {
  const std::set<std::string> tileNames = {"Grass", "Dirt", "Stone", "Brick"};
  for (const auto& path : MapFiles()) {
    SCOPED_TRACE(path.filename().string());
    const auto result = ParseMapData(ReadText(path));
    ASSERT_TRUE(result.map.has_value()) << result.error;
    const MapData& map = *result.map;
    EXPECT_EQ(map.mapName, path.stem().string());

    std::vector<Vec3> tiles;
    float left = 0, right = 0, bottom = 0, top = 0;
    for (const auto& tile : map.tiles) {
      EXPECT_EQ(tileNames.count(tile.tileName), 1u) << tile.tileName;
      EXPECT_FALSE(HasTileAt(tiles, tile.position)) << "two tiles at one place";
      tiles.push_back(tile.position);
      left = std::min(left, tile.position.x);
      right = std::max(right, tile.position.x);
      bottom = std::min(bottom, tile.position.y);
      top = std::max(top, tile.position.y);
    }
    EXPECT_GE(right - left + 1, 24.0f);
    EXPECT_LE(right - left + 1, 30.0f);
    EXPECT_GE(top - bottom + 1, 12.0f);
    EXPECT_LE(top - bottom + 1, 16.0f);

    ASSERT_GE(map.spawnPoints.size(), 4u);
    const auto surface = SurfacePositions(tiles);
    for (const Vec3& spawn : map.spawnPoints) {
      EXPECT_TRUE(HasTileAt(surface, spawn))
          << "spawn (" << spawn.x << ", " << spawn.y << ") is not one unit above a tile";
    }
    // The first four (a full room) stand apart from each other.
    for (std::size_t i = 0; i < 4; ++i) {
      for (std::size_t j = i + 1; j < 4; ++j) {
        EXPECT_GE(Distance(map.spawnPoints[i], map.spawnPoints[j]), 4.0f) << i << " and " << j;
      }
    }
  }
}

}  // namespace
}  // namespace rr
