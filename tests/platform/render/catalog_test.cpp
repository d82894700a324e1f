// The sprite and particle catalogues, animation timing, particle motion and
// the camera and letterbox transforms: the data and arithmetic under the renderer.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/core/log.h"
#include "platform/render/backdrop.h"
#include "platform/render/particles.h"
#include "platform/render/sprite_catalog.h"
#include "platform/render/view.h"
#include "platform/resources/resources.h"

namespace rumble {
namespace {

// Reads a shipped asset whole, so the tests can hand real game data to the same parsers they feed
// with inline JSON. A file that cannot be opened raises nothing here and yields an empty string;
// the callers assert on the parse result before looking anything up.
std::string ReadAsset(const std::string& rel) {
  std::ifstream in(DefaultAssetsDir() + "/" + rel);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Ties the look table, the animations and the sprite table of one file together: a look and state
// give an animation, and each of its frame names must in turn be a sprite in the same catalogue.
TEST(SpriteCatalog, ShippedLooksHaveEveryStateWithExistingFrames) {
  SpriteCatalog cat;
  ASSERT_TRUE(cat.Parse(ReadAsset("Sprites/sprites.json")));
  for (int look = 0; look < 4; ++look) {
    const std::string name = "char" + std::to_string(look);
    for (int state = 0; state <= 4; ++state) {
      const AnimationInfo* a = cat.LookAnimation(name, state);
      // Asserted rather than expected, because the loop below dereferences the pointer.
      ASSERT_NE(a, nullptr) << name << " state " << state;
      for (auto& f : a->frames) EXPECT_NE(cat.Find(f), nullptr) << f;
    }
  }
  // Different states show different pictures.
  EXPECT_NE(cat.LookAnimation("char0", 0)->frames[0], cat.LookAnimation("char0", 4)->frames[0]);
  for (const char* s : {"Grass", "Dirt", "Stone", "Brick", "heart_full", "btn_left", "btn_right", "btn_jump",
                        "btn_attack", "panel", "cooldown", "sky", "hills_far", "hills_near"})
    EXPECT_NE(cat.Find(s), nullptr) << s;
  EXPECT_TRUE(cat.Find("panel")->sliced());
}

// Separates two grades of bad input: text that is not JSON, or whose root is not an object, fails
// the whole parse, while a bad entry inside a sound document is logged and dropped and the parse
// still succeeds.
TEST(SpriteCatalog, MalformedEntriesAreSkippedAndUnknownStatesFallBack) {
  Log log("test", false);
  SpriteCatalog cat;
  EXPECT_FALSE(cat.Parse("not json", &log));
  EXPECT_FALSE(cat.Parse("[1,2]", &log));
  ASSERT_TRUE(cat.Parse(R"({"sprites": {
      "ok": {"file": "a.png", "width": 8, "height": 8},
      "nofile": {"width": 8, "height": 8},
      "zero": {"file": "b.png", "width": 0, "height": 8},
      "badpivot": {"file": "c.png", "width": 8, "height": 8, "pivot": [1]}},
    "animations": {"idle": {"frames": ["ok"], "fps": 2}, "empty": {"frames": []}},
    "looks": {"hero": {"states": ["idle"]}, "nobody": {"states": []}}})",
                        &log));
  // The size counts sprites alone: of the four, the ones with no file, a zero width and a
  // one-number pivot are gone, and the animations and looks do not add to it.
  EXPECT_EQ(cat.size(), 1u);
  EXPECT_NE(cat.Find("ok"), nullptr);
  EXPECT_TRUE(log.Contains("nofile", LogLevel::Error));
  // An animation without frames is not kept, so looking it up gives null rather than an empty
  // list.
  EXPECT_EQ(cat.FindAnimation("empty"), nullptr);
  // The fallback to a look's first animation needs at least one state; a look with none gives
  // null, which callers have to expect.
  EXPECT_EQ(cat.LookAnimation("nobody", 0), nullptr);
  // A state the look has no animation for shows its first one.
  EXPECT_EQ(cat.LookAnimation("hero", 3), cat.FindAnimation("idle"));
  // A negative state takes the same fallback as one past the end, so it must not be used as an
  // index.
  EXPECT_EQ(cat.LookAnimation("hero", -1), cat.FindAnimation("idle"));
}

