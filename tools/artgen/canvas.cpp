/*
 * Rasterises distance-function shapes into a float RGBA buffer and writes the result as a PNG. The
 * shape and paint factories return closures that own their operands, so they nest freely and do no
 * sampling until Canvas::Fill calls them for each pixel. Fill maps a pixel centre back through the
 * view, turns the distance found there into coverage and hands the painted colour to Blend, which
 * composites it with Over. Colours stay in straight alpha throughout, and later calls land on top
 * of earlier ones, so drawing order decides what is in front.
 */
#include "canvas.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace rumble::artgen {

namespace {

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float Length(float x, float y) { return std::sqrt(x * x + y * y); }

// Straight-alpha source-over.
Rgba Over(Rgba src, Rgba dst) {
  float outA = src.a + dst.a * (1.0f - src.a);
  // Two fully transparent inputs would divide by zero below.
  if (outA <= 0.0f) return {0, 0, 0, 0};
  float dstW = dst.a * (1.0f - src.a);
  // Dividing by outA undoes the alpha weighting. White at alpha 0.5 over opaque black gives grey
  // 0.5 at alpha 1; over an empty pixel it stays pure white at alpha 0.5.
  return {(src.r * src.a + dst.r * dstW) / outA, (src.g * src.a + dst.g * dstW) / outA,
          (src.b * src.a + dst.b * dstW) / outA, outA};
}

}  // namespace

Rgba Hex(unsigned rgb, float alpha) {
  return {static_cast<float>((rgb >> 16) & 0xff) / 255.0f, static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
          static_cast<float>(rgb & 0xff) / 255.0f, alpha};
}

Rgba Mix(Rgba a, Rgba b, float t) {
  // Linear and Radial pass values outside 0..1 for points beyond their ends; clamping holds the
  // end colour there.
  t = Clamp01(t);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Rgba Scale(Rgba c, float brightness) {
  return {Clamp01(c.r * brightness), Clamp01(c.g * brightness), Clamp01(c.b * brightness), c.a};
}

Rgba WithAlpha(Rgba c, float alpha) { return {c.r, c.g, c.b, alpha}; }

// Pixels start as transparent black through the defaults of Rgba. The cast comes before the
// multiplication so that the product is computed as size_t rather than int.
Canvas::Canvas(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height) {}

void Canvas::SetView(float originX, float originY, float scale) {
  originX_ = originX;
  originY_ = originY;
  scale_ = scale;
}

void Canvas::Blend(int x, int y, Rgba c, float coverage) {
  // Off-canvas pixels are dropped here, which lets Paste place a canvas partly outside this one.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  float a = Clamp01(c.a * coverage);
  if (a <= 0.0f) return;
  Rgba& dst = pixels_[static_cast<size_t>(y) * width_ + x];
  dst = Over({c.r, c.g, c.b, a}, dst);
}

void Canvas::Fill(const Sdf& shape, const Paint& paint) {
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      // Inverts the view mapping at the pixel centre, hence the 0.5. The scale must not be zero.
      P p{(static_cast<float>(x) + 0.5f - originX_) / scale_, (static_cast<float>(y) + 0.5f - originY_) / scale_};
      // Multiplying by the scale turns the distance into pixels, so the soft edge stays one pixel
      // wide at any zoom. At scale 2, a point 0.1 units outside is 0.2 pixels out and gets
      // coverage 0.3; a point on the edge gets 0.5.
      float coverage = Clamp01(0.5f - shape(p) * scale_);
      if (coverage <= 0.0f) continue;
      Blend(x, y, paint(p), coverage);
    }
  }
}

void Canvas::Fill(const Sdf& shape, Rgba colour) { Fill(shape, Solid(colour)); }

void Canvas::FillOutlined(const Sdf& shape, const Paint& paint, Rgba outline, float width) {
  // The outline is a filled, larger copy of the shape, not a hollow band, so it has to go first,
  // and a translucent paint lets its colour show through.
  Fill(Grow(shape, width), outline);
  Fill(shape, paint);
}

void Canvas::FillOutlined(const Sdf& shape, Rgba colour, Rgba outline, float width) {
  FillOutlined(shape, Solid(colour), outline, width);
}

