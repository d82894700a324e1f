#include "bots/bot_map.h"

#include <algorithm>
#include <cmath>

#include "maps/map_loader.h"
#include "platform/core/object.h"

namespace rumble {
namespace {

constexpr float kHalfTile = 0.5f;
constexpr float kLineStep = 0.25f;  // the line of sight is sampled this often
constexpr float kGroundSlack = 0.1f;  // a surface this far above the probe still counts

}  // namespace

void BotMap::Refresh(const MapLoader* map, float killY, const MoveModel& model) {
  if (!map) {
    tiles_.clear();
    plan_.Build({}, killY, model);
    reachable_.clear();
    source_ = nullptr;
    return;
  }
  if (map == source_ && map->map.size() == sourceCount_) return;
  source_ = map;
  sourceCount_ = map->map.size();
  tiles_.clear();
  std::vector<Vec2> placed;
  for (const Ref<GameObject>& t : map->map) {
    if (const GameObject* tile = t.get()) {
      tiles_.push_back({tile->position().x, tile->position().y});
      placed.push_back(tile->position().xy());
    }
  }
  plan_.Build(placed, killY, model);
  reachable_.assign(plan_.surfaces().size(), {});
}

const std::vector<bool>& BotMap::ReachableFrom(int from) const {
  static const std::vector<bool> kNone;
  if (from < 0 || static_cast<size_t>(from) >= reachable_.size()) return kNone;
  std::vector<bool>& r = reachable_[static_cast<size_t>(from)];
  if (r.empty()) r = plan_.ReachableFrom(from);
  return r;
}

bool BotMap::SolidAt(float x, float y) const {
  for (const Tile& t : tiles_) {
    if (std::fabs(t.x - x) < kHalfTile && std::fabs(t.y - y) < kHalfTile) return true;
  }
  return false;
}

std::optional<float> BotMap::GroundBelow(float x, float y, float depth) const {
  std::optional<float> top;
  for (const Tile& t : tiles_) {
    const float surface = t.y + kHalfTile;
    if (std::fabs(t.x - x) < kHalfTile + kBotHalfWidth * 0.5f && surface <= y + kGroundSlack && surface >= y - depth) {
      if (!top || surface > *top) top = surface;
    }
  }
  return top;
}

bool BotMap::SafeToStep(float x, float y, float killY) const {
  return GroundBelow(x, y - kBotFeet, y - killY).has_value();
}

bool BotMap::LineClear(Vec3 from, Vec3 to) const {
  const Vec3 d = to - from;
  const float length = d.Length();
  const int steps = std::max(1, static_cast<int>(length / kLineStep));
  for (int i = 1; i < steps; ++i) {
    const Vec3 p = from + d * (static_cast<float>(i) / static_cast<float>(steps));
    if (SolidAt(p.x, p.y)) return false;
  }
  return true;
}

}  // namespace rumble