// Checks the drawing flags twice: on shipped art, where a wrong value would show on screen, and on
// inline entries, which pin the defaults and the type checks.
TEST(SpriteCatalog, HowASpriteIsDrawnComesFromItsEntry) {
  SpriteCatalog shipped;
  ASSERT_TRUE(shipped.Parse(ReadAsset("Sprites/sprites.json")));
  // Painted art scales smoothly, pixel art stays crisp; sparks glow, smoke does not.
  for (const char* s : {"sky", "hills_far", "tree_0", "panel", "btn_jump", "heart_full"})
    EXPECT_TRUE(shipped.Find(s)->smooth) << s;
  for (const char* s : {"Grass", "char0_idle_0", "proj_fire", "spark"}) EXPECT_FALSE(shipped.Find(s)->smooth) << s;
  EXPECT_TRUE(shipped.Find("spark")->glow);
  EXPECT_TRUE(shipped.Find("star")->glow);
  EXPECT_FALSE(shipped.Find("smoke")->glow);
  // The pressed look is stored as another sprite's name, not as a picture, so that name has to
  // resolve in the catalogue as well.
  ASSERT_EQ(shipped.Find("button")->pressed, "button_pressed");
  EXPECT_NE(shipped.Find("button_pressed"), nullptr);

  Log log("test", false);
  SpriteCatalog cat;
  ASSERT_TRUE(cat.Parse(R"({"sprites": {
      "lit": {"file": "a.png", "width": 8, "height": 8, "smooth": true, "glow": true, "pressed": "down"},
      "plain": {"file": "b.png", "width": 8, "height": 8},
      "wordy": {"file": "c.png", "width": 8, "height": 8, "smooth": "yes"},
      "numbered": {"file": "d.png", "width": 8, "height": 8, "pressed": 3}}})",
                        &log));
  const SpriteInfo* lit = cat.Find("lit");
  ASSERT_NE(lit, nullptr);
  EXPECT_TRUE(lit->smooth && lit->glow);
  EXPECT_EQ(lit->pressed, "down");
  const SpriteInfo* plain = cat.Find("plain");
  ASSERT_NE(plain, nullptr);
  // Both flags are off and the pressed name is empty unless the entry sets them.
  EXPECT_FALSE(plain->smooth || plain->glow);
  EXPECT_TRUE(plain->pressed.empty());
  // A field of the wrong type makes the entry malformed rather than guessed at.
  EXPECT_EQ(cat.Find("wordy"), nullptr);
  EXPECT_EQ(cat.Find("numbered"), nullptr);
  EXPECT_TRUE(log.Contains("wordy", LogLevel::Error));
}

// The backdrop file refers to sprites by name in a separate file, so renaming a sprite in one
// breaks the other; this test catches that.
TEST(Backdrop, ShippedLayersNameCataloguedSprites) {
  SpriteCatalog sprites;
  ASSERT_TRUE(sprites.Parse(ReadAsset("Sprites/sprites.json")));
  Log log("test", false);
  const BackdropParseResult parsed = ParseBackdrop(ReadAsset("Backdrops/Hills.json"), &log);
  ASSERT_TRUE(parsed.ok);
  ASSERT_EQ(parsed.backdrop.layers.size(), 5u);
  EXPECT_FALSE(log.Contains("Backdrop", LogLevel::Error));
  EXPECT_EQ(parsed.backdrop.layers.front().kind, BackdropLayer::Kind::Cover);
  for (const BackdropLayer& layer : parsed.backdrop.layers) {
    // A layer made of pieces may leave its own sprite empty and name one per piece instead, so
    // both places are checked.
    if (!layer.sprite.empty()) EXPECT_NE(sprites.Find(layer.sprite), nullptr) << layer.sprite;
    for (const BackdropPiece& piece : layer.pieces) EXPECT_NE(sprites.Find(piece.sprite), nullptr) << piece.sprite;
  }
}

