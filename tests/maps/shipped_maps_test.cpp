// Every map the game ships must parse, be about the size the camera is made for, and give every
// player of a full room a spawn point standing on a tile.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maps/map_data.h"
#include "maps/map_geometry.h"

namespace rumble {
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

// Whether a character can get from the surface place `from` to `to` on its own: a rough model
// of a jump of about three tiles and a run of about six tiles a second (it ignores ceilings).
bool CanMove(Vec3 from, Vec3 to) {
  const float across = std::fabs(to.x - from.x);
  const float up = to.y - from.y;
  if (up <= 0.0f) return across <= 4.0f;  // walk, hop a pit, or drop down
  if (up <= 2.0f) return across <= 4.0f;
  if (up <= 3.0f) return across <= 2.0f;
  return false;
}

// The surface places reachable from `start` (an index into `surface`).
std::vector<bool> Reachable(const std::vector<Vec3>& surface, std::size_t start) {
  std::vector<bool> seen(surface.size(), false);
  std::vector<std::size_t> todo = {start};
  seen[start] = true;
  while (!todo.empty()) {
    const std::size_t at = todo.back();
    todo.pop_back();
    for (std::size_t next = 0; next < surface.size(); ++next) {
      if (!seen[next] && CanMove(surface[at], surface[next])) {
        seen[next] = true;
        todo.push_back(next);
      }
    }
  }
  return seen;
}

std::size_t IndexOf(const std::vector<Vec3>& places, Vec3 place) {
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (SamePosition(places[i], place)) return i;
  }
  return places.size();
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

// Every tile top can be reached from the first spawn point, and every spawn point can get back
// to it, so no player starts or ends up on a part of the map cut off from the others.
TEST(ShippedMaps, WholeMapIsReachable) {
  for (const auto& path : MapFiles()) {
    SCOPED_TRACE(path.filename().string());
    const auto result = ParseMapData(ReadText(path));
    ASSERT_TRUE(result.map.has_value()) << result.error;
    std::vector<Vec3> tiles;
    for (const auto& tile : result.map->tiles) tiles.push_back(tile.position);
    const auto surface = SurfacePositions(tiles);
    const auto& spawns = result.map->spawnPoints;
    ASSERT_FALSE(spawns.empty());
    const std::size_t first = IndexOf(surface, spawns[0]);
    ASSERT_LT(first, surface.size());

    const auto fromFirst = Reachable(surface, first);
    for (std::size_t i = 0; i < surface.size(); ++i) {
      EXPECT_TRUE(fromFirst[i]) << "cannot reach (" << surface[i].x << ", " << surface[i].y << ")";
    }
    for (const Vec3& spawn : spawns) {
      const std::size_t at = IndexOf(surface, spawn);
      ASSERT_LT(at, surface.size());
      EXPECT_TRUE(Reachable(surface, at)[first])
          << "stuck at spawn (" << spawn.x << ", " << spawn.y << ")";
    }
  }
}

}  // namespace
}  // namespace rumble
