/*
 * Checks how ParseMapData turns JSON text into a MapData or refuses it. Its result holds an
 * optional map and an error text. The tests that expect a map assert it before reading through it,
 * and print the error if it is absent; the table of refusals looks for no map and for a telling
 * part of the message.
 */
#include "maps/map_data.h"

#include <string>

#include <gtest/gtest.h>

namespace rumble {
namespace {

TEST(MapData, ConstructorTakesTheName) {
  const MapData map("Meadow");
  EXPECT_EQ(map.mapName, "Meadow");
  EXPECT_TRUE(map.tiles.empty());
  EXPECT_TRUE(map.spawnPoints.empty());
}

// The order of the lists must survive parsing, as the checks go by index. Unknown keys are skipped
// both at the top level and inside a tile.
TEST(MapData, ParsesTilesAndSpawnsInOrderIgnoringExtraKeys) {
  const auto result = ParseMapData(R"({
    "mapName": "Test", "author": "ignored",
    "tiles": [
      {"tileName": "Grass", "position": {"x": 1, "y": -2, "z": 0}, "note": "ignored"},
      {"tileName": "Stone", "position": {"x": 0.5, "y": 3}}
    ],
    "spawnPoints": [{"x": 4, "y": 5, "z": 1.5}, {"x": -1, "y": 0, "z": 0}]
  })");
  ASSERT_TRUE(result.map.has_value()) << result.error;
  const MapData& map = *result.map;
  EXPECT_EQ(map.mapName, "Test");
  ASSERT_EQ(map.tiles.size(), 2u);
  EXPECT_EQ(map.tiles[0].tileName, "Grass");
  EXPECT_EQ(map.tiles[0].position, Vec3(1, -2, 0));
  EXPECT_EQ(map.tiles[1].tileName, "Stone");
  EXPECT_EQ(map.tiles[1].position, Vec3(0.5f, 3, 0));  // z left out: 0
  ASSERT_EQ(map.spawnPoints.size(), 2u);
  EXPECT_EQ(map.spawnPoints[0], Vec3(4, 5, 1.5f));
  EXPECT_EQ(map.spawnPoints[1], Vec3(-1, 0, 0));
}

// An empty list is accepted, while a missing one is refused in the table below. The name may be
// left out, but if it is given it has to be a string.
TEST(MapData, EmptyListsAndNoNameAreAMap) {
  const auto result = ParseMapData(R"({"tiles": [], "spawnPoints": []})");
  ASSERT_TRUE(result.map.has_value()) << result.error;
  EXPECT_TRUE(result.map->mapName.empty());
  EXPECT_TRUE(result.map->tiles.empty());
}

TEST(MapData, RefusesAnythingElse) {
  struct Case {
    const char* what;
    std::string text;
    // Only a part of the message is compared, so its wording may change as long as it still names
    // the key or the element at fault.
    std::string errorPart;
  };
  // A tile that parses, so the cases built from it can fail only for the fault they name. Elements
  // are counted from 0: the 5 after this tile is reported as "tile 1".
  const std::string tile = R"({"tileName": "Grass", "position": {"x": 0, "y": 0, "z": 0}})";
  // 1e39 is a valid JSON number and fits a double, but it is past the largest float, about 3.4e38.
  // It must be refused, not stored as infinity.
  const Case cases[] = {
      {"empty text", "", "not valid JSON"},
      {"cut text", R"({"tiles": [)", "not valid JSON"},
      {"array", "[]", "top level"},
      {"string", R"("Meadow")", "top level"},
      {"no tiles", R"({"spawnPoints": []})", "\"tiles\""},
      {"no spawn points", "{\"tiles\": [" + tile + "]}", "\"spawnPoints\""},
      {"tiles not an array", R"({"tiles": {}, "spawnPoints": []})", "\"tiles\""},
      {"name not a string", R"({"mapName": 3, "tiles": [], "spawnPoints": []})", "\"mapName\""},
      {"tile not an object", "{\"tiles\": [" + tile + ", 5], \"spawnPoints\": []}", "tile 1"},
      {"tile without name", R"({"tiles": [{"position": {"x": 0, "y": 0}}], "spawnPoints": []})",
       "\"tileName\""},
      {"tile without position", R"({"tiles": [{"tileName": "Grass"}], "spawnPoints": []})",
       "\"position\""},
      {"position without y", R"({"tiles": [{"tileName": "Grass", "position": {"x": 0}}],
         "spawnPoints": []})", "\"y\""},
      {"coordinate as text", R"({"tiles": [], "spawnPoints": [{"x": "1", "y": 0}]})",
       "spawn point 0"},
      {"coordinate too large", R"({"tiles": [], "spawnPoints": [{"x": 1e39, "y": 0}]})",
       "finite"},
      {"position as array", R"({"tiles": [], "spawnPoints": [[1, 2, 0]]})", "spawn point 0"},
  };
  for (const auto& c : cases) {
    const auto result = ParseMapData(c.text);
    // These checks don't end the test, so one run shows every case that fails.
    EXPECT_FALSE(result.map.has_value()) << c.what;
    EXPECT_NE(result.error.find(c.errorPart), std::string::npos)
        << c.what << ": error was \"" << result.error << "\"";
  }
}

}  // namespace
}  // namespace rumble