void Canvas::OutlineSilhouette(Rgba colour, float radius) {
  // Results go to a second buffer because neighbouring pixels still need the original alpha.
  std::vector<Rgba> out(pixels_.size());
  // Weights reach zero at radius + 0.5, so one pixel beyond the rounded-up radius covers every
  // contributor.
  int reach = static_cast<int>(std::ceil(radius)) + 1;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      float alpha = 0.0f;
      for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
          int sx = x + dx, sy = y + dy;
          if (sx < 0 || sy < 0 || sx >= width_ || sy >= height_) continue;
          // With radius 2, a neighbour at distance 1 counts fully, one at distance 2 counts half
          // and one at distance 3 not at all.
          float w = Clamp01(radius + 0.5f - Length(static_cast<float>(dx), static_cast<float>(dy)));
          alpha = std::max(alpha, Get(sx, sy).a * w);
        }
      }
      Rgba under = WithAlpha(colour, colour.a * alpha);
      out[static_cast<size_t>(y) * width_ + x] = Over(Get(x, y), under);
    }
  }
  pixels_ = std::move(out);
}

void Canvas::FadeAlpha(float factor) {
  for (Rgba& p : pixels_) p.a = Clamp01(p.a * factor);
}

// Works in whole pixels and ignores the view; opacity takes the place of coverage in Blend.
void Canvas::Paste(const Canvas& other, int x, int y, float opacity) {
  for (int sy = 0; sy < other.Height(); ++sy) {
    for (int sx = 0; sx < other.Width(); ++sx) Blend(x + sx, y + sy, other.Get(sx, sy), opacity);
  }
}

bool Canvas::SavePng(const std::string& path) const {
  std::vector<uint8_t> bytes(pixels_.size() * 4);
  for (size_t i = 0; i < pixels_.size(); ++i) {
    const Rgba& c = pixels_[i];
    // Fully transparent pixels carry no colour, so identical pictures give identical files.
    bool empty = c.a < 0.5f / 255.0f;
    auto q = [](float v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f)); };
    bytes[i * 4 + 0] = empty ? 0 : q(c.r);
    bytes[i * 4 + 1] = empty ? 0 : q(c.g);
    bytes[i * 4 + 2] = empty ? 0 : q(c.b);
    bytes[i * 4 + 3] = empty ? 0 : q(c.a);
  }
  // The surface borrows the byte buffer instead of copying it, so bytes must outlive the surface.
  // RGBA32 means R, G, B, A in memory order on any endianness.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(bytes.data(), width_, height_, 32, width_ * 4,
                                                            SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) {
    std::fprintf(stderr, "artgen: cannot make a surface for %s: %s\n", path.c_str(), SDL_GetError());
    return false;
  }
  bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
  if (!ok) std::fprintf(stderr, "artgen: cannot write %s: %s\n", path.c_str(), IMG_GetError());
  SDL_FreeSurface(surface);
  return ok;
}

// --- Shapes ---

Sdf Circle(float cx, float cy, float r) {
  return [=](P p) { return Length(p.x - cx, p.y - cy) - r; };
}

Sdf Ellipse(float cx, float cy, float rx, float ry) {
  return [=](P p) {
    float x = (p.x - cx), y = (p.y - cy);
    float k0 = Length(x / rx, y / ry);
    float k1 = Length(x / (rx * rx), y / (ry * ry));
    // Near the centre the quotient below tends to 0/0, so the depth to the closest side is
    // returned instead.
    if (k1 <= 1e-6f) return -std::min(rx, ry);
    // An estimate that is exact on the axes: with rx 4 and ry 2, a point 6 to the right has k0 1.5
    // and k1 0.375, giving 2.
    return k0 * (k0 - 1.0f) / k1;
  };
}