TEST(Backdrop, MalformedLayersAreSkippedAndTheRestKept) {
  EXPECT_FALSE(ParseBackdrop("not json").ok);
  // Layers must be an array; an object in its place fails the whole backdrop instead of counting
  // as one bad layer.
  EXPECT_FALSE(ParseBackdrop(R"({"layers": {}})").ok);
  // This sound layer is put after the bad one in each case, so finding it proves that parsing went
  // on past the error.
  const std::string good = R"({"kind": "band", "sprite": "hills", "parallax": [0.5, 0.25], "bottom": -40})";
  // Each row is one bad layer and a word the logged error must contain. The 1e300 row is a valid
  // JSON number that lies far beyond the range of a float.
  const struct { const char* layer; const char* why; } cases[] = {
      {R"("sky")", "not an object"},
      {R"({"kind": "cloud", "sprite": "sky"})", "kind"},
      {R"({"kind": 3, "sprite": "sky"})", "kind"},
      {R"({"kind": "cover"})", "sprite"},
      {R"({"kind": "band", "sprite": "hills", "parallax": [1]})", "parallax"},
      {R"({"kind": "band", "sprite": "hills", "bottom": "low"})", "bottom"},
      {R"({"kind": "cover", "sprite": "sky", "tint": [1, 1, 2, 1]})", "tint"},
      {R"({"kind": "pieces", "pieces": []})", "pieces"},
      {R"({"kind": "pieces", "pieces": [{"sprite": "tree"}]})", "piece"},
      {R"({"kind": "pieces", "pieces": [{"sprite": "tree", "at": [1e300, 0]}]})", "piece"},
      {R"({"kind": "pieces", "from": "left", "pieces": [{"sprite": "tree", "at": [0, 0]}]})", "from"},
      {R"({"kind": "pieces", "wrap": -5, "pieces": [{"sprite": "tree", "at": [0, 0]}]})", "wrap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layer);
    Log log("test", false);
    const BackdropParseResult parsed =
        ParseBackdrop(std::string(R"({"layers": [)") + c.layer + ", " + good + "]}", &log);
    ASSERT_TRUE(parsed.ok);
    ASSERT_EQ(parsed.backdrop.layers.size(), 1u);
    EXPECT_EQ(parsed.backdrop.layers[0].sprite, "hills");
    EXPECT_EQ(parsed.backdrop.layers[0].parallax, (Vec2{0.5f, 0.25f}));
    EXPECT_EQ(parsed.backdrop.layers[0].bottom, -40);
    // The bad layer comes first in the array, so the error names index 0, its position in the file
    // and not among the layers kept.
    EXPECT_TRUE(log.Contains("layer 0", LogLevel::Error));
    EXPECT_TRUE(log.Contains(c.why, LogLevel::Error));
  }
}

// At 4 frames a second each frame lasts 0.25 s, and the three-frame loop 0.75 s. At 100.3 s, 401
// whole frames have passed, and 401 modulo 3 is 2, hence "c". Times below zero show the first
// frame, and an animation that does not loop holds its last.
TEST(AnimationInfo, FrameTiming) {
  AnimationInfo loop{{"a", "b", "c"}, 4, true};
  AnimationInfo once{{"a", "b", "c"}, 4, false};
  struct Case { const AnimationInfo* anim; float t; const char* frame; };
  const Case cases[] = {
      {&loop, -1, "a"}, {&loop, 0, "a"}, {&loop, 0.24f, "a"}, {&loop, 0.25f, "b"},
      {&loop, 0.5f, "c"}, {&loop, 0.75f, "a"}, {&loop, 3.0f, "a"}, {&loop, 100.3f, "c"},
      {&once, 0.6f, "c"}, {&once, 9, "c"},
  };
  for (const Case& c : cases) EXPECT_EQ(*c.anim->FrameAt(c.t), c.frame) << "t=" << c.t;
  // With no frames there is nothing to point at, so the result is null and must be checked before
  // use.
  EXPECT_EQ(AnimationInfo{}.FrameAt(1), nullptr);
}

TEST(ParticleCatalog, ShippedEffectsAndMalformedOnes) {
  ParticleCatalog cat;
  ASSERT_TRUE(cat.Parse(ReadAsset("Sprites/particles.json")));
  for (const char* e : {"playerSpawn", "playerDeath", "playerHeal", "playerTeleport", "pickupSpawn"}) {
    const ParticleEffectInfo* info = cat.Find(e);
    ASSERT_NE(info, nullptr) << e;
    EXPECT_GT(info->duration, 0) << e;
  }
  Log log("test", false);
  ASSERT_TRUE(cat.Parse(R"({"effects": {
      "ok": {"texture": "spark", "count": 3},
      "badmode": {"mode": "sideways"},
      "huge": {"count": 5000000},
      "wordy": {"count": "ten"},
      "vast": {"count": 1e20},
      "nolife": {"lifetime": [0, 0]}}})",
                        &log));
  // The same catalogue held the shipped effects a moment ago, so a size of 1 also shows that a new
  // parse replaces the old contents instead of adding to them.
  EXPECT_EQ(cat.size(), 1u);
  // Five million fits an int, so this entry is refused for its size and not for its type.
  EXPECT_TRUE(log.Contains("huge", LogLevel::Error));
  // A value of the wrong type or past an int is refused with the file and the key, never
  // thrown out of the game or narrowed.
  EXPECT_TRUE(log.Contains(R"(particles.json: effect "wordy": "count" must be a whole number)", LogLevel::Error));
  EXPECT_TRUE(log.Contains(R"(particles.json: effect "vast": "count" must be a whole number)", LogLevel::Error));
}

