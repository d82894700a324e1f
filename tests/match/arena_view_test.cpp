// The arena on the logical 1280x720 screen: for every map of the "Maps" listing, everything a
// player needs (tiles, spawn points, the places where pickups appear) is on screen and under
// none of the HUD's widgets, wherever the camera drifts as it follows the characters; the
// zoom that the camera picks for it; and a panel that fades over a character jumping into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "maps/map_loader.h"
#include "match/arena_framing.h"
#include "match/camera_controller.h"
#include "match/game_ui.h"
#include "match/hud_fade.h"
#include "player/player_ui.h"
#include "platform/render/sprite.h"
#include "platform/resources/resources.h"
#include "platform/ui/canvas.h"
#include "tests/support/match_harness.h"

namespace rumble::test {
namespace {

struct Need {
  std::string what;
  Vec3 at;
  float half;
};

bool Overlap(const ScreenRect& a, const ScreenRect& b) {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

std::string Describe(const ScreenRect& r) {
  std::ostringstream s;
  s << "(" << r.min.x << ", " << r.min.y << ")-(" << r.max.x << ", " << r.max.y << ")";
  return s.str();
}

TEST(ArenaViewTest, NothingAPlayerNeedsLiesUnderTheHudOnAnyShippedMap) {
  std::vector<std::string> maps;
  {
    MatchHarness probe(HarnessOptions{});
    maps = probe.clients[0].engine->resources().List("Maps");
  }
  ASSERT_FALSE(maps.empty());
  // In touch play the four on-screen buttons take the bottom corners too; with the keys they
  // are not there at all.
  std::vector<std::pair<std::string, bool>> cases;
  for (const std::string& mapName : maps) cases.insert(cases.end(), {{mapName, true}, {mapName, false}});
  for (const auto& [mapName, touch] : cases) {
    SCOPED_TRACE(mapName + (touch ? " by touch" : " by keys"));
    HarnessOptions o;
    o.clients = 1;
    o.touchControls = touch;
    MatchHarness h(o);
    ASSERT_TRUE(h.ReachPlaying(mapName, GameModeType::TimeBased, 60)) << h.Errors();
    Engine& e = *h.clients[0].engine;
    Engine::Scope scope(e);
    EXPECT_FALSE(e.log().Contains("does not fit", LogLevel::Error));

    // What hides the arena: every widget shown during play, the header with its time included.
    const GameUI* gameUi = e.Instance<GameUI>();
    ASSERT_NE(gameUi, nullptr);
    std::vector<std::pair<std::string, ScreenRect>> hud;
    for (Widget* w : e.ui().ShownWidgets()) {
      if (w == gameUi->centerText.get()) continue;  // shown only while nobody plays
      hud.push_back({w->gameObject().name(), w->screenRect()});
    }
    const auto buttons = std::count_if(hud.begin(), hud.end(), [](const auto& w) { return w.first.ends_with("Button") && w.first != "LeaveButton"; });
    EXPECT_EQ(buttons, touch ? 4 : 0);
    ASSERT_GE(hud.size(), touch ? 9u : 5u);  // four panels, the buttons of touch play, the leave button at least

    const GameObject* camObj = e.Find("Main Camera");
    ASSERT_NE(camObj, nullptr);
    const Camera* camera = camObj->GetComponent<Camera>();
    const CameraController* tracker = camObj->GetComponent<CameraController>();
    ASSERT_TRUE(camera && tracker);
    // The tracker keeps the camera within influence x maxDistFromCenter of the origin; a
    // death shakes it by 0.1 more.
    const float drift = tracker->influence * tracker->maxDistFromCenter + 0.1f;
    const float ppu = Canvas::kHeight / (2 * camera->orthographicSize);

    MapLoader* map = e.Instance<MapLoader>();
    ASSERT_NE(map, nullptr);
    std::vector<Need> needs;
    for (const Ref<GameObject>& t : map->map) needs.push_back({"tile", t->position(), 0.5f});
    for (const Vec3& s : h.clients[0].gm()->spawnPoints) needs.push_back({"spawn point", s, 0.625f});
    for (const Vec3& p : map->GetSurfacePositions()) needs.push_back({"pickup place", p, 0.5f});

    int faults = 0;
    for (const Need& n : needs) {
      for (float cx : {-drift, drift}) {
        for (float cy : {-drift, drift}) {
          const ScreenRect r{{Canvas::kWidth / 2 + (n.at.x - n.half - cx) * ppu, Canvas::kHeight / 2 - (n.at.y + n.half - cy) * ppu},
                             {Canvas::kWidth / 2 + (n.at.x + n.half - cx) * ppu, Canvas::kHeight / 2 - (n.at.y - n.half - cy) * ppu}};
          const bool onScreen = r.min.x >= 0 && r.min.y >= 0 && r.max.x <= Canvas::kWidth && r.max.y <= Canvas::kHeight;
          if (!onScreen && faults++ < 10) ADD_FAILURE() << n.what << " at (" << n.at.x << ", " << n.at.y << ") is off the screen";
          for (const auto& [name, rect] : hud) {
            if (Overlap(r, rect) && faults++ < 10)
              ADD_FAILURE() << n.what << " at (" << n.at.x << ", " << n.at.y << ") lies under " << name << " " << Describe(rect);
          }
        }
      }
    }
    // And the arena is not drawn needlessly small: a tile is at least 30 logical pixels.
    EXPECT_GE(ppu, 30.0f);
  }
}

TEST(ArenaViewTest, APanelFadesWhileACharacterIsBehindItAndComesBackOnceItHasGone) {
  HarnessOptions o;
  o.clients = 2;
  MatchHarness h(o);
  ASSERT_TRUE(h.ReachPlaying("Meadow", GameModeType::TimeBased, 60)) << h.Errors();
  HarnessClient& c = h.clients[0];
  Engine& e = *c.engine;
  const GameUI* gameUi = e.Instance<GameUI>();
  ASSERT_NE(gameUi, nullptr);
  Image* first = gameUi->playerUIs[0]->GetComponent<Image>();
  Image* second = gameUi->playerUIs[1]->GetComponent<Image>();
  const GameObject* camObj = e.Find("Main Camera");
  ASSERT_TRUE(first && second && camObj);
  Player* me = c.character(c.localID());
  ASSERT_NE(me, nullptr);
  const Vec3 home = me->gameObject().position();
  // Holds our character where a screen point shows, through the camera as it is each frame.
  auto hold = [&](std::optional<Vec2> pixel, int frames) {
    for (int i = 0; i < frames; ++i) {
      On(c, [&] {
        const float ppu = Canvas::kHeight / (2 * camObj->GetComponent<Camera>()->orthographicSize);
        const Vec3 cam = camObj->position();
        Vec3 at = home;
        if (pixel) at = {cam.x + (pixel->x - Canvas::kWidth / 2) / ppu, cam.y - (pixel->y - Canvas::kHeight / 2) / ppu, 0};
        me->gameObject().SetPosition(at);
      });
      h.Step();
    }
  };
  const FadeRule rule;
  hold(first->screenRect().center(), 30);
  EXPECT_NEAR(first->opacity, rule.behindOpacity, 1e-4f);
  EXPECT_NEAR(first->GetComponent<PlayerUI>()->hearts[0]->drawnOpacity(), rule.behindOpacity, 1e-4f);
  EXPECT_FLOAT_EQ(second->opacity, 1);  // the panel below it is clear
  // A frame after it has gone the panel is on its way back, not there at once.
  hold(std::nullopt, 1);
  EXPECT_GT(first->opacity, rule.behindOpacity);
  EXPECT_LT(first->opacity, 1);
  hold(std::nullopt, 30);
  EXPECT_FLOAT_EQ(first->opacity, 1);
}

TEST(ArenaViewTest, FramingPicksTheSmallestViewClearOfTheHud) {
  // One tile at the origin's right, 720 px tall screen: size s shows 360 / s pixels per unit.
  FramingProblem p;
  p.needed = {{{0, -0.5f}, {4, 0.5f}}};
  p.minSize = 1;
  p.sizeStep = 0.25f;
  struct Case {
    const char* what;
    std::vector<ScreenRect> covered;
    float drift;
    std::optional<float> size;
  } cases[] = {
      // Reaching 4 units right of the middle: 640 / 4 = 160 px per unit at most, size 2.25.
      {"only the screen's edge", {}, 0, 2.25f},
      // Grown by the drift to 5 units: 128 px per unit at most, size 2.8125, tried as 3.
      {"the drift counts as part of the box", {}, 1, 3.0f},
      // A widget over the right half from x 1000: 360 / 4 = 90 px per unit, size 4.
      {"a widget beside it", {{{1000, 0}, {1280, 720}}}, 0, 4.0f},
      {"a widget on top of it", {{{600, 340}, {700, 380}}}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p.covered = c.covered;
    p.drift = c.drift;
    EXPECT_EQ(FitOrthographicSize(p), c.size);
  }
}

}  // namespace
}  // namespace rumble::test
