// Spell art: one glyph per element, drawn as a flying projectile (facing right, the renderer turns
// it along its path) and on a framed 64 px icon; plus the objects some spells leave behind.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "canvas.h"
#include "output.h"
#include "random.h"
#include "sheets.h"

namespace rumble::artgen {

namespace {

constexpr float kPi = 3.14159265f;
// Projectiles are 32 px and half a unit across.
constexpr float kProjectilePpu = 64;
// A 32 px picture covers one unit here, so the 64 px bloom and burst cover two.
constexpr float kRemainsPpu = 32;

using Glyph = std::function<void(Canvas&)>;

// `draw` runs on two canvases: straight onto a 32 px projectile, and through a scaled view onto a
// 64 px icon. A glyph must therefore stay in the design box and leave the view alone.
struct Element {
  std::string name;
  Rgba frame;  // icon background
  Glyph draw;  // in a 32 x 32 design box, centre (16, 16)
};

// The colour runs out at the same radius as the disc, so no edge shows. Glyphs call it first, so
// that their solid shapes lie on top.
void Glow(Canvas& c, P at, float r, Rgba colour) {
  c.Fill(Circle(at.x, at.y, r), Radial(colour, WithAlpha(colour, 0), at, r));
}

void Sparkle(Canvas& c, P at, float r, Rgba colour) {
  c.Fill(Star(at.x, at.y, r, r * 0.28f, 4), colour);
}

void Fire(Canvas& c) {
  const Rgba ink = Hex(0x7a1e10);
  Glow(c, {20, 16}, 12, Hex(0xff8a2a, 0.45f));
  // The tail starts at the head's centre with the head's own radius, 7, so the two join without a
  // step. It thins out towards the left because the glyph flies right.
  Sdf outer = Union(Circle(21, 16, 7), Tapered({21, 16}, {12, 11}, {1.5f, 13}, 7, 0.6f));
  c.FillOutlined(outer, Linear(Hex(0xd8321e), Hex(0xff6a2a), {4, 0}, {26, 0}), ink, 1.1f);
  // Each inner layer is smaller and 1 px further forward: radii 7, 4.8 and 2.8 at x = 21, 22 and
  // 23. The hot core thus sits near the leading edge.
  Sdf mid = Union(Circle(22, 16, 4.8f), Tapered({22, 16}, {15, 13}, {7, 14}, 4.8f, 0.5f));
  c.Fill(mid, Hex(0xffa83a));
  c.Fill(Union(Circle(23, 16, 2.8f), Tapered({23, 16}, {19, 15}, {14, 15.5f}, 2.8f, 0.4f)), Hex(0xfff2a8));
}

void Ice(Canvas& c) {
  const Rgba ink = Hex(0x1c3f7a);
  Glow(c, {17, 16}, 13, Hex(0x9ae8ff, 0.35f));
  Sdf shard = Polygon({{3, 16}, {17, 10}, {30, 16}, {17, 22}});
  c.FillOutlined(shard, Linear(Hex(0xe8fbff), Hex(0x5ab8f0), {10, 10}, {22, 22}), ink, 1.1f);
  // Covers only the upper half of the shard and stays inside its outline, so the lower half reads
  // as the shaded side.
  c.Fill(Polygon({{5, 16}, {17, 11.3f}, {28, 16}}), Hex(0xffffff, 0.55f));
  c.Fill(Capsule(8, 16, 26, 16, 0.35f), Hex(0x8fd4f5));
  Sparkle(c, {8, 9}, 3, Hex(0xffffff));
  Sparkle(c, {24, 24}, 2.2f, Hex(0xe0f8ff));
}

void Spark(Canvas& c) {
  Glow(c, {16, 16}, 15, Hex(0xfff06a, 0.5f));
  // The seed is fixed, so the projectile, the icons and Burst() all show the same bolts.
  Rng rng(12);
  for (int i = 0; i < 6; ++i) {
    float a = static_cast<float>(i) / 6 * 2 * kPi + 0.3f;
    P p{16, 16};
    for (int s = 0; s < 3; ++s) {
      // Joints lie 4.5, 8 and 11.5 px from the centre, each turned by up to 0.35 radians from the
      // arm's own direction, which makes the zigzag.
      float r = 4.5f + static_cast<float>(s) * 3.5f;
      float j = rng.Range(-0.35f, 0.35f);
      P q{16 + std::cos(a + j) * r, 16 + std::sin(a + j) * r};
      c.FillOutlined(Capsule(p.x, p.y, q.x, q.y, 0.8f - static_cast<float>(s) * 0.15f), Hex(0xfffbe0), Hex(0xe0a000, 0.9f), 0.7f);
      // The next segment starts where this one ended, which keeps the bolt in one piece.
      p = q;
    }
  }
  // Drawn last: the ball's radius of 6 hides the first joints at 4.5, so the bolts seem to leave
  // its surface.
  c.FillOutlined(Circle(16, 16, 6), Radial(Hex(0xffffff), Hex(0xffe84a), {14.5f, 14.5f}, 6.5f), Hex(0xb07800), 1.1f);
}

void Poison(Canvas& c) {
  const Rgba ink = Hex(0x1f5a1a);
  // Head and tail are joined before outlining, so no ink line runs between them.
  Sdf blob = Union(Circle(19, 16, 8), Tapered({19, 16}, {10, 20}, {3, 17}, 7, 1.0f));
  c.FillOutlined(blob, Linear(Hex(0xb6f25a), Hex(0x4aa83a), {12, 9}, {22, 24}), ink, 1.1f);
  c.Fill(Circle(21.5f, 13, 2.4f), Hex(0xeaffc0, 0.8f));
  for (P b : {P{16, 19}, P{22, 19.5f}, P{9, 17}}) c.Fill(Ring(b.x, b.y, 1.3f, 0.8f), Hex(0xeaffc0, 0.9f));
  c.FillOutlined(Circle(27, 8, 1.8f), Hex(0xb6f25a), ink, 0.9f);
}

void Arcane(Canvas& c) {
  const Rgba ink = Hex(0x3d1466);
  Glow(c, {18, 16}, 14, Hex(0xd07aff, 0.35f));
  // The cutting circle lies 6 px to the left and reaches x = 20.5, while the moon reaches 27. That
  // leaves a crescent 6.5 px thick at its right, with the bulge leading. The sparkles below sit in
  // the hollow.
  Sdf moon = Subtract(Circle(15, 16, 12), Circle(9, 16, 11.5f));
  c.FillOutlined(moon, Linear(Hex(0xf6c4ff), Hex(0x9a48e8), {26, 6}, {20, 28}), ink, 1.1f);
  Sparkle(c, {12, 10}, 3.2f, Hex(0xfff0ff));
  Sparkle(c, {9, 22}, 2.4f, Hex(0xf0c8ff));
  Sparkle(c, {16, 16}, 1.8f, Hex(0xffffff));
}

void StoneGlyph(Canvas& c) {
  const Rgba ink = Hex(0x3a2a20);
  Sdf rock = Grow(Polygon({{8, 10}, {15, 6}, {23, 7}, {27, 13}, {26, 21}, {20, 26}, {11, 25}, {6, 19}}), 0.8f);
  c.FillOutlined(rock, Linear(Hex(0xc2a88a), Hex(0x7a624e), {9, 7}, {24, 26}), ink, 1.2f);
  c.Fill(Ellipse(20, 18, 2.6f, 2.0f), Hex(0x6e5644));
  c.Fill(Ellipse(12, 19, 1.6f, 1.3f), Hex(0x6e5644));
  c.Fill(Ellipse(13, 11, 3.2f, 1.6f), Hex(0xe8d8c0, 0.8f));
  // The two short strokes behind the rock suggest speed, so they belong on the left.
  c.Fill(Capsule(2, 12, 5, 12, 0.8f), Hex(0xffffff, 0.6f));
  c.Fill(Capsule(1, 18, 4, 18, 0.8f), Hex(0xffffff, 0.6f));
}

void Leaf(Canvas& c) {
  const Rgba ink = Hex(0x1d4d1a);
  Sdf leaf = Rotate(Intersect(Circle(16, 24, 13), Circle(16, 8, 13)), 16, 16, kPi * 0.5f - 0.35f);
  c.FillOutlined(leaf, Linear(Hex(0x9ae85a), Hex(0x3a9a3a), {8, 8}, {24, 24}), ink, 1.1f);
  c.Fill(Rotate(Capsule(6, 16, 26, 16, 0.55f), 16, 16, -0.35f), Hex(0x2a7a2a));
  for (float t : {-4.f, 0.f, 4.f}) {
    c.Fill(Rotate(Capsule(16 + t, 16, 18 + t, 12.5f, 0.4f), 16, 16, -0.35f), Hex(0x2a7a2a));
    c.Fill(Rotate(Capsule(16 + t, 16, 18 + t, 19.5f, 0.4f), 16, 16, -0.35f), Hex(0x2a7a2a));
  }
  c.FillOutlined(Rotate(Capsule(2, 16, 6, 16, 0.8f), 16, 16, -0.35f), Hex(0x6a4a2a), ink, 0.8f);
}

void Shadow(Canvas& c) {
  const Rgba ink = Hex(0x120a24);
  Glow(c, {19, 16}, 14, Hex(0x8a3aff, 0.4f));
  // Both tails begin inside the head at radius 3.5, above and below its middle, so the union gives
  // one silhouette with two trailing wisps.
  Sdf body = Union(Circle(19, 16, 7.5f), Union(Tapered({19, 12}, {10, 8}, {2, 11}, 3.5f, 0.5f),
                                               Tapered({19, 19}, {10, 24}, {3, 21}, 3.5f, 0.5f)));
  // The outline is lighter than the body, the reverse of most glyphs, so the dark shape still
  // stands out on a dark background.
  c.FillOutlined(body, Radial(Hex(0x5a2a9a), Hex(0x22103e), {21, 14}, 10), Hex(0xb88aff), 1.0f);
  c.Fill(Circle(19, 16, 7.5f), Radial(WithAlpha(ink, 0), WithAlpha(ink, 0), {19, 16}, 8));
  c.Fill(Ellipse(19.5f, 15, 1.2f, 1.7f), Hex(0xffe04a));
  c.Fill(Ellipse(23.5f, 15, 1.2f, 1.7f), Hex(0xffe04a));
}

void Wind(Canvas& c) {
  const Rgba ink = Hex(0x2a5a7a);
  auto swirl = [&](float cx, float cy, float r, float len) {
    // The rectangle keeps the upper half of the ring and half a pixel more, so the arc overlaps
    // the tail at y = cy. The tail's radius of 1.1 is half the ring's thickness of 2.2, so both
    // have the same width where they meet.
    Sdf arc = Intersect(Ring(cx, cy, r, 2.2f), RoundRect(cx - r - 2, cy - r - 2, cx + r + 2, cy + 0.5f, 0));
    Sdf tail = Capsule(cx - r, cy, cx - r - len, cy, 1.1f);
    c.FillOutlined(Union(arc, tail), Linear(Hex(0xffffff), Hex(0xaeeaff), {cx - r, 0}, {cx + r, 0}), ink, 0.9f);
  };
  // The arc spans x = 16 to 26 and the tail runs back from 16 to 6.
  swirl(21, 12, 5, 10);
  swirl(17, 20, 4, 9);
  c.FillOutlined(Capsule(6, 26, 20, 26, 1.1f), Hex(0xdaf6ff), ink, 0.9f);
}

void Holy(Canvas& c) {
  Glow(c, {16, 16}, 15, Hex(0xffe47a, 0.55f));
  c.FillOutlined(Star(16, 16, 13, 3.5f, 4), Linear(Hex(0xffffff), Hex(0xffc83a), {10, 6}, {22, 26}), Hex(0x9a6a00), 1.1f);
  // Turned by 45 degrees, so its points fall between those of the large star.
  c.Fill(Star(16, 16, 7, 2.5f, 4, kPi / 4), Hex(0xfff6c8));
  c.Fill(Circle(16, 16, 2.5f), Hex(0xffffff));
}

void Quake(Canvas& c) {
  const Rgba ink = Hex(0x4a2a10);
  for (int i = 0; i < 3; ++i) {
    float r = 6 + static_cast<float>(i) * 5;
    // Radii are 6, 11 and 16 around (6, 16). Keeping only x >= 6 leaves the halves that open to
    // the right, the way the projectile travels.
    Sdf arc = Intersect(Ring(6, 16, r, 2.4f), RoundRect(6, 0, 32, 32, 0));
    c.FillOutlined(arc, Mix(Hex(0xffc070), Hex(0xd07a30), static_cast<float>(i) / 2), ink, 0.9f);
  }
  for (P p : {P{10, 8}, P{14, 25}, P{24, 12}}) {
    // Using p.x in the angle is just a cheap way to give each chip a different tilt.
    c.FillOutlined(Rotate(RoundRect(p.x - 2, p.y - 1.6f, p.x + 2, p.y + 1.6f, 0.6f), p.x, p.y, p.x * 0.3f),
                   Hex(0xa07a5a), ink, 0.8f);
  }
}

void Heal(Canvas& c) {
  Glow(c, {16, 16}, 15, Hex(0x8aff9a, 0.45f));
  // Two equal bars, 8 by 22 px, cross at (16, 16); the union gives them one shared outline.
  Sdf cross = Union(RoundRect(12, 5, 20, 27, 2.5f), RoundRect(5, 12, 27, 20, 2.5f));
  c.FillOutlined(cross, Linear(Hex(0xe8ffe8), Hex(0x4ad06a), {10, 6}, {22, 26}), Hex(0x1a6a2a), 1.2f);
  c.Fill(RoundRect(13.5f, 6.5f, 16, 15, 1.2f), Hex(0xffffff, 0.7f));
  Sparkle(c, {26, 6}, 3, Hex(0xffffff));
}

void Blink(Canvas& c) {
  Glow(c, {16, 16}, 15, Hex(0x7af0ff, 0.4f));
  c.FillOutlined(Ring(16, 16, 8.5f, 2.6f), Linear(Hex(0xe8ffff), Hex(0x4ac8f0), {8, 8}, {24, 24}), Hex(0x1a4a7a), 0.9f);
  c.Fill(Ring(16, 16, 4, 1.2f), Hex(0xc8f8ff, 0.8f));
  Sparkle(c, {16, 3.5f}, 3.5f, Hex(0xffffff));
  Sparkle(c, {28, 16}, 3, Hex(0xffffff));
  Sparkle(c, {7, 24}, 2.6f, Hex(0xe0fcff));
  Sparkle(c, {16, 16}, 2, Hex(0xffffff));
}

void Nova(Canvas& c) {
  Glow(c, {16, 16}, 15, Hex(0x9ac8ff, 0.55f));
  c.FillOutlined(Star(16, 16, 14, 5.5f, 8), Linear(Hex(0xffffff), Hex(0x6aa0ff), {8, 6}, {24, 26}), Hex(0x1a2a7a), 1.0f);
  c.Fill(Circle(16, 16, 4.5f), Radial(Hex(0xffffff), Hex(0xc8dcff), {15, 15}, 4.5f));
}

void Blood(Canvas& c) {
  const Rgba ink = Hex(0x4a0a14);
  Glow(c, {19, 16}, 12, Hex(0xff4a6a, 0.35f));
  // The triangle's base at x = 18 is 13.6 px high, almost the circle's own height there (about
  // 13.4), so the point runs smoothly into the round end.
  Sdf drop = Union(Circle(20, 16, 7), Polygon({{3, 16}, {18, 9.2f}, {18, 22.8f}}));
  c.FillOutlined(Grow(drop, 0.3f), Linear(Hex(0xff6a7a), Hex(0xa8142a), {14, 9}, {22, 24}), ink, 1.1f);
  c.Fill(Ellipse(22, 13, 2.4f, 1.6f), Hex(0xffd0d8, 0.85f));
  c.FillOutlined(Circle(27.5f, 24.5f, 1.6f), Hex(0xe8324a), ink, 0.8f);
}

void Ghost(Canvas& c) {
  Glow(c, {20, 16}, 13, Hex(0xa8fff0, 0.4f));
  Sdf wisp = Union(Circle(22, 16, 6.5f), Tapered({22, 16}, {12, 22}, {1.5f, 15}, 6.2f, 0.5f));
  c.FillOutlined(wisp, Linear(Hex(0xf0fffc), Hex(0x8ae0d8), {24, 10}, {6, 22}), Hex(0x1a5a5a), 1.1f);
  // The eyes and mouth sit right of the head's centre at x = 22, so the face looks the way it
  // flies.
  c.Fill(Ellipse(22.5f, 15, 1.1f, 1.9f), Hex(0x1a4a5a));
  c.Fill(Ellipse(26, 15, 1.1f, 1.9f), Hex(0x1a4a5a));
  c.Fill(Ellipse(24.5f, 19.5f, 1.2f, 0.9f), Hex(0x1a4a5a));
}

// Built on the first call and kept until the program ends, so the references that Find returns
// stay valid. MakeSpells walks the list in this order, which is also the order the elements are
// recorded in.
const std::vector<Element>& Elements() {
  static const std::vector<Element> kElements = {
      {"fire", Hex(0xff8a4a), Fire},       {"ice", Hex(0x6ac0f0), Ice},
      {"spark", Hex(0xf0c83a), Spark},     {"poison", Hex(0x7ac04a), Poison},
      {"arcane", Hex(0xa86ae0), Arcane},   {"stone", Hex(0xb08a6a), StoneGlyph},
      {"leaf", Hex(0x5ab85a), Leaf},       {"shadow", Hex(0x5a3a8a), Shadow},
      {"wind", Hex(0x7ac8e0), Wind},       {"holy", Hex(0xf0d06a), Holy},
      {"quake", Hex(0xc88a4a), Quake},     {"heal", Hex(0x6ad08a), Heal},
      {"blink", Hex(0x4ab0e0), Blink},     {"nova", Hex(0x6a8ae8), Nova},
      {"blood", Hex(0xd04a5a), Blood},     {"ghost", Hex(0x6ac8c0), Ghost},
  };
  return kElements;
}

// An unknown name gives the first element, fire, without any message. A spelling slip in
// kSpellIcons would therefore show up only as a flame on the icon.
const Element& Find(const std::string& name) {
  for (const Element& e : Elements()) {
    if (e.name == name) return e;
  }
  return Elements().front();
}

Canvas Icon(const Glyph& glyph, Rgba frame) {
  Canvas c(64, 64);
  const Rgba ink = Hex(0x2a1f3d);
  Sdf box = RoundRect(3, 3, 61, 61, 11);
  c.FillOutlined(box, Radial(Scale(frame, 1.25f), Scale(frame, 0.62f), {26, 20}, 48), ink, 2.2f);
  // Taking away a copy moved 3 px down leaves a thin strip along the top edge, the highlight; the
  // next line does the reverse for the shade at the bottom.
  c.Fill(Subtract(box, Move(box, 0, 3)), Hex(0xffffff, 0.35f));
  c.Fill(Subtract(box, Move(box, 0, -3)), Hex(0x000000, 0.2f));
  // Set only after the frame, which is laid out in real pixels. The 32 px design box becomes 46.4
  // px wide, and (64 - 46.4) / 2 = 8.8 centres it.
  c.SetView(8.8f, 8.8f, 1.45f);
  glyph(c);
  return c;
}

// The objects that stay behind where a spell ends; their pivot is their foot, on the ground.
Canvas FirePatch() {
  Canvas c(32, 32);
  c.Fill(Ellipse(16, 29, 13, 2.6f), Hex(0x3a1a10, 0.55f));
  // Each entry holds the foot's x, the height and the base width of one flame. All stand on y =
  // 29, and the middle one is tallest at 17 px.
  for (auto [x, h, w] : {std::tuple{9.f, 11.f, 4.f}, {16.f, 17.f, 5.f}, {23.f, 12.f, 4.f}}) {
    // Bending 2 px right halfway up and ending 1 px left of the foot gives the flame its lick.
    Sdf flame = Tapered({x, 29}, {x + 2, 29 - h * 0.6f}, {x - 1, 29 - h}, w, 0.4f);
    c.FillOutlined(flame, Linear(Hex(0xff4a1e), Hex(0xffb43a), {0, 29 - h}, {0, 29}), Hex(0x7a1e10), 1.0f);
    c.Fill(Tapered({x, 29}, {x + 1, 29 - h * 0.4f}, {x - 0.5f, 29 - h * 0.6f}, w * 0.5f, 0.3f), Hex(0xfff0a0));
  }
  return c;
}

Canvas IceSpike() {
  Canvas c(32, 32);
  c.Fill(Ellipse(16, 29.5f, 12, 2.2f), Hex(0x1c3f7a, 0.35f));
  // The tall middle spike comes last so that it stands in front of the two that lean outwards.
  for (auto [x, h, lean] : {std::tuple{10.f, 14.f, -3.f}, {22.f, 16.f, 3.f}, {16.f, 25.f, 0.f}}) {
    Sdf spike = Polygon({{x - 4, 30}, {x + lean, 30 - h}, {x + 4, 30}});
    c.FillOutlined(spike, Linear(Hex(0xf0fcff), Hex(0x5ab0e8), {x - 4, 0}, {x + 4, 0}), Hex(0x1c3f7a), 1.1f);
    c.Fill(Polygon({{x - 2.5f, 29}, {x + lean * 0.95f, 31 - h}, {x - 0.5f, 29}}), Hex(0xffffff, 0.6f));
  }
  Sparkle(c, {21, 9}, 2.5f, Hex(0xffffff));
  return c;
}

Canvas RuneCircle() {
  Canvas c(64, 32);
  Glow(c, {32, 24}, 24, Hex(0xc07aff, 0.3f));
  // Subtracting a smaller ellipse leaves a flat band, so the circle seems to lie on the ground.
  c.Fill(Subtract(Ellipse(32, 24, 28, 6.5f), Ellipse(32, 24, 24.5f, 4.8f)), Hex(0xd8a0ff));
  c.Fill(Subtract(Ellipse(32, 24, 20, 4.2f), Ellipse(32, 24, 18.5f, 3.4f)), Hex(0xeac8ff, 0.9f));
  for (int i = 0; i < 8; ++i) {
    float a = static_cast<float>(i) / 8 * 2 * kPi;
    float x = 32 + std::cos(a) * 22.2f, y = 24 + std::sin(a) * 5.6f;
    // Odd and even marks slant opposite ways, which makes the eight strokes look like varied
    // runes.
    c.Fill(Capsule(x, y - 1.6f, x + (i % 2 ? 1.2f : -1.2f), y + 0.8f, 0.45f), Hex(0xffffff));
  }
  for (int i = 0; i < 5; ++i) {
    float x = 12 + static_cast<float>(i) * 10;
    // i % 3 staggers the five rays: their lower ends are at y = 22, 18, 14, 22 and 18. The
    // gradient is clear at y = 4 and strongest at 22, so the light fades as it rises.
    c.Fill(Capsule(x, 22 - static_cast<float>(i % 3) * 4, x, 10 - static_cast<float>(i % 3) * 3, 0.6f),
           Linear(Hex(0xe8c8ff, 0), Hex(0xe8c8ff, 0.8f), {0, 4}, {0, 22}));
  }
  return c;
}

Canvas Rubble() {
  Canvas c(32, 32);
  c.Fill(Ellipse(16, 29.5f, 13, 2.2f), Hex(0x3a2a20, 0.4f));
  for (auto [x, y, r] : {std::tuple{9.f, 26.f, 4.5f}, {22.f, 26.5f, 4.f}, {15.5f, 23.f, 5.5f}}) {
    // One lumpy outline is scaled by r for every stone, so the three differ only in size and
    // place. The largest is last and overlaps the other two.
    Sdf rock = Grow(Polygon({{x - r, y + 2}, {x - r * 0.6f, y - r * 0.7f}, {x + r * 0.5f, y - r * 0.8f},
                             {x + r, y + 0.5f}, {x + r * 0.6f, y + r * 0.6f}, {x - r * 0.7f, y + r * 0.6f}}),
                    0.6f);
    c.FillOutlined(rock, Linear(Hex(0xc2a88a), Hex(0x7a624e), {x - r, y - r}, {x + r, y + r}), Hex(0x3a2a20), 1.1f);
    c.Fill(Ellipse(x - r * 0.2f, y - r * 0.45f, r * 0.45f, r * 0.2f), Hex(0xe8d8c0, 0.7f));
  }
  return c;
}

Canvas Sprout() {
  Canvas c(32, 32);
  const Rgba ink = Hex(0x1d4d1a);
  c.FillOutlined(Ellipse(16, 29, 7, 2.6f), Hex(0x7a5030), Hex(0x3a2410), 1.0f);
  c.FillOutlined(Tapered({16, 29}, {15, 22}, {17, 15}, 1.2f, 0.8f), Hex(0x5ab84a), ink, 1.0f);
  // Each leaf is a flat ellipse turned about a point close to the stem, so changing the angle
  // swings the leaf without tearing it away.
  Sdf left = Rotate(Ellipse(11, 15, 5.5f, 2.6f), 16, 16, 0.45f);
  Sdf right = Rotate(Ellipse(22, 12, 6, 2.8f), 17, 15, -0.5f);
  c.FillOutlined(left, Linear(Hex(0xa8f06a), Hex(0x4aa83a), {6, 12}, {14, 18}), ink, 1.0f);
  c.FillOutlined(right, Linear(Hex(0xa8f06a), Hex(0x4aa83a), {18, 8}, {26, 16}), ink, 1.0f);
  return c;
}

Canvas Bloom() {
  Canvas c(64, 64);
  Glow(c, {32, 32}, 30, Hex(0x8aff9a, 0.35f));
  c.Fill(Ring(32, 32, 24, 2.5f), Hex(0xc8ffd0, 0.85f));
  c.Fill(Ring(32, 32, 18, 1.2f), Hex(0xffffff, 0.5f));
  for (int i = 0; i < 6; ++i) {
    float a = static_cast<float>(i) / 6 * 2 * kPi;
    float x = 32 + std::cos(a) * 24, y = 32 + std::sin(a) * 24;
    // The plus signs ride on the ring of radius 24 and reach 4 px beyond it, to 60 at most, so
    // they stay inside the 64 px picture.
    Sdf plus = Union(RoundRect(x - 1.2f, y - 4, x + 1.2f, y + 4, 1), RoundRect(x - 4, y - 1.2f, x + 4, y + 1.2f, 1));
    c.FillOutlined(plus, Hex(0xffffff), Hex(0x3aa85a), 1.0f);
  }
  for (int i = 0; i < 5; ++i) {
    float a = static_cast<float>(i) / 5 * 2 * kPi;
    // Neighbouring petal centres are about 5.9 px apart and each radius is 4.5, so the petals
    // overlap; the yellow centre then covers the place where they meet.
    c.FillOutlined(Circle(32 + std::cos(a) * 5, 32 + std::sin(a) * 5, 4.5f), Hex(0xffb0d0), Hex(0xa83a6a), 1.0f);
  }
  c.FillOutlined(Circle(32, 32, 3.2f), Hex(0xfff08a), Hex(0xa87a1a), 0.9f);
  return c;
}

Canvas Burst() {
  Canvas c(64, 64);
  Glow(c, {32, 32}, 30, Hex(0xfff06a, 0.45f));
  // Doubles the 32 px design box to fill the 64 px canvas. The glow above is given in canvas
  // pixels and so has to come before this.
  c.SetView(0, 0, 2);
  Spark(c);
  return c;
}

// `element` must match a name in Elements(), and `frame` is a 0xRRGGBB value that Hex turns into a
// colour.
struct SpellIcon {
  const char* name;
  const char* element;
  unsigned frame;
};

// Icons under the names the spell list uses, each with its own frame colour.
const SpellIcon kSpellIcons[] = {
    {"icon_ember_dart", "fire", 0xff7a3a},     {"icon_boulder_lob", "stone", 0xa8845e},
    {"icon_wisp_wave", "arcane", 0xb87ae8},    {"icon_ghost_lance", "ghost", 0x5ab8b0},
    {"icon_frost_shard", "ice", 0x5ab0f0},     {"icon_moss_seed", "leaf", 0x6ab84a},
    {"icon_leech_bolt", "blood", 0xc83a4a},    {"icon_sleet_ripple", "wind", 0x6a9ae0},
    {"icon_mending_bloom", "heal", 0xe87ab0},  {"icon_thunderclap", "spark", 0x8a6ae8},
    {"icon_blink_step", "blink", 0x4ab0e0},    {"icon_phantom_swap", "shadow", 0x7a4ab8},
    {"icon_pounce", "nova", 0xe8a03a},         {"icon_long_stride", "quake", 0x4aa890},
    {"icon_cloud_hop", "holy", 0x7ac0f0},
};

}  // namespace

// Each element yields a projectile and an icon from the same glyph. The spell icons then reuse
// those glyphs with other frame colours. Both sets of names begin with icon_, so a new spell or
// element must not produce a name the other set already has.
void MakeSpells(Output& out) {
  for (const Element& e : Elements()) {
    Canvas proj(32, 32);
    e.draw(proj);
    out.Sprite("proj_" + e.name, "Spells", proj, {0.5f, 0.5f}, kProjectilePpu);
    out.Sprite("icon_" + e.name, "Spells", Icon(e.draw, e.frame), {0.5f, 0.5f}, 64);
    out.Element(e.name);
  }
  for (const SpellIcon& icon : kSpellIcons) {
    out.Sprite(icon.name, "Spells", Icon(Find(icon.element).draw, Hex(icon.frame)), {0.5f, 0.5f}, 64);
  }
  // A pivot of 0.94 is y = 30 in a 32 px picture, about where these objects touch the ground.
  out.Sprite("remains_fire", "Spells", FirePatch(), {0.5f, 0.94f}, kRemainsPpu);
  out.Sprite("remains_ice", "Spells", IceSpike(), {0.5f, 0.94f}, kRemainsPpu);
  // 0.75 of 32 is y = 24, the centre of the ellipses, so the circle lies around the spot itself.
  out.Sprite("remains_rune", "Spells", RuneCircle(), {0.5f, 0.75f}, kRemainsPpu);
  out.Sprite("remains_rubble", "Spells", Rubble(), {0.5f, 0.94f}, kRemainsPpu);
  out.Sprite("remains_sprout", "Spells", Sprout(), {0.5f, 0.94f}, kRemainsPpu);
  // Bloom and burst have no foot, so they are centred on their spot.
  out.Sprite("remains_bloom", "Spells", Bloom(), {0.5f, 0.5f}, kRemainsPpu);
  out.Sprite("remains_burst", "Spells", Burst(), {0.5f, 0.5f}, kRemainsPpu);
}

}  // namespace rumble::artgen
