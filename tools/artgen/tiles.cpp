// Map tiles: 32 x 32 px, one world unit, drawn so that copies side by side show no seams
// (every feature that crosses an edge is drawn again on the other side).

#include <cmath>
#include <string>

#include "canvas.h"
#include "output.h"
#include "random.h"
#include "sheets.h"

namespace rumble::artgen {

namespace {

constexpr int kTile = 32;

// Draws a shape nine times, shifted by whole tiles, so it wraps around every edge.
void FillWrapped(Canvas& c, const Sdf& shape, const Paint& paint) {
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      float ox = static_cast<float>(dx * kTile), oy = static_cast<float>(dy * kTile);
      c.Fill(Move(shape, ox, oy), [&paint, ox, oy](P p) { return paint({p.x - ox, p.y - oy}); });
    }
  }
}

void FillWrapped(Canvas& c, const Sdf& shape, Rgba colour) { FillWrapped(c, shape, Solid(colour)); }

// Varies the brightness of what is drawn with two octaves of tileable noise.
void Grain(Canvas& c, uint32_t seed, float amount) {
  for (int y = 0; y < c.Height(); ++y) {
    for (int x = 0; x < c.Width(); ++x) {
      float fx = static_cast<float>(x), fy = static_cast<float>(y);
      float n = 0.6f * PeriodicNoise(fx / 8, fy / 8, 4, seed) + 0.4f * PeriodicNoise(fx / 2, fy / 2, 16, seed + 7);
      Rgba p = c.Get(x, y);
      c.Set(x, y, Scale(p, 1.0f + amount * (n - 0.5f) * 2.0f));
    }
  }
}

void Soil(Canvas& c, uint32_t seed) {
  c.Fill(RoundRect(-1, -1, kTile + 1, kTile + 1, 0), Hex(0x9a6440));
  Grain(c, seed, 0.09f);
  Rng rng(seed);
  for (int i = 0; i < 7; ++i) {
    float x = rng.Range(0, kTile), y = rng.Range(0, kTile);
    float rx = rng.Range(1.2f, 2.6f), ry = rx * rng.Range(0.6f, 0.9f);
    bool stone = i % 3 == 0;
    Rgba tone = stone ? Hex(0xc9b49a) : Hex(0x6e4329);
    FillWrapped(c, Ellipse(x, y, rx, ry), tone);
    if (stone) FillWrapped(c, Ellipse(x - rx * 0.3f, y - ry * 0.35f, rx * 0.45f, ry * 0.35f), Hex(0xeee2cf));
    else FillWrapped(c, Ellipse(x, y - ry * 0.6f, rx * 0.8f, ry * 0.3f), Hex(0x5a3420, 0.6f));
  }
}

Canvas Dirt() {
  Canvas c(kTile, kTile);
  Soil(c, 11);
  return c;
}

Canvas Grass() {
  Canvas c(kTile, kTile);
  Soil(c, 23);
  // The turf: a band with a wavy lower edge whose waves repeat exactly across the tile.
  auto edge = [](float x) {
    return 8.5f + 1.6f * std::sin(x / kTile * 6.2831853f * 3) + 0.9f * std::sin(x / kTile * 6.2831853f * 5 + 1);
  };
  Sdf turf = [edge](P p) { return p.y - edge(p.x); };
  c.Fill(Grow(turf, 1.0f), Hex(0x3f7a2c));
  c.Fill(turf, Linear(Hex(0x8fe05a), Hex(0x4fae3a), {0, 0}, {0, 10}));
  c.Fill([](P p) { return p.y - 2.2f; }, Hex(0xc4f58a));
  Rng rng(5);
  for (int i = 0; i < 9; ++i) {
    float x = static_cast<float>(i) * kTile / 9.0f + rng.Range(0, 2.5f);
    float y = rng.Range(4.0f, 7.0f);
    FillWrapped(c, Tapered({x, y + 2.5f}, {x + 0.3f, y}, {x + 1.0f, y - 2.2f}, 0.7f, 0.15f), Hex(0x3b8a2a, 0.8f));
  }
  for (int i = 0; i < 4; ++i) {
    float x = rng.Range(0, kTile), y = edge(x) + rng.Range(0.5f, 1.5f);
    FillWrapped(c, Ellipse(x, y, 1.4f, 0.9f), Hex(0x4fae3a));
  }
  return c;
}

// A staggered wall of blocks of w x h pixels with `gap` mortar, each block bevelled.
void Blocks(Canvas& c, float w, float h, float gap, Rgba block, Rgba mortar, uint32_t seed) {
  c.Fill(RoundRect(-1, -1, kTile + 1, kTile + 1, 0), mortar);
  Rng rng(seed);
  int rows = static_cast<int>(kTile / h);
  for (int row = 0; row < rows; ++row) {
    float offset = (row % 2) * w * 0.5f;
    for (float x = offset; x < kTile + offset - 0.1f; x += w) {
      float y = static_cast<float>(row) * h;
      Rgba tone = Scale(block, rng.Range(0.9f, 1.08f));
      Sdf b = RoundRect(x + gap * 0.5f, y + gap * 0.5f, x + w - gap * 0.5f, y + h - gap * 0.5f, 1.5f);
      FillWrapped(c, b, tone);
      FillWrapped(c, Subtract(b, Move(b, 1.3f, 1.3f)), Scale(tone, 1.25f));
      FillWrapped(c, Subtract(b, Move(b, -1.3f, -1.3f)), Scale(tone, 0.72f));
    }
  }
}

Canvas Stone() {
  Canvas c(kTile, kTile);
  Blocks(c, 16, 16, 1.6f, Hex(0x9aa3b5), Hex(0x4a4f60), 3);
  Grain(c, 31, 0.08f);
  // A few cracks and mossy specks keep the pattern from looking printed.
  c.Fill(Tapered({5, 3.5f}, {7, 6}, {6, 9}, 0.5f, 0.2f), Hex(0x5d6476));
  c.Fill(Tapered({22, 20}, {25, 22}, {27, 21}, 0.5f, 0.2f), Hex(0x5d6476));
  c.Fill(Ellipse(12, 28, 1.6f, 0.8f), Hex(0x7fb05a, 0.8f));
  c.Fill(Ellipse(29, 13, 1.2f, 0.7f), Hex(0x7fb05a, 0.8f));
  return c;
}

Canvas Brick() {
  Canvas c(kTile, kTile);
  Blocks(c, 16, 8, 1.6f, Hex(0xd0643e), Hex(0xe8d8c0), 9);
  Grain(c, 47, 0.06f);
  return c;
}

}  // namespace

void MakeTiles(Output& out) {
  out.Sprite("Grass", "Tiles", Grass(), {0.5f, 0.5f}, kTile);
  out.Sprite("Dirt", "Tiles", Dirt(), {0.5f, 0.5f}, kTile);
  out.Sprite("Stone", "Tiles", Stone(), {0.5f, 0.5f}, kTile);
  out.Sprite("Brick", "Tiles", Brick(), {0.5f, 0.5f}, kTile);
}

}  // namespace rumble::artgen
