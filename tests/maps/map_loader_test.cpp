// The map builder in an engine: placing, centring, spawn points, the map-loaded
// event, surface positions, the lowest point, the template cache and refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/templates.h"
#include "maps/map_loader.h"
#include "match/game_manager.h"
#include "platform/core/engine.h"
#include "platform/resources/resources.h"
#include "tests/support/match_managers.h"
#include "tests/support/test_engine.h"

namespace rumble::test {
namespace {

// The tests write small JSON maps into a temporary assets directory, load them through the real
// loader, and read the outcome from the loader's tiles, the game manager's spawn points, a count
// of map-loaded events and the engine's log. A map file has to be written before it is loaded.
// Tests that try several maps call SetUp again for each, which gives them a new engine, loader and
// log. The last test stands apart from the fixture: it uses the game's own templates and runs the
// listed maps through one engine.
std::string Tile(const std::string& name, float x, float y) {
  return "{\"tileName\":\"" + name + "\",\"position\":{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + ",\"z\":0}}";
}

// The spawns text goes into the array as it is, so a caller with several points supplies the
// commas; an empty string gives an empty array. Tiles get a comma before each one but the first.
std::string MapJson(const std::vector<std::string>& tiles, const std::string& spawns) {
  std::string out = "{\"mapName\":\"T\",\"tiles\":[";
  for (size_t i = 0; i < tiles.size(); ++i) out += (i ? "," : "") + tiles[i];
  return out + "],\"spawnPoints\":[" + spawns + "]}";
}

// Members are destroyed in reverse order, so the engine goes before the two directories it was
// configured with. The loader and gm pointers do not own what they point to and are good only
// until SetUp replaces the engine.
class MapLoaderTest : public ::testing::Test {
 protected:
  TempDir assets{"rr-maps"};
  TempDir profile;
  std::unique_ptr<Engine> engine;
  MapLoader* loader = nullptr;
  GameManager* gm = nullptr;
  int loaded = 0;

