/*
 * Turns the map builder's tiles into a list of centres plus a shared navigation plan, and answers
 * point, ground and line queries by scanning that list. Refresh has to run first: it fills the
 * list and fetches the plan from PlanFor, which keeps recent plans in one mutex-guarded list for
 * the process. Until then the queries see an empty map.
 */
#include "bots/bot_map.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "maps/map_loader.h"
#include "platform/core/object.h"

namespace rumble {
namespace {

constexpr float kHalfTile = 0.5f;
constexpr float kLineStep = 0.25f;  // the line of sight is sampled this often
constexpr float kGroundSlack = 0.1f;  // a surface this far above the probe still counts
// Plans kept after their last bot is gone, so the next match on the same map builds nothing.
constexpr size_t kKeptPlans = 4;

struct PlanKey {
  std::vector<Vec2> tiles;  // sorted
  float killY;
  MoveModel model;
  bool operator==(const PlanKey& o) const {
    return killY == o.killY && model == o.model && tiles.size() == o.tiles.size() &&
           std::equal(tiles.begin(), tiles.end(), o.tiles.begin(), [](Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; });
  }
};

}  // namespace

std::shared_ptr<const SharedPlan> PlanFor(const std::vector<Vec2>& tiles, float killY, const MoveModel& model) {
  PlanKey key{tiles, killY, model};
  // Sorted by row, then column, so the same tiles listed in another order give an equal key.
  std::sort(key.tiles.begin(), key.tiles.end(), [](Vec2 a, Vec2 b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  // Clients of one process may run on threads of their own; the latest used last.
  static std::mutex lock;
  static std::vector<std::pair<PlanKey, std::shared_ptr<const SharedPlan>>> kept;
  // Held through the build too, so a second thread asking for the same map waits and then finds
  // the finished plan.
  std::lock_guard<std::mutex> hold(lock);
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->first == key) {
      // Moves the hit to the back, which leaves the least recently used plan at the front, where
      // eviction takes it. Bots still holding an evicted plan keep it alive.
      std::rotate(it, it + 1, kept.end());
      return kept.back().second;
    }
  }
  auto made = std::make_shared<SharedPlan>();
  made->plan.Build(tiles, killY, model);
  const int surfaces = static_cast<int>(made->plan.surfaces().size());
  made->reachable.reserve(static_cast<size_t>(surfaces));
  for (int s = 0; s < surfaces; ++s) made->reachable.push_back(made->plan.ReachableFrom(s));
  if (kept.size() >= kKeptPlans) kept.erase(kept.begin());
  kept.emplace_back(std::move(key), made);
  return made;
}

void BotMap::Refresh(const MapLoader* map, float killY, const MoveModel& model) {
  if (!map) {
    tiles_.clear();
    // An empty plan rather than null, because plan() and ReachableFrom dereference shared_
    // unchecked.
    shared_ = std::make_shared<SharedPlan>();
    source_ = nullptr;
    return;
  }
  if (map == source_ && map->map.size() == sourceCount_) return;
  source_ = map;
  // Counts the builder's entries, including empty references skipped below, so it can exceed
  // tiles_.size().
  sourceCount_ = map->map.size();
  tiles_.clear();
  std::vector<Vec2> placed;
  for (const Ref<GameObject>& t : map->map) {
    if (const GameObject* tile = t.get()) {
      tiles_.push_back({tile->position().x, tile->position().y});
      placed.push_back(tile->position().xy());
    }
  }
  shared_ = PlanFor(placed, killY, model);
}

const std::vector<bool>& BotMap::ReachableFrom(int from) const {
  static const std::vector<bool> kNone;
  // An unknown surface gives an empty list, so callers check the size before indexing.
  if (from < 0 || static_cast<size_t>(from) >= shared_->reachable.size()) return kNone;
  return shared_->reachable[static_cast<size_t>(from)];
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
    // Ground counts up to 0.675 from a tile's centre, so a character slightly past the edge still
    // has footing.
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
  // Both end points are left out. A length of 2 gives 8 steps and 7 samples; under 0.5 nothing is
  // sampled and the line is clear.
  for (int i = 1; i < steps; ++i) {
    const Vec3 p = from + d * (static_cast<float>(i) / static_cast<float>(steps));
    if (SolidAt(p.x, p.y)) return false;
  }
  return true;
}

}  // namespace rumble
