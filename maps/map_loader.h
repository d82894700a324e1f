#pragma once
// The map builder of the game scene: reads "Maps/<name>", places every tile from
// its template under a container "_Map", centres the map on the origin and raises
// onMapBuilt with the spawn points, moved as the tiles were (the match controller
// listens). Afterwards it answers where the surface positions are and how low the map reaches.
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/events.h"
#include "platform/core/ref.h"
#include "platform/core/singleton.h"
#include "platform/core/vec.h"

namespace rumble {

class MapLoader : public Component, public Singleton<MapLoader> {
 public:
  std::vector<std::string> allTiles;     // tile template paths; a template's name is a map's tileName
  std::vector<std::string> cachedTiles;  // templates already looked up
  std::vector<Ref<GameObject>> map;      // placed tiles, in file order
  std::vector<Vec3> surfacePositions;    // cache, filled at the first request
  Event<const std::vector<Vec3>&> onMapBuilt;  // the spawn points of the built map

  // Builds the map and raises onMapBuilt; on any error it logs and stops, and the match does not go on.
  void LoadMap(const std::string& mapName);
  // The template named `tileName` (exact match), or "" after logging that it cannot be found.
  std::string GetTile(const std::string& tileName);
  // The centre of the box around the container's direct children and the origin.
  Vec3 GetCenterPoint(const GameObject& mapContainer) const;
  // One unit above every tile with no tile directly on top, in tile order; cached.
  const std::vector<Vec3>& GetSurfacePositions();
  // The lowest tile's y, never above 0.
  float GetLowestPoint() const;

  // How many times allTiles was searched (a cached name is not searched again).
  int tileSearches() const { return tileSearches_; }

  void Awake() override;

 private:
  std::vector<Vec3> TilePositions() const;
  int tileSearches_ = 0;
};

}  // namespace rumble
