// The bots' navigation plan: small fixtures that show what a jump or a fall can and cannot
// reach under the character's movement, and every shipped map, on which every place where a
// pickup appears can be reached from every spawn point.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/bot.h"
#include "app/bot_plan.h"
#include "app/templates.h"
#include "maps/map_data.h"
#include "maps/map_geometry.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "player/player.h"
#include "tests/support/test_engine.h"

namespace rumble::app {
namespace {

// The movement of the game's own character template.
MoveModel TemplateMovement() {
  test::TempDir dir("bot-plan");
  Engine engine(test::ConfigIn(dir, "bot-plan"));
  RegisterTemplates(engine);
  engine.RegisterScene("Empty", [](Engine& e) { e.physics().SetGravity({0, -CharacterTuning::kGravity}); });
  engine.LoadScene("Empty");
  engine.Step(1.0f / 60);
  Engine::Scope scope(engine);
  GameObject* character = engine.Instantiate(kPlayerTemplate, {0, 0, 0});
  EXPECT_NE(character, nullptr);
  return MoveModelOf(*character->GetComponent<Player>());
}

// A row of tiles from x0 to x1 at height y.
void Row(std::vector<Vec2>& tiles, int x0, int x1, int y) {
  for (int x = x0; x <= x1; ++x) tiles.push_back({static_cast<float>(x), static_cast<float>(y)});
}

TEST(BotPlanTest, JumpsReachWhatTheCharacterCanReachAndNoHigher) {
  const MoveModel model = TemplateMovement();
  struct Case {
    const char* what;
    int rise;      // the platform's height above the floor, in tiles
    int gapLeft;   // its left end's distance from the floor's right end
    bool reached;
  } cases[] = {
      {"a step of one", 1, 1, true},
      {"a platform three up", 3, 1, true},
      {"a platform four up", 4, 1, false},
      {"three across a pit of five", 0, 6, true},
      {"across a pit of twelve", 0, 13, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Vec2> tiles;
    Row(tiles, -6, 0, 0);
    Row(tiles, c.gapLeft, c.gapLeft + 3, c.rise);
    NavPlan plan;
    plan.Build(tiles, -6, model);
    ASSERT_EQ(plan.surfaces().size(), 2u);
    const auto floor = plan.Below({-3, 2});
    const auto platform = plan.Below({static_cast<float>(c.gapLeft) + 1.5f, static_cast<float>(c.rise) + 1});
    ASSERT_TRUE(floor && platform);
    ASSERT_NE(*floor, *platform);
    EXPECT_EQ(plan.ReachableFrom(*floor)[static_cast<size_t>(*platform)], c.reached);
  }
}

TEST(BotPlanTest, APlatformRightOverheadIsReachedRoundItsEndAndACeilingStopsAJump) {
  const MoveModel model = TemplateMovement();
  // A platform two up over the middle of a wide floor: up round its end, down off either end.
  std::vector<Vec2> tiles;
  Row(tiles, -8, 8, 0);
  Row(tiles, -2, 2, 2);
  NavPlan plan;
  plan.Build(tiles, -6, model);
  const int floor = *plan.Below({-6, 1}), platform = *plan.Below({0, 3});
  EXPECT_TRUE(plan.ReachableFrom(floor)[static_cast<size_t>(platform)]);
  EXPECT_TRUE(plan.ReachableFrom(platform)[static_cast<size_t>(floor)]);
  const auto leg = plan.Route(floor, 0, platform);
  ASSERT_TRUE(leg && leg->link);
  EXPECT_TRUE(leg->link->takeoffX < -2 || leg->link->takeoffX > 2) << leg->link->takeoffX;

  // A shelf one over a platform two up is out of reach: its underside is in the way.
  std::vector<Vec2> closed;
  Row(closed, -8, 8, 0);
  Row(closed, -8, 8, 2);
  NavPlan under;
  under.Build(closed, -6, model);
  EXPECT_EQ(under.Route(*under.Below({0, 1}), 0, *under.Below({0, 3})), std::nullopt);
}

const std::filesystem::path kMapsDir = std::filesystem::path(RUMBLE_TEST_ASSETS_DIR) / "Maps";

TEST(BotPlanTest, EveryPickupPlaceOfEveryShippedMapIsReachableFromEverySpawnPoint) {
  const MoveModel model = TemplateMovement();
  int maps = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kMapsDir)) {
    if (entry.path().extension() != ".json") continue;
    ++maps;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    const auto parsed = ParseMapData(text.str());
    ASSERT_TRUE(parsed.map.has_value()) << parsed.error;
    // Placed as the map builder places it: centred, the kill height four below the lowest tile.
    std::vector<Vec3> positions;
    for (const auto& t : parsed.map->tiles) positions.push_back(t.position);
    const Vec3 centre = CenterPoint(positions);
    std::vector<Vec2> tiles;
    for (Vec3& p : positions) {
      p = p - centre;
      tiles.push_back(p.xy());
    }
    NavPlan plan;
    plan.Build(tiles, LowestPoint(positions) - 4, model);
    for (const Vec3& spawn : parsed.map->spawnPoints) {
      const Vec3 at = spawn - centre;
      const auto start = plan.Below(at.xy());
      ASSERT_TRUE(start) << "no ground under the spawn point (" << at.x << ", " << at.y << ")";
      const std::vector<bool> reached = plan.ReachableFrom(*start);
      for (const Vec3& place : SurfacePositions(positions)) {
        const auto surface = plan.Below(place.xy());
        ASSERT_TRUE(surface);
        EXPECT_TRUE(reached[static_cast<size_t>(*surface)])
            << "(" << place.x << ", " << place.y << ") out of reach from the spawn point (" << at.x << ", " << at.y << ")";
      }
    }
  }
  EXPECT_GE(maps, 3);
}

}  // namespace
}  // namespace rumble::app
