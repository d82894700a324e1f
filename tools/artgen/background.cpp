// The backdrop: a sky, two layers of hills that repeat side by side, clouds and trees that the
// game's background movers drift behind the map. Softer and paler than the play field, so the
// characters and tiles stand out in front.

#include <cmath>

#include "canvas.h"
#include "output.h"
#include "random.h"
#include "sheets.h"

namespace rumble::artgen {

namespace {

// Paints each backdrop picture from distance shapes and gradients on its own canvas, then hands it
// to Output under the name the catalogue will use. Shapes are layered from back to front, so the
// order of the fills decides what is seen. The hills are built to tile sideways, and the random
// details use fixed seeds, so a rerun draws the same picture. MakeBackground runs the painters and
// then marks their sprites as smooth.
constexpr float kPixelsPerUnit = 64;  // 1280 x 720 is the 20 x 11.25 units the camera shows
constexpr float kTau = 6.2831853f;

// Breaks up gradient banding before the colours are rounded to 8 bits.
void Dither(Canvas& c) {
  for (int y = 0; y < c.Height(); ++y) {
    for (int x = 0; x < c.Width(); ++x) {
      Rgba p = c.Get(x, y);
      // The pattern value is scaled to steps of an 8-bit channel. All three channels get the same
      // offset, so the hue is not pushed around, and alpha is left alone.
      float d = Bayer4(x, y) / 255.0f;
      c.Set(x, y, {p.r + d, p.g + d, p.b + d, p.a});
    }
  }
}

Canvas Sky() {
  Canvas c(1280, 720);
  // The rectangle reaches one pixel past each side, which keeps its softened edge off the canvas.
  c.Fill(RoundRect(-1, -1, 1281, 721, 0), [](P p) {
    float t = p.y / 720.0f;
    // Both gradients share the colour at 0.6, row 432, so no seam shows there. Row 576 gives t =
    // 0.8, halfway through the lower one.
    if (t < 0.6f) return Mix(Hex(0x3f86de), Hex(0x8fcaf2), t / 0.6f);
    return Mix(Hex(0x8fcaf2), Hex(0xffeccc), (t - 0.6f) / 0.4f);
  });
  c.Fill(Circle(1040, 150, 260), Radial(Hex(0xfff6d0, 0.45f), Hex(0xfff6d0, 0), {1040, 150}, 260));
  // The bright disc goes over its wide glow, so this fill has to come second.
  c.Fill(Circle(1040, 150, 52), Radial(Hex(0xffffff, 0.95f), Hex(0xfff2b0, 0.9f), {1040, 150}, 52));
  Dither(c);
  return c;
}

// A strip of hills 1280 wide whose outline repeats exactly across its width.
Canvas Hills(bool near) {
  Canvas c(1280, 360);
  // Gives the height of the outline at x; smaller values are higher up. Each wave goes round a
  // whole number of times over 1280 pixels, so the right edge meets the left. A fractional
  // multiplier would break the tiling.
  auto ridge = [near](float x) {
    float u = x / 1280.0f * kTau;
    if (near) return 170.0f + 38 * std::sin(u * 2 + 0.5f) + 22 * std::sin(u * 5 + 1.3f) + 9 * std::sin(u * 11);
    return 110.0f + 50 * std::sin(u * 3 + 2.0f) + 26 * std::sin(u * 7 + 0.4f) + 12 * std::sin(u * 13 + 1.0f);
  };
  // Negative below the ridge, which is the inside of the shape: with the ridge at 170, a point at
  // 180 gives -9. The vertical gap overstates the distance to a slope, and 0.9 scales it down.
  Sdf land = [ridge](P p) { return (ridge(p.x) - p.y) * 0.9f; };
  if (near) {
    // Drawn first and three pixels larger, so a dark rim is left along the ridge once the land
    // covers the rest.
    c.Fill(Grow(land, 3), Hex(0x3f8a46));
    c.Fill(land, Linear(Hex(0x7ccf62), Hex(0x4f9e52), {0, 140}, {0, 360}));
    Rng rng(77);
    for (int i = 0; i < 22; ++i) {
      // Each patch is placed from the ridge at its own x, so it starts at least 30 pixels down the
      // slope. Adding or reordering draws moves all later patches.
      float x = rng.Range(0, 1280), y = ridge(x) + rng.Range(30, 160), r = rng.Range(10, 20);
      // Copies one width to either side keep the tiling whole. A patch at x = 1275 with r = 20
      // runs to 1307, and its copy at -5 covers the missing 0 to 27 on the left.
      for (float dx : {-1280.f, 0.f, 1280.f}) {
        c.Fill(Ellipse(x + dx, y, r * 1.6f, r), Hex(0x5aae50, 0.7f));
        c.Fill(Ellipse(x + dx - r * 0.3f, y - r * 0.35f, r * 0.8f, r * 0.4f), Hex(0x9adf7a, 0.5f));
      }
    }
  } else {
    c.Fill(land, Linear(Hex(0x8fc8c8), Hex(0xb8e0d8), {0, 60}, {0, 360}));
    c.Fill(Intersect(land, Move(Grow(land, 6), 0, 6)), Hex(0xffffff, 0.0f));
    // Land minus the same land moved down eight pixels leaves a thin band that follows the ridge,
    // filled here as a pale edge.
    Sdf shade = Subtract(land, Move(land, 0, 8));
    c.Fill(shade, Hex(0xe0f4f0, 0.6f));
  }
  Dither(c);
  return c;
}

Canvas Cloud(int w, int h, uint32_t seed) {
  Canvas c(w, h);
  Rng rng(seed);
  float fw = static_cast<float>(w), fh = static_cast<float>(h);
  Sdf shape = Ellipse(fw * 0.5f, fh * 0.72f, fw * 0.44f, fh * 0.16f);
  int puffs = 4 + rng.Below(2);
  for (int i = 0; i < puffs; ++i) {
    float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(puffs);
    float x = fw * (0.16f + 0.68f * t);
    // The sine makes the puffs in the middle larger than those at the ends, and the random factor
    // varies each by up to 15 percent. Centres are raised by 0.6 of the radius, so each puff still
    // dips into the flat base ellipse.
    float r = fh * (0.22f + 0.2f * std::sin(t * 3.14159f)) * rng.Range(0.85f, 1.15f);
    shape = Union(shape, Circle(x, fh * 0.72f - r * 0.6f, r));
  }
  c.FillOutlined(shape, Linear(Hex(0xffffff), Hex(0xd8e8f8), {0, fh * 0.3f}, {0, fh * 0.9f}), Hex(0xb0cce8, 0.8f), 2.5f);
  c.Fill(Intersect(shape, Move(shape, 0, -fh * 0.08f)), Hex(0xffffff, 0.0f));
  // Taking away the shape shifted upwards leaves just its lower edge, which becomes the shaded
  // underside.
  c.Fill(Subtract(shape, Move(shape, 0, -fh * 0.07f)), Hex(0xc4d8f0, 0.8f));
  return c;
}

Canvas RoundTree() {
  Canvas c(128, 192);
  const Rgba ink = Hex(0x2f5a3a);
  c.Fill(Ellipse(64, 186, 34, 5), Hex(0x2a4a2a, 0.3f));
  c.FillOutlined(Tapered({64, 188}, {62, 140}, {66, 100}, 10, 6), Linear(Hex(0xa07048), Hex(0x6a4630), {54, 0}, {74, 0}),
                 Hex(0x4a2e1e), 2);
  // The crown is filled after the trunk and reaches down to y = 130, so it hides the trunk's top
  // end at 100.
  Sdf crown = Union(Union(Circle(64, 62, 40), Circle(36, 88, 28)), Union(Circle(92, 86, 30), Circle(64, 100, 30)));
  c.FillOutlined(crown, Linear(Hex(0x8ad868), Hex(0x4a9a4e), {40, 24}, {90, 130}), ink, 2.5f);
  for (auto [x, y, r] : {std::tuple{50.f, 50.f, 12.f}, {78.f, 72.f, 10.f}, {42.f, 86.f, 8.f}}) {
    c.Fill(Circle(x, y, r), Hex(0xb8f08a, 0.55f));
  }
  for (auto [x, y] : {std::pair{86.f, 52.f}, {52.f, 104.f}, {96.f, 98.f}}) c.FillOutlined(Circle(x, y, 4), Hex(0xff6a5a), ink, 1.2f);
  return c;
}

Canvas PineTree() {
  Canvas c(128, 192);
  const Rgba ink = Hex(0x1f4a3a);
  c.Fill(Ellipse(64, 186, 30, 5), Hex(0x2a4a2a, 0.3f));
  c.FillOutlined(RoundRect(56, 150, 72, 189, 3), Linear(Hex(0x9a6a44), Hex(0x6a4630), {56, 0}, {72, 0}), Hex(0x4a2e1e), 2);
  for (int i = 0; i < 4; ++i) {
    // Tiers go downwards and widen: tops at 8, 42, 76 and 110, half widths from 24 to 51. Each is
    // 62 tall but only 34 below the last, so it covers the lower 28 pixels of the one above.
    float top = 8 + static_cast<float>(i) * 34, bottom = top + 62, half = 24 + static_cast<float>(i) * 9;
    Sdf tier = Grow(Polygon({{64, top}, {64 + half, bottom}, {64 - half, bottom}}), 3);
    c.FillOutlined(tier, Linear(Hex(0x5ab87a), Hex(0x2f8a5a), {40, top}, {88, bottom}), ink, 2.5f);
    // Lightens the left half only; the intersection keeps the tint inside the tier's rounded
    // outline.
    c.Fill(Intersect(tier, Polygon({{64, top}, {64, bottom}, {64 - half, bottom}})), Hex(0xa8e8a8, 0.22f));
  }
  return c;
}

}  // namespace

// At 64 pixels per unit a tree is 2 x 3 units and a strip of hills 20 x 5.625. Hills and trees
// have their pivot at the y = 1 edge, the sky and clouds at their centre.
void MakeBackground(Output& out) {
  out.Sprite("sky", "Background", Sky(), {0.5f, 0.5f}, kPixelsPerUnit);
  out.Sprite("hills_far", "Background", Hills(false), {0.5f, 1.0f}, kPixelsPerUnit);
  out.Sprite("hills_near", "Background", Hills(true), {0.5f, 1.0f}, kPixelsPerUnit);
  out.Sprite("cloud_0", "Background", Cloud(192, 96, 1), {0.5f, 0.5f}, kPixelsPerUnit);
  out.Sprite("cloud_1", "Background", Cloud(256, 112, 2), {0.5f, 0.5f}, kPixelsPerUnit);
  out.Sprite("cloud_2", "Background", Cloud(160, 80, 3), {0.5f, 0.5f}, kPixelsPerUnit);
  out.Sprite("tree_0", "Background", RoundTree(), {0.5f, 1.0f}, kPixelsPerUnit);
  out.Sprite("tree_1", "Background", PineTree(), {0.5f, 1.0f}, kPixelsPerUnit);
  // Works by name on sprites already added, so a new picture needs an entry here as well as a call
  // above.
  for (const char* name : {"sky", "hills_far", "hills_near", "cloud_0", "cloud_1", "cloud_2", "tree_0", "tree_1"})
    out.SetSmooth(name);
}

}  // namespace rumble::artgen
