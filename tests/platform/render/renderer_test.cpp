// Frames drawn by the software target, checked pixel by pixel: mirroring, draw
// order, fills, particle effects, missing art, backdrop layers and letterboxing.
#include <gtest/gtest.h>

#include <functional>

#include "platform/core/engine.h"
#include "platform/render/offscreen.h"
#include "platform/render/renderer.h"
#include "platform/render/sprite.h"
#include "platform/resources/resources.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"
#include "tests/support/drawn_frame.h"
#include "tests/support/test_engine.h"

namespace rumble {
namespace {

using test::ConfigIn;
using test::Frame;
using test::Near;
using test::TempDir;

class RendererTest : public ::testing::Test {
 protected:
  RendererTest() : engine(ConfigIn(dir, "render")) {}

  // The scenes here draw no backdrop: the world and the widgets alone.
  void Draw(Frame& f, bool ui = true) {
    RendererSettings rs;
    rs.drawUi = ui;
    stats = test::DrawInto(f, engine, rs);
  }
  // A black world with a camera at the origin, 5 units half-height (72 px per unit).
  void BlankScene(const std::function<void(Engine&)>& build) {
    engine.RegisterScene("Blank", [build](Engine& e) {
      GameObject& cam = e.CreateObject("Camera");
      auto& c = cam.AddComponent<Camera>();
      c.orthographicSize = 5;
      c.background = Color::Black();
      build(e);
    });
    engine.LoadScene("Blank");
    engine.Step(1.0f / 60);
  }
  static SpriteRenderer& Rect(Engine& e, Vec3 at, Color c, int order = 0, const std::string& sprite = "") {
    GameObject& o = e.CreateObject("Rect");
    o.SetPosition(at);
    auto& sr = o.AddComponent<SpriteRenderer>();
    sr.color = c;
    sr.sortingOrder = order;
    sr.sprite = sprite;
    return sr;
  }