Sdf RoundRect(float x0, float y0, float x1, float y1, float radius) {
  float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
  // The box is shrunk by the radius here and the distance is reduced by it again at the end, which
  // rounds the corners without moving the sides.
  float hx = (x1 - x0) * 0.5f - radius, hy = (y1 - y0) * 0.5f - radius;
  return [=](P p) {
    float qx = std::abs(p.x - cx) - hx, qy = std::abs(p.y - cy) - hy;
    float outside = Length(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
  };
}

Sdf Capsule(float ax, float ay, float bx, float by, float r) {
  return [=](P p) {
    float pax = p.x - ax, pay = p.y - ay, bax = bx - ax, bay = by - ay;
    float len2 = bax * bax + bay * bay;
    // Clamping h to the segment makes the round caps; coinciding end points give a plain circle.
    float h = len2 > 0 ? std::clamp((pax * bax + pay * bay) / len2, 0.0f, 1.0f) : 0.0f;
    return Length(pax - bax * h, pay - bay * h) - r;
  };
}

// Takes the smallest squared distance to an edge and flips the sign at each edge crossed, so
// winding order does not matter. The list must not be empty, because the first point is read
// unconditionally.
Sdf Polygon(std::vector<P> v) {
  return [v = std::move(v)](P p) {
    size_t n = v.size();
    float d = (p.x - v[0].x) * (p.x - v[0].x) + (p.y - v[0].y) * (p.y - v[0].y);
    float s = 1.0f;
    for (size_t i = 0, j = n - 1; i < n; j = i, ++i) {
      float ex = v[j].x - v[i].x, ey = v[j].y - v[i].y;
      float wx = p.x - v[i].x, wy = p.y - v[i].y;
      float h = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
      float bx = wx - ex * h, by = wy - ey * h;
      d = std::min(d, bx * bx + by * by);
      // The test includes one end of the edge's height range and excludes the other, so a vertex
      // shared by two edges is not counted twice.
      bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = ex * wy > ey * wx;
      if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * std::sqrt(d);
  };
}

Sdf Ring(float cx, float cy, float r, float thickness) {
  return [=](P p) { return std::abs(Length(p.x - cx, p.y - cy) - r) - thickness * 0.5f; };
}

Sdf Star(float cx, float cy, float outer, float inner, int points, float rotation) {
  std::vector<P> v;
  for (int i = 0; i < points * 2; ++i) {
    // The quarter turn puts the first tip at the top, as y grows downwards. Five points give ten
    // vertices 36 degrees apart, alternating between outer and inner.
    float a = rotation - 1.5707963f + 3.14159265f * static_cast<float>(i) / static_cast<float>(points);
    float r = (i % 2 == 0) ? outer : inner;
    v.push_back({cx + std::cos(a) * r, cy + std::sin(a) * r});
  }
  return Polygon(std::move(v));
}

Sdf Tapered(P a, P control, P b, float w0, float w1) {
  constexpr int kSteps = 20;
  std::vector<P> left, right;
  for (int i = 0; i <= kSteps; ++i) {
    float t = static_cast<float>(i) / kSteps, u = 1 - t;
    P p{u * u * a.x + 2 * u * t * control.x + t * t * b.x, u * u * a.y + 2 * u * t * control.y + t * t * b.y};
    P d{2 * u * (control.x - a.x) + 2 * t * (b.x - control.x), 2 * u * (control.y - a.y) + 2 * t * (b.y - control.y)};
    // The direction vanishes where curve points coincide; the floor keeps the division finite.
    float len = std::max(1e-5f, Length(d.x, d.y));
    float w = w0 + (w1 - w0) * t;
    left.push_back({p.x - d.y / len * w, p.y + d.x / len * w});
    right.push_back({p.x + d.y / len * w, p.y - d.x / len * w});
  }
  std::vector<P> v(left.begin(), left.end());
  // The right side is appended backwards so that the outline runs up one side and down the other
  // without crossing itself at the ends.
  v.insert(v.end(), right.rbegin(), right.rend());
  return Polygon(std::move(v));
}

Sdf Union(Sdf a, Sdf b) {
  return [a = std::move(a), b = std::move(b)](P p) { return std::min(a(p), b(p)); };
}

Sdf Subtract(Sdf a, Sdf b) {
  return [a = std::move(a), b = std::move(b)](P p) { return std::max(a(p), -b(p)); };
}

Sdf Intersect(Sdf a, Sdf b) {
  return [a = std::move(a), b = std::move(b)](P p) { return std::max(a(p), b(p)); };
}

Sdf Move(Sdf a, float dx, float dy) {
  return [a = std::move(a), dx, dy](P p) { return a({p.x - dx, p.y - dy}); };
}

Sdf Grow(Sdf a, float by) {
  return [a = std::move(a), by](P p) { return a(p) - by; };
}

Sdf Rotate(Sdf a, float cx, float cy, float angle) {
  // The sample point is turned backwards so that the shape appears turned forwards; with y
  // downwards, a positive angle is clockwise on screen.
  float c = std::cos(-angle), s = std::sin(-angle);
  return [a = std::move(a), cx, cy, c, s](P p) {
    float x = p.x - cx, y = p.y - cy;
    return a({cx + x * c - y * s, cy + x * s + y * c});
  };
}

// --- Paints ---

Paint Solid(Rgba c) {
  return [c](P) { return c; };
}

Paint Linear(Rgba from, Rgba to, P a, P b) {
  float dx = b.x - a.x, dy = b.y - a.y;
  float len2 = dx * dx + dy * dy;
  // Projects the point onto a-b, so a and b must differ.
  return [=](P p) { return Mix(from, to, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2); };
}

Paint Radial(Rgba inner, Rgba outer, P centre, float r) {
  return [=](P p) { return Mix(inner, outer, Length(p.x - centre.x, p.y - centre.y) / r); };
}

}  // namespace rumble::artgen
