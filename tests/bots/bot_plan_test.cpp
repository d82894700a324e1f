// The bots' navigation plan: small fixtures that show what a jump or a fall can and cannot
// reach under the character's movement; every shipped map, on which every place where a
// pickup appears can be reached from every spawn point; and a bot that climbs by it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/templates.h"
#include "bots/bot.h"
#include "bots/bot_plan.h"
#include "maps/map_data.h"
#include "maps/map_loader.h"
#include "maps/map_geometry.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "player/player.h"
#include "player/player_attack.h"
#include "player/player_move.h"
#include "spells/pickup.h"
#include "spells/pickup_manager.h"
#include "spells/spell_manager.h"
#include "tests/support/match_harness.h"
#include "tests/support/test_engine.h"

namespace rumble {
namespace {

// The movement of the game's own character template.
MoveModel TemplateMovement() {
  test::TempDir dir("bot-plan");
  Engine engine(test::ConfigIn(dir, "bot-plan"));
  app::RegisterTemplates(engine);
  engine.RegisterScene("Empty", [](Engine& e) { e.physics().SetGravity({0, -app::CharacterTuning::kGravity}); });
  engine.LoadScene("Empty");
  engine.Step(1.0f / 60);
  Engine::Scope scope(engine);
  GameObject* character = engine.Instantiate(app::kPlayerTemplate, {0, 0, 0});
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

TEST(BotPlanTest, RunningOffUnderACeilingTheAirJumpCarriesAcrossAGapAJumpCannot) {
  const MoveModel model = TemplateMovement();
  // A ledge whose ceiling reaches a tile past its end, and across a pit a ledge as high: no jump
  // clears the ceiling and a fall drops short, but an air jump once past the ceiling gets there.
  std::vector<Vec2> tiles;
  Row(tiles, -6, 0, 4);
  Row(tiles, -6, 1, 6);
  Row(tiles, 4, 7, 4);
  NavPlan plan;
  plan.Build(tiles, -6, model);
  const int ledge = *plan.Below({-3, 5}), across = *plan.Below({5, 5});
  const auto leg = plan.Route(ledge, -3, across);
  ASSERT_TRUE(leg && leg->link);
  EXPECT_EQ(leg->link->move, NavPlan::Move::RunOff);
  EXPECT_GE(leg->link->airJump, 0);
}

TEST(BotPlanTest, NoPlannedJumpBumpsItsHeadOnALowPlatform) {
  const MoveModel model = TemplateMovement();
  // A platform two over the floor covers it up to a pit two wide: a jump from under it would
  // bump and slide along its underside, which the plan cannot foresee. The ways across start
  // at its end: a jump that just clears its corner, or a run off and a jump in the air.
  std::vector<Vec2> tiles;
  Row(tiles, -8, 0, 0);
  Row(tiles, -8, 0, 3);
  Row(tiles, 3, 10, 0);
  NavPlan plan;
  plan.Build(tiles, -6, model);
  const int under = *plan.Below({-3, 1}), across = *plan.Below({6, 1});
  for (const NavPlan::Link& link : plan.links()) {
    if (link.from == under && link.move == NavPlan::Move::Jump) EXPECT_GT(link.takeoffX, -0.5f);
  }
  EXPECT_TRUE(plan.ReachableFrom(under)[static_cast<size_t>(across)]);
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
}  // namespace rumble

namespace rumble::test {
namespace {

// A bot follows its plan up Spire to a target standing still on one of the top platforms,
// which it can fire at only from that height.
TEST(BotClimbTest, AHardBotClimbsSpireToATargetOnATopPlatform) {
  for (float side : {-1.0f, 1.0f}) {
    SCOPED_TRACE(side);
    HarnessOptions o;
    o.clients = 2;
    o.input = [](int client) -> std::shared_ptr<InputSource> {
      if (client != 1) return nullptr;
      return std::make_shared<Bot>(BotOptions{BotLevel::Hard, 5});
    };
    MatchHarness h(o);
    ASSERT_TRUE(h.ReachPlaying("Spire", GameModeType::ScoreBased, 5)) << h.Errors();
    // The top platforms' surfaces: the highest surface on each side.
    MapLoader* map = h.clients[0].engine->Instance<MapLoader>();
    ASSERT_NE(map, nullptr);
    Vec3 top{0, -100, 0};
    {
      Engine::Scope scope(*h.clients[0].engine);
      for (const Vec3& p : map->GetSurfacePositions()) {
        if (p.x * side > 0 && p.y > top.y) top = p;
      }
    }
    const Vec3 stand = top + Vec3{0, 0.1f, 0};
    // Where a character's centre rests on that platform: its feet on the tiles' top, its box
    // over one of them.
    const float restsAt = top.y - 0.5f + kBotFeet;
    float left = top.x, right = top.x;
    {
      Engine::Scope scope(*h.clients[0].engine);
      for (const Vec3& p : map->GetSurfacePositions()) {
        if (p.x * side > 0 && std::fabs(p.y - top.y) < 0.01f) {
          left = std::min(left, p.x);
          right = std::max(right, p.x);
        }
      }
    }
    left -= 0.5f + kBotHalfWidth;
    right += 0.5f + kBotHalfWidth;
    bool moved = false;
    On(h.clients[0], [&] {
      if (Player* target = h.clients[0].character(h.clients[0].localID())) {
        target->Teleport(stand);
        moved = true;
      }
    });
    ASSERT_TRUE(moved);
    // No pickups come out (the first is due two seconds into the match): one could hand the
    // bot a teleport that carries it up, or lure it away, whatever the seed.
    int pickupsOut = 0;
    for (HarnessClient& c : h.clients) {
      On(c, [&] {
        if (PickupManager* spawner = c.engine->Instance<PickupManager>()) spawner->maxPickups = 0;
        for (const auto& obj : c.engine->objects())
          if (obj->GetComponent<Pickup>() && !obj->destroyRequested()) ++pickupsOut;
      });
    }
    ASSERT_EQ(pickupsOut, 0);
    // With a projectile in hand, not a teleport that would carry it there.
    bool armed = false;
    On(h.clients[1], [&] {
      SpellManager* spells = h.clients[1].engine->Instance<SpellManager>();
      Player* bot = h.clients[1].character(h.clients[1].localID());
      if (!spells || !bot || !bot->attack) return;
      for (const SpellRef& spell : spells->spells) {
        if (spell->castType == SpellCastType::Projectile) {
          bot->attack->GiveSpell(spell);
          armed = true;
          break;
        }
      }
    });
    ASSERT_TRUE(armed);
    // The bot's character as its own client sees it, and whether it ever held a teleport.
    bool teleports = false;
    auto botAt = [&] {
      Vec3 at{0, -100, 0};
      On(h.clients[1], [&] {
        if (Player* bot = h.clients[1].character(h.clients[1].localID())) {
          at = bot->gameObject().position();
          const SpellData* held = bot->attack && bot->attack->curSpell ? bot->attack->curSpell->spell.get() : nullptr;
          if (held && held->onSelfCast.doTeleport) teleports = true;
        }
      });
      return at;
    };
    const bool climbed = h.RunUntil([&] {
      const Vec3 at = botAt();
      return std::fabs(at.y - restsAt) < 0.05f && at.x > left && at.x < right;
    }, 60 * 40);
    EXPECT_FALSE(teleports) << "the bot came to hold a teleport, which spoils the climb";
    EXPECT_TRUE(climbed) << "the bot ended at (" << botAt().x << ", " << botAt().y << ")";
  }
}

// A bot dropped into Sinkholes' middle pit, a little below the floor beside it and with its
// air jump unused (as after being knocked off the edge), jumps back out onto the floor.
TEST(BotRescueTest, ABotFallingIntoAPitWithItsAirJumpLeftJumpsBackOut) {
  HarnessOptions o;
  o.clients = 2;
  o.input = [](int client) -> std::shared_ptr<InputSource> {
    if (client != 1) return nullptr;
    return std::make_shared<Bot>(BotOptions{BotLevel::Hard, 3});
  };
  MatchHarness h(o);
  ASSERT_TRUE(h.ReachPlaying("Sinkholes", GameModeType::ScoreBased, 5)) << h.Errors();
  // The floor beside the pit: the lowest surface positions, the pit between the nearest two.
  MapLoader* map = h.clients[1].engine->Instance<MapLoader>();
  ASSERT_NE(map, nullptr);
  float floorTop = 100, pitLeft = -100, pitRight = 100;
  {
    Engine::Scope scope(*h.clients[1].engine);
    const std::vector<Vec3> places = map->GetSurfacePositions();
    for (const Vec3& p : places) floorTop = std::min(floorTop, p.y - 0.5f);
    for (const Vec3& p : places) {
      if (std::fabs(p.y - 0.5f - floorTop) > 0.01f) continue;
      if (p.x < 0) pitLeft = std::max(pitLeft, p.x + 0.5f);
      else pitRight = std::min(pitRight, p.x - 0.5f);
    }
  }
  ASSERT_GT(pitRight - pitLeft, 2 * kBotHalfWidth + 0.5f);
  const Vec3 drop{(pitLeft + pitRight) * 0.5f, floorTop + kBotFeet - 0.9f, 0};
  bool dropped = false;
  On(h.clients[1], [&] {
    if (Player* bot = h.clients[1].character(h.clients[1].localID())) {
      bot->Teleport(drop);
      if (bot->rig) bot->rig->SetVelocity({0, 0});
      if (bot->move) {
        bot->move->jumped = false;
        bot->move->isJumping = false;
        bot->move->grounded = false;
        bot->move->touchingColliders.clear();
      }
      dropped = true;
    }
  });
  ASSERT_TRUE(dropped);
  Vec3 at = drop;
  const bool out = h.RunUntil([&] {
    On(h.clients[1], [&] {
      if (Player* bot = h.clients[1].character(h.clients[1].localID())) at = bot->gameObject().position();
    });
    // Over the floor beside the pit and higher than a character standing on it (not carried
    // off by a teleport the bot may hold).
    const bool overFloor = (at.x < pitLeft - kBotHalfWidth || at.x > pitRight + kBotHalfWidth) &&
                           std::fabs(at.x - drop.x) < 4;
    return overFloor && at.y > floorTop + kBotFeet - 0.05f;
  }, 60 * 3);
  EXPECT_TRUE(out) << "the bot ended at (" << at.x << ", " << at.y << ")";
}

}  // namespace
}  // namespace rumble::test
