/*
 * Turns a map file's text into a MapData, or into an error text that says what was refused.
 * ParseMapData checks the outer shape first, then reads tiles and spawn points in file order, and
 * the first problem ends the parse. The map is built in a local and handed over only at the end,
 * so a refused file yields no partial map.
 */
#include "maps/map_data.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace rumble {
namespace {

using Json = nlohmann::json;

// Reads one coordinate; returns an error text or "" on success.
std::string ReadCoordinate(const Json& object, const char* key, bool required, float* out) {
  const auto it = object.find(key);
  if (it == object.end()) {
    if (required) return std::string("needs \"") + key + "\"";
    *out = 0.0f;
    return {};
  }
  if (!it->is_number()) return std::string("\"") + key + "\" must be a number";
  const double v = it->get<double>();
  // Checked as a double before the cast, because converting a value beyond the float range is
  // undefined behaviour; 1e39, for instance, is refused here.
  if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) {
    return std::string("\"") + key + "\" is not a finite 32-bit float";
  }
  *out = static_cast<float>(v);
  return {};
}

std::string ReadPosition(const Json& value, Vec3* out) {
  if (!value.is_object()) return "a position must be an object with \"x\", \"y\" and \"z\"";
  std::string error = ReadCoordinate(value, "x", true, &out->x);
  // Each further read runs only if the ones before it succeeded, so the error names the first bad
  // coordinate in x, y, z order.
  if (error.empty()) error = ReadCoordinate(value, "y", true, &out->y);
  if (error.empty()) error = ReadCoordinate(value, "z", false, &out->z);
  return error;
}

// Leaves the result's map unset, which is how callers tell a refusal from a success.
MapParseResult Refuse(std::string error) {
  MapParseResult result;
  result.error = std::move(error);
  return result;
}

}  // namespace

MapParseResult ParseMapData(std::string_view jsonText) {
  // The last argument turns exceptions off: bad syntax gives a discarded value, which is tested
  // next.
  const Json root = Json::parse(jsonText.begin(), jsonText.end(), nullptr, false);
  if (root.is_discarded()) return Refuse("not valid JSON");
  if (!root.is_object()) return Refuse("the top level must be an object");

  MapData map;
  if (const auto name = root.find("mapName"); name != root.end()) {
    if (!name->is_string()) return Refuse("\"mapName\" must be a string");
    map.mapName = name->get<std::string>();
  }

  const auto tiles = root.find("tiles");
  if (tiles == root.end() || !tiles->is_array()) return Refuse("\"tiles\" must be an array");
  const auto spawns = root.find("spawnPoints");
  if (spawns == root.end() || !spawns->is_array()) {
    return Refuse("\"spawnPoints\" must be an array");
  }

  map.tiles.reserve(tiles->size());
  for (std::size_t i = 0; i < tiles->size(); ++i) {
    const Json& entry = (*tiles)[i];
    // Indices count from 0: if the fourth tile's position lacks x, the message reads: tile 3:
    // needs "x".
    const std::string where = "tile " + std::to_string(i) + ": ";
    if (!entry.is_object()) return Refuse(where + "must be an object");
    MapTileData tile;
    const auto name = entry.find("tileName");
    if (name == entry.end() || !name->is_string()) {
      return Refuse(where + "\"tileName\" must be a string");
    }
    tile.tileName = name->get<std::string>();
    const auto position = entry.find("position");
    if (position == entry.end()) return Refuse(where + "needs \"position\"");
    if (std::string error = ReadPosition(*position, &tile.position); !error.empty()) {
      return Refuse(where + error);
    }
    map.tiles.push_back(std::move(tile));
  }

  map.spawnPoints.reserve(spawns->size());
  for (std::size_t i = 0; i < spawns->size(); ++i) {
    Vec3 point;
    if (std::string error = ReadPosition((*spawns)[i], &point); !error.empty()) {
      return Refuse("spawn point " + std::to_string(i) + ": " + error);
    }
    map.spawnPoints.push_back(point);
  }

  MapParseResult result;
  result.map = std::move(map);
  return result;
}

}  // namespace rumble