  TempDir dir{"render"};
  Engine engine;
  Renderer::FrameStats stats;
};

TEST_F(RendererTest, NegativeScaleMirrorsTheSprite) {
  BlankScene([](Engine& e) {
    Rect(e, {-2, 0, 0}, Color::White(), 0, "btn_right").size = {2, 2};
    Rect(e, {2, 0, 0}, Color::White(), 0, "btn_right").size = {2, 2};
    e.objects().back()->SetLocalScale({-1, 1, 1});
  });
  Frame f;
  Draw(f, false);
  // The left sprite spans 640-144-72 .. 640-144+72; the right one mirrors it about its own centre.
  int mismatches = 0;
  for (int y = 300; y < 420; y += 3)
    for (int dx = -70; dx < 70; ++dx)
      mismatches += !Near(f.target.PixelAt(640 - 144 + dx, y), f.target.PixelAt(640 + 144 - dx - 1, y), 0.1f);
  EXPECT_LT(mismatches, 60);
  // And it is not symmetric itself (an arrow), so the check means something.
  int asym = 0;
  for (int y = 300; y < 420; y += 3)
    for (int dx = -70; dx < 70; ++dx)
      asym += !Near(f.target.PixelAt(640 - 144 + dx, y), f.target.PixelAt(640 - 144 - dx - 1, y), 0.1f);
  EXPECT_GT(asym, 200);
}

TEST_F(RendererTest, SortingOrderDecidesWhatIsOnTop) {
  for (int redOrder : {1, -1}) {
    SCOPED_TRACE(redOrder);
    BlankScene([redOrder](Engine& e) {
      Rect(e, {0, 0, 0}, Color::Red(), redOrder);
      Rect(e, {0, 0, 0}, Color::Blue(), 0);
    });
    Frame f;
    Draw(f, false);
    EXPECT_TRUE(Near(f.target.PixelAt(640, 360), redOrder > 0 ? Color::Red() : Color::Blue()));
    EXPECT_EQ(stats.sprites, 2);
  }
}

TEST_F(RendererTest, InvisibleDisabledAndInactiveSpritesAreSkipped) {
  BlankScene([](Engine& e) {
    Rect(e, {-3, 0, 0}, Color::Red()).visible = false;
    Rect(e, {0, 0, 0}, Color::Red()).SetEnabled(false);
    Rect(e, {3, 0, 0}, Color::Red()).gameObject().SetActive(false);
    Rect(e, {0, 3, 0}, Color::Red());
  });
  Frame f;
  Draw(f, false);
  EXPECT_EQ(stats.sprites, 1);
  EXPECT_TRUE(Near(f.target.PixelAt(640, 360), Color::Black()));
  EXPECT_TRUE(Near(f.target.PixelAt(640, 360 - 216), Color::Red()));
}

TEST_F(RendererTest, LabelFollowsItsObjectAtOneScreenSizeWhateverTheZoom) {
  // A name over a character: at the object's position plus its offset, the same height in
  // pixels for a near and a far camera, and nothing for an empty text.
  for (float half : {2.5f, 10.0f}) {
    SCOPED_TRACE(half);
    BlankScene([half](Engine& e) {
      e.objects().front()->GetComponent<Camera>()->orthographicSize = half;
      GameObject& o = e.CreateObject("Named");
      o.SetPosition({1, -1, 0});
      auto& label = o.AddComponent<WorldLabel>();
      label.text = "WWWW";
      label.color = Color::Red();
      label.offset = {0, 2};
      label.pixelSize = 30;
      e.CreateObject("Unnamed").AddComponent<WorldLabel>().text = "";
    });
    Frame f;
    Draw(f, false);
    EXPECT_EQ(stats.sprites, 1);
    const float ppu = 360 / half;
    const int cx = static_cast<int>(640 + 1 * ppu), cy = static_cast<int>(360 - 1 * ppu);
    const auto red = [](Color c) { return c.r > 0.8f && c.g < 0.3f; };
    EXPECT_GT(f.Count(cx - 40, cy - 12, cx + 40, cy + 12, red), 200);
    // Its height is the font's, not the world's: nothing red well above or below the line.
    EXPECT_EQ(f.Count(cx - 80, cy - 60, cx + 80, cy - 25, red), 0);
    EXPECT_EQ(f.Count(cx - 80, cy + 25, cx + 80, cy + 60, red), 0);
  }
}

TEST_F(RendererTest, LabelsThatKeepApartStackInsteadOfCoveringEachOther) {
  // Two names over one spot: kept apart, both can be read, the first where it belongs and the
  // second a line above it; left to themselves, the second covers the first.
  for (bool apart : {true, false}) {
    SCOPED_TRACE(apart);
    BlankScene([apart](Engine& e) {
      for (Color c : {Color::Red(), Color::Blue()}) {
        GameObject& o = e.CreateObject("Named");
        auto& label = o.AddComponent<WorldLabel>();
        label.text = "WWWW";
        label.color = c;
        label.keepApart = apart;
      }
    });
    Frame f;
    Draw(f, false);
    const auto red = [](Color c) { return c.r > 0.8f && c.g < 0.3f && c.b < 0.3f; };
    const auto blue = [](Color c) { return c.b > 0.8f && c.r < 0.3f && c.g < 0.3f; };
    const int redAtPlace = f.Count(560, 348, 720, 372, red), blueAtPlace = f.Count(560, 348, 720, 372, blue);
    const int blueAbove = f.Count(560, 310, 720, 345, blue);
    if (apart) {
      EXPECT_GT(redAtPlace, 150);
      EXPECT_EQ(blueAtPlace, 0);
      EXPECT_GT(blueAbove, 150);
    } else {
      EXPECT_EQ(redAtPlace, 0);
      EXPECT_GT(blueAtPlace, 150);
    }
  }
}

TEST_F(RendererTest, AWidgetsOpacityFadesItAndTheWidgetsUnderIt) {
  Image* panel = nullptr;
  BlankScene([&panel](Engine& e) {
    GameObject& o = e.CreateObject("Panel");
    panel = &o.AddComponent<Image>();
    panel->size = {400, 200};
    panel->color = Color::Red();
    GameObject& child = e.CreateObject("Part", &o);
    auto& part = child.AddComponent<Image>();
    part.anchor = {0, 0};
    part.size = {100, 100};
    part.color = Color::White();
    part.drawOrder = 1;
  });
  Frame whole;
  Draw(whole, true);
  EXPECT_TRUE(Near(whole.target.PixelAt(520, 360), Color::Red()));
  EXPECT_TRUE(Near(whole.target.PixelAt(640, 360), Color::White()));
  panel->opacity = 0.25f;
  Frame faded;
  Draw(faded, true);
  // A quarter of the panel over the black world, a quarter of its part over that.
  EXPECT_TRUE(Near(faded.target.PixelAt(520, 360), {0.25f, 0, 0, 1}, 0.02f));
  EXPECT_TRUE(Near(faded.target.PixelAt(640, 360), {0.4375f, 0.25f, 0.25f, 1}, 0.02f));
}

TEST_F(RendererTest, AShrinkingTextKeepsALongLineWithinItsWidth) {
  // A winner's line far wider than its widget: drawn as it is, it runs past both edges; a text
  // that shrinks keeps every line inside, still drawn.
  for (bool shrink : {false, true}) {
    SCOPED_TRACE(shrink);
    BlankScene([shrink](Engine& e) {
      auto& t = e.CreateObject("Line").AddComponent<Text>();
      t.text = "Somebody With A Long Name Wins\nshort";
      t.fontSize = 60;
      t.bold = true;
      t.size = {400, 200};
      t.color = Color::Red();
      t.shrinkToFit = shrink;
    });
    Frame f;
    Draw(f, true);
    const auto red = [](Color c) { return c.r > 0.8f && c.g < 0.3f; };
    const int outside = f.Count(0, 260, 436, 460, red) + f.Count(844, 260, 1280, 460, red);
    if (shrink) EXPECT_EQ(outside, 0);
    else EXPECT_GT(outside, 100);
    EXPECT_GT(f.Count(440, 260, 840, 460, red), 200);
  }
}

TEST_F(RendererTest, UnknownSpriteIsAColouredRectangleAndTilesMeetWithoutGaps) {
  BlankScene([](Engine& e) {
    Rect(e, {0, 2, 0}, {0, 1, 0, 1}, 0, "no_such_sprite");
    for (int x = -3; x <= 3; ++x) Rect(e, {static_cast<float>(x) + 0.5f, -2, 0}, Color::White(), 0, "Stone");
  });
  Frame f;
  Draw(f, false);
  EXPECT_TRUE(Near(f.target.PixelAt(640, 360 - 144), {0, 1, 0, 1}));
  // Along the row of tiles no column is left black.
  const int y = 360 + 144;
  int gaps = 0;
  for (int x = 640 - 3 * 72 + 2; x < 640 + 4 * 72 - 2; ++x) gaps += Near(f.target.PixelAt(x, y), Color::Black(), 0.01f);
  EXPECT_EQ(gaps, 0);
}

TEST_F(RendererTest, ImageFillMethods) {
  struct Case { Image::FillMethod method; float amount; Vec2 filled, empty; };
  // A 200x200 white square at the screen's centre (540..740, 260..460).
  const Case cases[] = {
      {Image::FillMethod::Horizontal, 0.5f, {560, 360}, {720, 360}},  // from the left
      {Image::FillMethod::Vertical, 0.5f, {640, 440}, {640, 280}},    // from the bottom
      {Image::FillMethod::Radial, 0.25f, {700, 300}, {580, 300}},     // clockwise from twelve o'clock
      {Image::FillMethod::Radial, 0.75f, {580, 420}, {580, 300}},
      {Image::FillMethod::None, 0.0f, {560, 300}, {0, 0}},            // no method: always whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.method));
    SCOPED_TRACE(c.amount);
    BlankScene([&](Engine& e) {
      GameObject& o = e.CreateObject("Fill");
      auto& img = o.AddComponent<Image>();
      img.size = {200, 200};
      img.fillMethod = c.method;
      img.fillAmount = c.amount;
    });
    Frame f;
    Draw(f, true);
    EXPECT_TRUE(Near(f.target.PixelAt(static_cast<int>(c.filled.x), static_cast<int>(c.filled.y)), Color::White()));
    EXPECT_TRUE(Near(f.target.PixelAt(static_cast<int>(c.empty.x), static_cast<int>(c.empty.y)), Color::Black()));
  }
}

TEST_F(RendererTest, ButtonPressedLookDiffersAndHiddenWidgetsDrawNothing) {
  BlankScene([](Engine& e) {
    GameObject& o = e.CreateObject("Jump");
    auto& b = o.AddComponent<Button>();
    b.sprite = "btn_jump";
    b.size = {160, 160};
    GameObject& t = e.CreateObject("Label");
    auto& text = t.AddComponent<Text>();
    text.text = "HIDDEN";
    text.anchor = {0.5f, 0.2f};
    text.size = {400, 80};
    t.SetActive(false);
  });
  Frame up;
  Draw(up, true);
  EXPECT_EQ(stats.widgets, 1);
  EXPECT_EQ(up.Count(440, 104, 840, 184, [](Color c) { return !Near(c, Color::Black(), 0.01f); }), 0);
  engine.ui().PointerDown({640, 360});
  engine.Step(1.0f / 60);
  Frame down;
  Draw(down, true);
  EXPECT_FALSE(up.SameRegion(down, 560, 280, 720, 440));
}

TEST_F(RendererTest, ParticleEffectDrawsWhileItLives) {
  BlankScene([](Engine& e) {
    GameObject& o = e.CreateObject("Fx");
    auto& fx = o.AddComponent<ParticleEffect>();
    fx.effect = "playerDeath";
  });
  Frame empty;
  engine.Step(0.1f);
  Frame alive;
  Draw(alive, false);
  EXPECT_GT(stats.particles, 5);
  EXPECT_GT(alive.Count(540, 260, 740, 460, [](Color c) { return !Near(c, Color::Black(), 0.02f); }), 300);
  for (int i = 0; i < 30; ++i) engine.Step(0.1f);  // past the longest lifetime
  Frame over;
  Draw(over, false);
  EXPECT_EQ(stats.particles, 0);
}

TEST_F(RendererTest, AnimationStateChangesThePicture) {
  BlankScene([](Engine& e) {
    auto& sr = Rect(e, {0, 0, 0}, Color::White());
    sr.size = {3, 3};
    auto& a = sr.gameObject().AddComponent<Animator>();
    a.animationSet = "char0";
  });
  Frame idle;
  Draw(idle, false);
  engine.objects().back()->GetComponent<Animator>()->SetInteger("State", 4);
  Frame dead;
  Draw(dead, false);
  EXPECT_FALSE(idle.SameRegion(dead, 532, 252, 748, 468));
  // A sprite with a look never falls back to the plain rectangle of its colour.
  EXPECT_LT(idle.Count(532, 252, 748, 468, [](Color c) { return Near(c, Color::White(), 0.001f); }), 216 * 216 / 2);
}

TEST_F(RendererTest, BackdropLayersDrawWhereTheirDataPutsThem) {
  // A 32x32 opaque tile as every picture; the screen is 1280x720, 72 pixels per unit.
  auto pieces = [](BackdropLayer::Edge from, Vec2 pivot, Vec2 at, float wrap = 0, Vec2 parallax = {}) {
    BackdropLayer l;
    l.from = from;
    l.pivot = pivot;
    l.wrap = wrap;
    l.parallax = parallax;
    l.pieces = {{"Stone", at, 0}};
    return l;
  };
  auto band = [](float bottom) {
    BackdropLayer l;
    l.kind = BackdropLayer::Kind::Band;
    l.sprite = "Stone";
    l.bottom = bottom;  // stretched to 1280 wide, so 1280 tall
    return l;
  };
  using Edge = BackdropLayer::Edge;
  const struct Case {
    const char* what;
    BackdropLayer layer;
    float cameraX;
    Vec2 covered, clear;
  } cases[] = {
      {"top-left pivot from the top", pieces(Edge::Top, {0, 0}, {100, 50}), 0, {116, 66}, {95, 66}},
      {"bottom-centre pivot from the bottom", pieces(Edge::Bottom, {0.5f, 1}, {640, 100}), 0, {640, 604}, {640, 630}},
      // Off the left side by more than its wrap: it comes back on the right of a strip 1280 + 2 x 100 wide.
      {"wrapped round", pieces(Edge::Top, {0, 0}, {-300, 50}, 100), 0, {1196, 66}, {116, 66}},
      // The camera two units right: half-parallax moves the piece 72 pixels left.
      {"parallax", pieces(Edge::Top, {0, 0}, {200, 50}, 100, {0.5f, 0}), 2, {144, 66}, {216, 66}},
      {"band", band(600), 0, {640, 60}, {640, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlankScene([](Engine&) {});
    engine.Find("Camera")->SetPosition({c.cameraX, 0, -10});
    Frame f;
    RendererSettings rs;
    rs.drawUi = false;
    rs.backdrop.layers = {c.layer};
    test::DrawInto(f, engine, rs);
    EXPECT_FALSE(Near(f.target.PixelAt(static_cast<int>(c.covered.x), static_cast<int>(c.covered.y)), Color::Black(), 0.01f));
    EXPECT_TRUE(Near(f.target.PixelAt(static_cast<int>(c.clear.x), static_cast<int>(c.clear.y)), Color::Black(), 0.01f));
  }
}

TEST_F(RendererTest, WideTargetIsLetterboxed) {
  BlankScene([](Engine& e) { Rect(e, {0, 0, 0}, Color::Red()).size = {100, 100}; });
  Frame wide(1600, 720);
  Draw(wide, false);
  // 1280x720 fits at scale 1 with 160-pixel bars left and right.
  EXPECT_TRUE(Near(wide.target.PixelAt(80, 360), Color::Black()));
  EXPECT_TRUE(Near(wide.target.PixelAt(1520, 360), Color::Black()));
  EXPECT_TRUE(Near(wide.target.PixelAt(170, 360), Color::Red()));
  EXPECT_TRUE(Near(wide.target.PixelAt(1430, 360), Color::Red()));
}

}  // namespace
}  // namespace rumble
