// Pickups: a heart potion, a rune crystal and a mystery crystal. They bob on the map, so each
// carries its own soft glow instead of a ground shadow.

#include <cmath>

#include "canvas.h"
#include "output.h"
#include "sheets.h"

namespace rumble::artgen {

namespace {

constexpr int kSize = 32;
constexpr float kPixelsPerUnit = 44;  // about 0.7 units across
// Outline colour for the potion only; CrystalBody takes its ink as a parameter, so each crystal
// can have a darker shade of its own hue.
const Rgba kInk = Hex(0x2a1f3d);

// Call this before drawing the body, so the body covers the bright middle. The alpha falls from
// 0.5 to 0 at the same 15.5 radius that bounds the disc, so no rim shows.
void Glow(Canvas& c, Rgba colour) {
  c.Fill(Circle(16, 17, 15.5f), Radial(WithAlpha(colour, 0.5f), WithAlpha(colour, 0), {16, 17}, 15.5f));
}

// The lobes sit 0.5 s either side of cx with radius 0.55 s, so they overlap by 0.1 s and leave no
// gap. With s = 3.4 at (16, 21.5) the heart runs from about y = 18.8 to a tip at 25.1.
Sdf Heart(float cx, float cy, float s) {
  Sdf lobes = Union(Circle(cx - s * 0.5f, cy - s * 0.25f, s * 0.55f), Circle(cx + s * 0.5f, cy - s * 0.25f, s * 0.55f));
  return Union(lobes, Polygon({{cx - s * 1.02f, cy - s * 0.05f}, {cx + s * 1.02f, cy - s * 0.05f}, {cx, cy + s * 1.05f}}));
}

Canvas HealthPotion() {
  Canvas c(kSize, kSize);
  Glow(c, Hex(0xff6a8a));
  Sdf flask = Union(Circle(16, 20, 9), RoundRect(12.5f, 6, 19.5f, 14, 1.5f));
  c.FillOutlined(flask, Hex(0xeaf4ff, 0.85f), kInk, 1.2f);
  // A radius of 7.6 inside the flask's 9 leaves 1.4 px of glass, and the rectangle cuts the liquid
  // flat at y = 16.
  Sdf liquid = Intersect(Circle(16, 20, 7.6f), RoundRect(0, 16, 32, 32, 0));
  c.Fill(liquid, Linear(Hex(0xff5a6a), Hex(0xc8143a), {0, 16}, {0, 28}));
  c.Fill(Ellipse(16, 16.2f, 7, 1.2f), Hex(0xff9aa8));
  c.FillOutlined(RoundRect(11.5f, 3, 20.5f, 7.5f, 1.5f), Linear(Hex(0xc88a5a), Hex(0x8a5a3a), {0, 3}, {0, 7}), kInk, 1.0f);
  c.FillOutlined(Heart(16, 21.5f, 3.4f), Hex(0xffffff), Hex(0xa8143a), 0.8f);
  c.Fill(Ellipse(11.5f, 17, 1.3f, 3), Hex(0xffffff, 0.75f));
  return c;
}

Sdf Crystal() {
  return Polygon({{16, 2}, {25, 12}, {21.5f, 28}, {10.5f, 28}, {7, 12}});
}

void CrystalBody(Canvas& c, Rgba light, Rgba dark, Rgba ink) {
  c.FillOutlined(Crystal(), Linear(light, dark, {8, 4}, {24, 28}), ink, 1.2f);
  // The side facets reuse the corners of Crystal(), mirrored about x = 16, so they must move with
  // it.
  c.Fill(Polygon({{16, 2}, {12.5f, 12}, {16, 28}, {10.5f, 28}, {7, 12}}), Hex(0xffffff, 0.28f));
  c.Fill(Polygon({{16, 2}, {19.5f, 12}, {16, 28}, {21.5f, 28}, {25, 12}}), Hex(0x000000, 0.12f));
  c.Fill(Capsule(7.5f, 12, 24.5f, 12, 0.45f), Hex(0xffffff, 0.45f));
}

Canvas SpellCrystal() {
  Canvas c(kSize, kSize);
  Glow(c, Hex(0x9a7aff));
  CrystalBody(c, Hex(0xd8c8ff), Hex(0x6a4ae0), Hex(0x241456));
  // A rune: a tall stroke with two branches.
  Rgba rune = Hex(0xfff6a8);
  c.Fill(Capsule(16, 14.5f, 16, 24, 0.9f), rune);
  c.Fill(Capsule(16, 17.5f, 19.5f, 15, 0.8f), rune);
  c.Fill(Capsule(16, 20.5f, 12.5f, 18, 0.8f), rune);
  c.Fill(Star(23, 5, 2.6f, 0.8f, 4), Hex(0xffffff));
  return c;
}

Canvas RandomCrystal() {
  Canvas c(kSize, kSize);
  Glow(c, Hex(0xffd84a));
  CrystalBody(c, Hex(0xfff0a8), Hex(0xe89a1a), Hex(0x5a3a06));
  // The question mark: a hook and a dot.
  Rgba mark = Hex(0xffffff);
  // Cuts away the lower left quarter of the ring. The rest ends at (16, 19.7), where the stem
  // starts.
  Sdf hook = Intersect(Ring(16, 16.5f, 3.2f, 1.9f), [](P p) { return std::max(-(p.y - 16.5f) - 10, (p.x < 16 && p.y > 16.5f) ? 1.0f : -1.0f); });
  c.FillOutlined(Union(hook, Capsule(16, 19.7f, 16, 21.5f, 0.95f)), mark, Hex(0x8a5a06), 0.8f);
  c.FillOutlined(Circle(16, 24.6f, 1.2f), mark, Hex(0x8a5a06), 0.8f);
  c.Fill(Star(8, 6, 2.4f, 0.7f, 4), Hex(0xffffff));
  return c;
}

}  // namespace

void MakePickups(Output& out) {
  out.Sprite("pickup_health", "Pickups", HealthPotion(), {0.5f, 0.5f}, kPixelsPerUnit);
  out.Sprite("pickup_spell", "Pickups", SpellCrystal(), {0.5f, 0.5f}, kPixelsPerUnit);
  out.Sprite("pickup_spell_random", "Pickups", RandomCrystal(), {0.5f, 0.5f}, kPixelsPerUnit);
}

}  // namespace rumble::artgen
