/*
 * Does component-wise arithmetic on plain floats. The binary operators return new values and leave
 * their operands alone; only += and -= on Vec3 change the object in place. The position helpers
 * further down are built from these operators and Length.
 */
#pragma once
// Small value types shared by the whole engine: 2D/3D vectors of floats and colours.
#include <cmath>

namespace rumble {

struct Vec2 {
  float x = 0, y = 0;
  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
  constexpr bool operator==(const Vec2&) const = default;
  float Length() const { return std::sqrt(x * x + y * y); }
  // Saves the square root, which is enough when comparing against a squared limit.
  constexpr float SqrLength() const { return x * x + y * y; }
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  constexpr Vec3() = default;
  constexpr Vec3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
  // Explicit, so a Vec2 does not silently become a Vec3 with z at 0.
  constexpr explicit Vec3(Vec2 v, float z_ = 0) : x(v.x), y(v.y), z(z_) {}
  constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vec3 operator-() const { return {-x, -y, -z}; }
  constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vec3& operator+=(Vec3 o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vec3& operator-=(Vec3 o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  // Exact comparison, where the smallest rounding difference counts. SamePosition is the tolerant
  // test: its squared limit means a distance of 1e-5, so points 0.000005 apart match and points
  // 0.00002 apart do not.
  constexpr bool operator==(const Vec3&) const = default;
  constexpr Vec2 xy() const { return {x, y}; }
  float Length() const { return std::sqrt(x * x + y * y + z * z); }
  constexpr float SqrLength() const { return x * x + y * y + z * z; }
};

inline constexpr Vec3 operator*(float s, Vec3 v) { return v * s; }

// Two positions count as the same place when their squared distance is below 1e-10.
inline constexpr bool SamePosition(Vec3 a, Vec3 b) { return (a - b).SqrLength() < 1e-10f; }
inline float Distance(Vec3 a, Vec3 b) { return (a - b).Length(); }
// t is not clamped: 0.5 gives the midpoint and 1.5 goes past b by half the distance.
inline Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
// Moves from `current` toward `target` by at most `maxStep`, landing exactly on the target.
inline Vec3 MoveTowards(Vec3 current, Vec3 target, float maxStep) {
  Vec3 d = target - current;
  float len = d.Length();
  // The zero test matters for a negative maxStep, where the first test fails and the division
  // below would be by zero.
  if (len <= maxStep || len == 0.0f) return target;
  // From (0, 0, 0) toward (3, 4, 0) with maxStep 2, len is 5 and the result is (1.2, 1.6, 0).
  return current + d / len * maxStep;
}

struct Color {
  // A default colour is opaque white, unlike Clear(), which is black with alpha 0.
  float r = 1, g = 1, b = 1, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
  constexpr bool operator==(const Color&) const = default;
  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Red() { return {1, 0, 0, 1}; }
  static constexpr Color Blue() { return {0, 0, 1, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }
};

}  // namespace rumble