  // May run several times in one test. TearDown is not overridden, so the whole reset happens
  // here; files already written to the assets directory stay.
  void SetUp() override {
    loaded = 0;
    std::filesystem::create_directories(assets.path() / "Maps");
    EngineConfig config = ConfigIn(profile, "maps");
    config.assetsDir = assets.str();
    engine = std::make_unique<Engine>(config);
    Engine::Scope scope(*engine);
    for (const char* name : {"Grass", "Dirt"}) {
      engine->RegisterTemplate(name, [](GameObject& o) { o.SetTag("Ground"); });
    }
    // These names must match the templates registered above; a tile outside the list, such as Lava
    // below, counts as not found.
    MatchManagers managers = AddMatchManagers(*engine, [](MatchManagers& m) { m.loader.allTiles = {"Grass", "Dirt"}; });
    gm = &managers.gm;
    loader = &managers.loader;
    // Subscribed before any load. Load steps no frame, so the tests expect the event to come from
    // within LoadMap itself.
    gm->onMapLoaded.Subscribe([this] { ++loaded; });
  }
  void Write(const std::string& name, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a load reads it.
    std::ofstream(assets.path() / "Maps" / (name + ".json")) << text;
  }
  void Load(const std::string& name) {
    Engine::Scope scope(*engine);
    loader->LoadMap(name);
  }
  std::vector<Vec3> TilePositions() const {
    std::vector<Vec3> out;
    for (auto& t : loader->map) out.push_back(t->position());
    return out;
  }
};

TEST_F(MapLoaderTest, SmallMapIsCentredWithItsSpawnPointsAndSurfaces) {
  Write("Small", MapJson({Tile("Grass", 0, 0), Tile("Dirt", 1, 0), Tile("Grass", 1, 1)}, "{\"x\":2,\"y\":3,\"z\":0}"));
  Load("Small");
  ASSERT_EQ(loaded, 1);
  // The tiles span 0 to 1 on both axes, so the centre (0.5, 0.5) is taken from each of them.
  EXPECT_EQ(TilePositions(), (std::vector<Vec3>{{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}}));
  EXPECT_EQ(gm->spawnPoints, (std::vector<Vec3>{{1.5f, 2.5f, 0}}));  // moved exactly as the tiles
  // The tile at (0.5, -0.5) has another exactly one unit above it and so offers no surface; the
  // other two do.
  EXPECT_EQ(loader->GetSurfacePositions(), (std::vector<Vec3>{{-0.5f, 0.5f, 0}, {0.5f, 1.5f, 0}}));
  EXPECT_FLOAT_EQ(loader->GetLowestPoint(), -0.5f);
  GameObject* container = engine->Find("_Map");
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->children().size(), 3u);
  EXPECT_EQ(loader->map[0]->tag(), "Ground");
  // The second tile of a name comes from the cache: one search per distinct name.
  EXPECT_EQ(loader->tileSearches(), 2);
  // Surface positions are fixed at the first request.
  Engine::Scope scope(*engine);
  loader->map.push_back(engine->Instantiate("Grass", {-0.5f, 0.5f, 0})->ref());
  EXPECT_EQ(loader->GetSurfacePositions().size(), 2u);
}

TEST_F(MapLoaderTest, CentringUsesTheBoxAroundTheTilesAndTheOrigin) {
  struct Case {
    std::vector<std::string> tiles;
    Vec3 firstTileAfter;
    float lowest;
  } cases[] = {
      {{Tile("Grass", -10, -5), Tile("Grass", 10, 5)}, {-10, -5, 0}, -5},       // spans the origin: not moved
      {{Tile("Grass", 10, 10), Tile("Grass", 20, 12)}, {0, 4, 0}, 0},         // centred on (10, 6)
      {{Tile("Grass", 0, 0), Tile("Grass", 0, 2)}, {0, -1, 0}, -1},           // a gap above keeps a surface
  };
  int n = 0;
  for (const Case& tc : cases) {
    // A fresh engine for each case, so that the event count and the tile list start empty.
    TearDown();
    SetUp();
    Write("M" + std::to_string(n), MapJson(tc.tiles, ""));
    Load("M" + std::to_string(n++));
    ASSERT_EQ(loaded, 1);
    EXPECT_EQ(loader->map[0]->position(), tc.firstTileAfter);
    // In the second case the tiles end up at heights 4 and 6, yet the lowest point is 0, since it
    // never rises above the origin.
    EXPECT_FLOAT_EQ(loader->GetLowestPoint(), tc.lowest);
  }
  // Checks the last case only, whose loader is still in place: tiles at -1 and 1 leave a free
  // place above each, at 0 and 2.
  EXPECT_EQ(loader->GetSurfacePositions().size(), 2u);
}

TEST_F(MapLoaderTest, BrokenMapsStopTheBuild) {
  Write("Lava", MapJson({Tile("Grass", 4, 0), Tile("Lava", 5, 0), Tile("Grass", 6, 0)}, "{\"x\":1,\"y\":1,\"z\":0}"));
  Load("Lava");
  EXPECT_TRUE(engine->log().Contains("The tile 'Lava' cannot be found.", LogLevel::Error));
  // Tiles are placed in file order and the build stops at the unknown one, so the third is never
  // made.
  ASSERT_EQ(loader->map.size(), 1u);
  // Centring would have moved this tile: the box from 0 to 6 has its middle at 3, which would put
  // it at x 1.
  EXPECT_EQ(loader->map[0]->position(), Vec3(4, 0, 0));  // placed, never centred
  EXPECT_TRUE(gm->spawnPoints.empty());
  EXPECT_EQ(loaded, 0);

  // Three ways to fail before any tile is placed: no such file, text that is not JSON, and valid
  // JSON that is an array instead of an object.
  for (const char* name : {"Missing", "Junk", "Shapeless"}) {
    TearDown();
    SetUp();
    Write("Junk", "{ not json");
    Write("Shapeless", "[1, 2, 3]");
    Load(name);
    EXPECT_TRUE(loader->map.empty()) << name;
    EXPECT_EQ(loaded, 0) << name;
    // The log belongs to the engine made in this pass, so an error from an earlier name cannot
    // satisfy the check.
    EXPECT_TRUE(engine->log().Contains("cannot be", LogLevel::Error)) << name;
  }
}

TEST_F(MapLoaderTest, AnEmptyMapIsAnEmptyContainerAtTheOrigin) {
  Write("Empty", MapJson({}, ""));
  Load("Empty");
  // Having no tiles is not an error: the event is still raised, unlike for the broken maps above.
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(engine->Find("_Map")->position(), Vec3(0, 0, 0));
  EXPECT_TRUE(loader->GetSurfacePositions().empty());
  EXPECT_FLOAT_EQ(loader->GetLowestPoint(), 0);
}

TEST(ShippedMapBuildTest, EveryMapBuildsFromTheGamesTilesWithFourSpawnPoints) {
  TempDir profile;
  Engine engine(ConfigIn(profile, "shipped"));
  Engine::Scope scope(engine);
  app::RegisterTemplates(engine);
  const std::vector<std::string> maps = engine.resources().List("Maps");
  ASSERT_GE(maps.size(), 3u);
  for (const std::string& name : maps) {
    MatchManagers managers = AddMatchManagers(engine, [](MatchManagers& m) { m.loader.allTiles = {"Grass", "Dirt", "Stone", "Brick"}; });
    GameManager& gm = managers.gm;
    MapLoader& loader = managers.loader;
    loader.LoadMap(name);
    EXPECT_FALSE(loader.map.empty()) << name;
    EXPECT_GE(gm.spawnPoints.size(), 4u) << name;
    for (auto& tile : loader.map) EXPECT_EQ(tile->tag(), "Ground");
    // All maps share this engine, so each pass clears its objects and steps a frame before the
    // next one adds its own managers.
    for (auto& obj : engine.objects()) engine.Destroy(obj.get());
    engine.Step(1.0f / 60);
  }
  // One check at the end covers every map, because they all wrote to the same log.
  EXPECT_FALSE(engine.log().Contains("cannot be found", LogLevel::Error));
}

}  // namespace
}  // namespace rumble::test
