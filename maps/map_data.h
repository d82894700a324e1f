#pragma once
// Map files: one JSON object per map, {"mapName": "...", "tiles": [{"tileName": "Grass",
// "position": {"x": 0, "y": 0, "z": 0}}, ...], "spawnPoints": [{"x": .., "y": .., "z": ..}, ...]}.
//
// How the parser treats the keys:
// - "tiles" and "spawnPoints" must be present and be arrays (either may be empty); a file
//   without them is not a map.
// - "mapName" may be left out (the builder does not read it); when present it must be a string.
// - Every tile needs "tileName" (a string) and "position". A position needs "x" and "y"; "z"
//   may be left out and is then 0. Every coordinate is a finite number that fits a 32-bit float.
// - Keys that are none of these are ignored, so files can carry notes or editor data.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/vec.h"

namespace rumble {

struct MapTileData {
  std::string tileName;  // name of the tile template to place
  Vec3 position;         // world units, before the map is centred
};

struct MapData {
  MapData() = default;
  explicit MapData(std::string name) : mapName(std::move(name)) {}

  std::string mapName;
  std::vector<MapTileData> tiles;  // in file order
  std::vector<Vec3> spawnPoints;   // player i of the roster starts at spawn point i
};

struct MapParseResult {
  std::optional<MapData> map;  // set on success
  std::string error;           // set on failure, e.g. "tile 3: \"position\" needs \"x\""
};

// Parses one map file's text. Never throws; anything that is not such an object is refused with
// an error text and no map.
MapParseResult ParseMapData(std::string_view jsonText);

}  // namespace rumble
