#pragma once
// A small RGBA drawing surface for the asset generator. Shapes are signed distance functions
// evaluated per pixel, so every edge is antialiased and every drawing is resolution independent.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace rumble::artgen {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

// Colour from 0-255 components.
Rgba Hex(unsigned rgb, float alpha = 1.0f);
Rgba Mix(Rgba a, Rgba b, float t);
Rgba Scale(Rgba c, float brightness);  // multiplies r, g, b; keeps alpha
Rgba WithAlpha(Rgba c, float alpha);

struct P {
  float x = 0, y = 0;
};

// Signed distance in design units: negative inside, positive outside.
using Sdf = std::function<float(P)>;
// Colour of a design-space point; alpha multiplies the shape's coverage.
using Paint = std::function<Rgba(P)>;

class Canvas {
 public:
  Canvas(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  Rgba Get(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  void Set(int x, int y, Rgba c) { pixels_[static_cast<size_t>(y) * width_ + x] = c; }

  // Design space: a design point p lands on pixel (origin + p * scale). Distances scale likewise.
  void SetView(float originX, float originY, float scale);
  void ResetView() { SetView(0, 0, 1); }

  // Source-over blend of c, weighted by coverage, onto one pixel.
  void Blend(int x, int y, Rgba c, float coverage);

  // Fills the inside of a shape with a paint; edges are antialiased over one pixel.
  void Fill(const Sdf& shape, const Paint& paint);
  void Fill(const Sdf& shape, Rgba colour);
  // Outline of width `width` (design units) around the shape, then the shape itself.
  void FillOutlined(const Sdf& shape, const Paint& paint, Rgba outline, float width);
  void FillOutlined(const Sdf& shape, Rgba colour, Rgba outline, float width);

  // Puts an outline of `radius` pixels under everything drawn so far (around the silhouette).
  void OutlineSilhouette(Rgba colour, float radius);
  // Multiplies the alpha of every pixel.
  void FadeAlpha(float factor);
  // Draws `other` over this canvas with its top-left at (x, y) pixels.
  void Paste(const Canvas& other, int x, int y, float opacity = 1.0f);

  // Writes an 8-bit RGBA PNG; false (with a message on stderr) when it cannot.
  bool SavePng(const std::string& path) const;

 private:
  int width_;
  int height_;
  float originX_ = 0, originY_ = 0, scale_ = 1;
  std::vector<Rgba> pixels_;
};

// --- Shapes (design units) ---
Sdf Circle(float cx, float cy, float r);
Sdf Ellipse(float cx, float cy, float rx, float ry);
Sdf RoundRect(float x0, float y0, float x1, float y1, float radius);
Sdf Capsule(float ax, float ay, float bx, float by, float r);
Sdf Polygon(std::vector<P> points);
Sdf Ring(float cx, float cy, float r, float thickness);
// A regular star with `points` tips.
Sdf Star(float cx, float cy, float outer, float inner, int points, float rotation = 0);
// A band along the quadratic curve a -> (control) -> b whose half-width goes from w0 to w1.
Sdf Tapered(P a, P control, P b, float w0, float w1);
Sdf Union(Sdf a, Sdf b);
Sdf Subtract(Sdf a, Sdf b);
Sdf Intersect(Sdf a, Sdf b);
Sdf Move(Sdf a, float dx, float dy);
Sdf Grow(Sdf a, float by);  // positive: thicker
// Rotates a shape by `angle` radians around (cx, cy).
Sdf Rotate(Sdf a, float cx, float cy, float angle);

// --- Paints ---
Paint Solid(Rgba c);
// Linear gradient from `from` at point a to `to` at point b.
Paint Linear(Rgba from, Rgba to, P a, P b);
// Radial gradient from `inner` at the centre to `outer` at radius r.
Paint Radial(Rgba inner, Rgba outer, P centre, float r);

}  // namespace rumble::artgen
