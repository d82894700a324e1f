/*
 * Turns a map file into placed tiles and answers geometry questions about them. LoadMap reads and
 * parses the text, resolves each tile name through GetTile, places the tiles under one container,
 * shifts that container and only then raises onMapBuilt. The later queries read the tiles' current
 * positions through the references in `map`, so they belong after that event.
 */
#include "maps/map_loader.h"

#include "maps/map_data.h"
#include "maps/map_geometry.h"
#include "platform/core/engine.h"
#include "platform/resources/resources.h"

namespace rumble {

void MapLoader::Awake() { ClaimSlot(); }

std::string MapLoader::GetTile(const std::string& tileName) {
  for (const std::string& t : cachedTiles) if (t == tileName) return t;
  ++tileSearches_;
  for (const std::string& t : allTiles) {
    if (t != tileName) continue;
    cachedTiles.push_back(t);
    return t;
  }
  engine().log().Error("The tile '" + tileName + "' cannot be found.");
  return {};
}

void MapLoader::LoadMap(const std::string& mapName) {
  const std::optional<std::string> text = engine().resources().LoadText("Maps/" + mapName);
  if (!text) {
    engine().log().Error("The map '{}' cannot be found.", mapName);
    return;
  }
  MapParseResult parsed = ParseMapData(*text);
  if (!parsed.map) {
    engine().log().Error("The map '{}' cannot be read: {}", mapName, parsed.error);
    return;
  }
  const MapData& data = *parsed.map;
  GameObject& container = engine().CreateObject("_Map");
  container.SetPosition({0, 0, 0});
  for (const MapTileData& tile : data.tiles) {
    const std::string path = GetTile(tile.tileName);
    GameObject* placed = path.empty() ? nullptr : engine().Instantiate(path, tile.position, 0, &container);
    if (!placed) return;  // already logged; the tiles so far stay, nothing is centred
    map.push_back(Ref<GameObject>(placed));
  }
  const Vec3 centre = GetCenterPoint(container);
  container.SetPosition(container.position() - centre);
  std::vector<Vec3> spawns = data.spawnPoints;
  // Spawn points are plain numbers, not children of the container, so they need the same shift by
  // hand. With tiles at x = 0 and x = 10 the centre is 5: the tiles end at -5 and 5, and a spawn
  // at 2 moves to -3.
  for (Vec3& p : spawns) p -= centre;
  onMapBuilt.Raise(spawns);
}

Vec3 MapLoader::GetCenterPoint(const GameObject& mapContainer) const {
  std::vector<Vec3> positions;
  positions.reserve(mapContainer.children().size());
  for (const GameObject* child : mapContainer.children()) positions.push_back(child->position());
  return CenterPoint(positions);
}

std::vector<Vec3> MapLoader::TilePositions() const {
  std::vector<Vec3> positions;
  positions.reserve(map.size());
  for (const Ref<GameObject>& tile : map) if (tile) positions.push_back(tile->position());
  return positions;
}

const std::vector<Vec3>& MapLoader::GetSurfacePositions() {
  // A non-empty answer is kept for good, so a request made before the container is shifted would
  // freeze uncentred positions; an empty one is worked out again each time.
  if (surfacePositions.empty()) surfacePositions = SurfacePositions(TilePositions());
  return surfacePositions;
}

float MapLoader::GetLowestPoint() const { return LowestPoint(TilePositions()); }

}  // namespace rumble
