// The showcase scene as the player sees it: the winner's line in its panel's
// colour, hidden panels, and the tints of a stunned and a hit character, in
// frames drawn by the software target with the game's backdrop behind them.
#include <gtest/gtest.h>

#include <functional>

#include "app/content.h"
#include "app/showcase_scene.h"
#include "platform/core/engine.h"
#include "platform/render/view.h"
#include "tests/support/drawn_frame.h"
#include "tests/support/test_engine.h"

namespace rumble::app {
namespace {

using test::ConfigIn;
using test::Frame;
using test::Near;
using test::TempDir;

class ShowcaseSceneTest : public ::testing::Test {
 protected:
  ShowcaseSceneTest() : engine(ConfigIn(dir, "showcase")) {}

  void Draw(Frame& f, bool ui = true) {
    RendererSettings rs;
    rs.backdrop = LoadBackdrop(engine);
    rs.drawUi = ui;
    test::DrawInto(f, engine, rs);
  }
  void Showcase(ShowcaseOptions o) {
    RegisterShowcaseScene(engine, o);
    engine.LoadScene("Showcase");
    test::StepFrames(engine, 6);
  }

  TempDir dir{"showcase"};
  Engine engine;
};

TEST_F(ShowcaseSceneTest, WinnersLineIsDrawnInThePanelsColourAtItsPlace) {
  ShowcaseOptions o;
  o.centerText = "Wins";
  o.centerPanel = 2;
  Showcase(o);
  Frame f;
  Draw(f);
  // The centre line's box: centred, 60 px above the middle, 900 x 140.
  const Color want = ShowcasePlayerColor(2);
  const int inBox = f.Count(190, 230, 1090, 370, [&](Color c) { return Near(c, want); });
  EXPECT_GT(inBox, 1500);
  // The other panels' colours are not what the line is written in.
  const int other = f.Count(190, 230, 1090, 370, [&](Color c) { return Near(c, ShowcasePlayerColor(0)); });
  EXPECT_LT(other, inBox / 20);
  // Below the line, where it is not drawn, that colour hardly appears.
  EXPECT_LT(f.Count(190, 420, 1090, 560, [&](Color c) { return Near(c, want); }), inBox / 20);
}

TEST_F(ShowcaseSceneTest, HiddenPanelDrawsNothing) {
  ShowcaseOptions o;
  o.players = 3;
  Showcase(o);
  Frame withUi, without;
  Draw(withUi);
  Draw(without, false);
  // Panel 3 sits top-right (1280-150 = 1130 centre, 264 x 88 at y 58).
  EXPECT_TRUE(withUi.SameRegion(without, 1000, 16, 1260, 100));
  // A shown panel changes its region.
  EXPECT_FALSE(withUi.SameRegion(without, 22, 16, 278, 100));
}

TEST_F(ShowcaseSceneTest, TintsShowStunnedBlueAndHitRed) {
  Showcase({});
  Frame f;
  Draw(f);
  const CameraView v{{0, 1.2f}, 7.5f};
  auto around = [&](Vec2 world, const std::function<bool(Color)>& pred) {
    const Vec2 s = v.WorldToScreen(world);
    const int x = static_cast<int>(s.x), y = static_cast<int>(s.y);
    return f.Count(x - 20, y - 25, x + 20, y + 25, pred);
  };
  // Player2 is stunned: its pixels have no red or green left; Player3 flashes red: no blue or green.
  const int blue = around({0.4f, 1.1f}, [](Color c) { return c.b > 0.2f && c.r < 0.05f && c.g < 0.05f; });
  const int red = around({11.5f, 2.1f}, [](Color c) { return c.r > 0.3f && c.b < 0.3f && c.g < 0.3f; });
  EXPECT_GT(blue, 200);
  EXPECT_GT(red, 200);
  // The untinted Player0 keeps its colours.
  EXPECT_LT(around({-5.5f, 4.1f}, [](Color c) { return c.b > 0.2f && c.r < 0.05f && c.g < 0.05f; }), 20);
}

}  // namespace
}  // namespace rumble::app