// The particles are worked out from the effect, a seed and an age, with no state carried between
// calls, so any age can be asked for directly. The vector is cleared between calls so that each
// count belongs to one call.
TEST(Particles, BurstAndContinuousOverTheEffectsLife) {
  ParticleEffectInfo burst;
  burst.count = 20;
  burst.lifetimeMin = 0.5f;
  burst.lifetimeMax = 1.0f;
  // Equal limits fix the speed, so every particle is equally far from the centre whatever its
  // direction, and one distance can be checked for all.
  burst.speedMin = burst.speedMax = 2;
  burst.colorStart = {1, 0, 0, 1};
  burst.colorEnd = {0, 0, 1, 0};
  std::vector<Particle> out;
  SimulateParticles(burst, 7, 0, out);
  EXPECT_EQ(out.size(), 20u);  // all at once, at the centre
  for (auto& p : out) EXPECT_NEAR(p.offset.Length(), 0, 1e-5);
  out.clear();
  SimulateParticles(burst, 7, 0.25f, out);
  // The shortest life is 0.5 s, so none has died by 0.25 s. Each has used between a quarter and a
  // half of its life, which keeps red ahead of blue.
  ASSERT_EQ(out.size(), 20u);
  for (auto& p : out) {
    EXPECT_NEAR(p.offset.Length(), 0.5f, 1e-4);  // speed 2 for 0.25 s, no gravity
    EXPECT_GT(p.color.r, p.color.b);             // early in life: nearer the start colour
  }
  out.clear();
  SimulateParticles(burst, 7, 1.0f, out);
  // No life is longer than 1.0 s, so at that age the burst is over.
  EXPECT_TRUE(out.empty());

  // The same seed and age give the same picture; another seed another one.
  std::vector<Particle> a, b, c;
  SimulateParticles(burst, 7, 0.3f, a);
  SimulateParticles(burst, 7, 0.3f, b);
  SimulateParticles(burst, 8, 0.3f, c);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].offset, b[i].offset);
  EXPECT_NE(a[0].offset, c[0].offset);

  ParticleEffectInfo stream = burst;
  stream.mode = ParticleEffectInfo::Mode::Continuous;
  stream.duration = 1;
  // Lives of 10 s outlast the test, so the count below is of births alone: 20 over 1 s is one
  // every 0.05 s, making ten steps by 0.5 s plus the one born at 0.
  stream.lifetimeMin = stream.lifetimeMax = 10;
  out.clear();
  SimulateParticles(stream, 1, 0.5f, out);
  EXPECT_EQ(out.size(), 11u);  // born at 0, 0.05, ... 0.5
  out.clear();
  // An age before the effect's start gives no particles rather than an early first one.
  SimulateParticles(stream, 1, -0.1f, out);
  EXPECT_TRUE(out.empty());

  ParticleEffectInfo falling = burst;
  // Without any speed of their own the particles move by gravity alone: half of 2 times 0.5
  // squared is 0.25 down.
  falling.speedMin = falling.speedMax = 0;
  falling.gravity = 2;
  out.clear();
  SimulateParticles(falling, 1, 0.5f, out);
  for (auto& p : out) EXPECT_NEAR(p.offset.y, -0.25f, 1e-5);  // positive gravity pulls down
}

