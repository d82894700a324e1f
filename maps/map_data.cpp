/*
 * Reads a map's JSON text into a MapData, or gives up at the first element that fails and returns
 * an error text. One error string is shared by the readers of every level and tested after each
 * element, so a failure deep inside a position surfaces in ParseMapData. The map is built in a
 * local and moved into the result only at the end, which keeps partial maps from getting out.
 */
#include "maps/map_data.h"

#include <nlohmann/json.hpp>

#include "base/json_reader.h"

namespace rumble {
namespace {

using Json = nlohmann::json;

// One position: an object with "x" and "y", and "z" (0 when absent).
void ReadPosition(const Json& value, const std::string& where, std::string* error, Vec3* out) {
  JsonObjectReader r(value, where, error);
  r.Require("x");
  r.Require("y");
  r.Float("x", &out->x);
  r.Float("y", &out->y);
  r.Float("z", &out->z);
}

MapParseResult Refuse(std::string error) {
  MapParseResult result;
  result.error = std::move(error);
  return result;
}

}  // namespace

MapParseResult ParseMapData(std::string_view jsonText) {
  // The last argument turns exceptions off: malformed text comes back as a discarded value instead
  // of a throw.
  const Json root = Json::parse(jsonText.begin(), jsonText.end(), nullptr, false);
  if (root.is_discarded()) return Refuse("not valid JSON");
  if (!root.is_object()) return Refuse("the top level must be an object");

  MapData map;
  std::string error;
  JsonObjectReader top(root, "the top level", &error);
  top.String("mapName", &map.mapName);
  const Json* tiles = top.Value("tiles");
  const Json* spawns = top.Value("spawnPoints");
  if (!error.empty()) return Refuse(error);
  if (tiles == nullptr || !tiles->is_array()) return Refuse("\"tiles\" must be an array");
  if (spawns == nullptr || !spawns->is_array()) return Refuse("\"spawnPoints\" must be an array");

  map.tiles.reserve(tiles->size());
  for (std::size_t i = 0; i < tiles->size(); ++i) {
    const std::string where = "tile " + std::to_string(i);
    MapTileData tile;
    JsonObjectReader r((*tiles)[i], where, &error);
    r.Require("tileName");
    r.String("tileName", &tile.tileName);
    r.Require("position");
    // The null test covers a missing "position", which the Require above is there to report.
    if (const Json* position = r.Value("position")) ReadPosition(*position, where + " position", &error, &tile.position);
    if (!error.empty()) return Refuse(error);
    map.tiles.push_back(std::move(tile));
  }

  map.spawnPoints.reserve(spawns->size());
  for (std::size_t i = 0; i < spawns->size(); ++i) {
    Vec3 point;
    ReadPosition((*spawns)[i], "spawn point " + std::to_string(i), &error, &point);
    if (!error.empty()) return Refuse(error);
    map.spawnPoints.push_back(point);
  }

  MapParseResult result;
  result.map = std::move(map);
  return result;
}

}  // namespace rumble
