#pragma once
// What a bot knows of the map: where the tiles are, read from the map builder when the map
// changes, and its navigation plan over them. Tiles are one unit square, placed by their centres.
// The plan of one map for one kind of character is built once and shared by every bot of the
// process: it depends on nothing else, so sharing it changes no bot's choices.
#include <memory>
#include <optional>
#include <vector>

#include "bots/bot_plan.h"
#include "platform/core/vec.h"

namespace rumble {

class MapLoader;

// The character's box (templates.cpp): its centre this far above its feet, and its half width.
inline constexpr float kBotFeet = 0.595f;
inline constexpr float kBotHalfWidth = 0.35f;

// A map's plan with what can be reached from each of its surfaces.
struct SharedPlan {
  NavPlan plan;
  std::vector<std::vector<bool>> reachable;  // by surface
};
// The plan over these tiles for a character that moves as `model` says: built on the first
// call, then the same one for as long as it is held (and for the last few maps planned).
std::shared_ptr<const SharedPlan> PlanFor(const std::vector<Vec2>& tiles, float killY, const MoveModel& model);

class BotMap {
 public:
  struct Tile {
    float x, y;
  };

  // Reads the tiles again, and plans over them for a character that moves as `model` says,
  // when `map` is another builder or holds another number of tiles; null forgets them.
  void Refresh(const MapLoader* map, float killY, const MoveModel& model);

  const std::vector<Tile>& tiles() const { return tiles_; }
  const NavPlan& plan() const { return shared_->plan; }
  // The surfaces that can be reached from `from`.
  const std::vector<bool>& ReachableFrom(int from) const;
  // A tile covers the point.
  bool SolidAt(float x, float y) const;
  // The top of the highest tile under x between y and y - depth, if any.
  std::optional<float> GroundBelow(float x, float y, float depth) const;
  // A character centred at (x, y) would stand on something above the kill height.
  bool SafeToStep(float x, float y, float killY) const;
  // No tile between the two points.
  bool LineClear(Vec3 from, Vec3 to) const;

 private:
  std::vector<Tile> tiles_;
  std::shared_ptr<const SharedPlan> shared_ = std::make_shared<SharedPlan>();
  const void* source_ = nullptr;  // the map builder the tiles were read from
  size_t sourceCount_ = 0;
};

}  // namespace rumble