// World y points up and screen y down, so a point one unit above the centre lands at 360 - 72 =
// 288. The last two rows sit on the top and bottom edges, 5 units from the centre.
TEST(CameraView, WorldToScreenAndBack) {
  CameraView v;
  v.center = {2, 1};
  v.orthographicSize = 5;  // 72 pixels per unit on a 720-pixel screen
  EXPECT_FLOAT_EQ(v.PixelsPerUnit(), 72);
  const struct { Vec2 world, screen; } cases[] = {
      {{2, 1}, {640, 360}}, {{3, 1}, {712, 360}}, {{2, 2}, {640, 288}}, {{2, 6}, {640, 0}}, {{-2, -4}, {352, 720}}};
  for (auto& c : cases) {
    const Vec2 s = v.WorldToScreen(c.world);
    EXPECT_NEAR(s.x, c.screen.x, 1e-3);
    EXPECT_NEAR(s.y, c.screen.y, 1e-3);
    // Starts from the table's screen point, not from the result above, so an error in one
    // direction cannot cancel out in the other.
    const Vec2 w = v.ScreenToWorld(c.screen);
    EXPECT_NEAR(w.x, c.world.x, 1e-4);
    EXPECT_NEAR(w.y, c.world.y, 1e-4);
  }
  // The orthographic size is half the height; half the width follows from the 16:9 screen, about
  // 8.89 units.
  EXPECT_NEAR(v.HalfExtent().x, 5 * 16.0f / 9.0f, 1e-4);
}

// The smaller of the two window-to-logical ratios sets the scale and the spare space is split
// evenly. For 2340x1080 they are about 1.83 and 1.5, so the picture is 1920x1080 with (2340 -
// 1920) / 2 = 210 at each side. A window with no width gives an empty box.
TEST(Letterbox, FitsTheLogicalScreenInAnyWindow) {
  const Vec2 logical{1280, 720};
  const struct { int w, h; Letterbox box; } cases[] = {
      {1280, 720, {0, 0, 1280, 720}},
      {2560, 1440, {0, 0, 2560, 1440}},
      {2340, 1080, {210, 0, 1920, 1080}},   // a phone held sideways: bars left and right
      {1280, 1024, {0, 152, 1280, 720}},    // a squarer screen: bars above and below
      {0, 720, {0, 0, 0, 0}},
  };
  for (auto& c : cases) {
    const Letterbox b = Letterbox::Fit(logical, c.w, c.h);
    EXPECT_FLOAT_EQ(b.x, c.box.x) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(b.y, c.box.y) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(b.width, c.box.width) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(b.height, c.box.height) << c.w << "x" << c.h;
  }
  const Letterbox phone = Letterbox::Fit(logical, 2340, 1080);
  // Goes back from window pixels to logical ones: take off the 210-pixel bar, then divide by the
  // scale of 1.5, so 960 becomes 640 and 540 becomes 360.
  const Vec2 p = phone.ToLogical({210 + 960, 540}, logical);
  EXPECT_FLOAT_EQ(p.x, 640);
  EXPECT_FLOAT_EQ(p.y, 360);
}

}  // namespace
}  // namespace rumble
