#include "bots/bot_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <queue>

namespace rumble {
namespace {

constexpr float kEps = 1e-3f;
// A landing counts only with this much of the box over the surface: a bot that takes off a
// little early or late still lands.
constexpr float kLandingOverlap = 0.15f;
// Take-off places on a surface, this far apart, and kept this far inside its ends.
constexpr float kTakeoffSpacing = 0.5f;
constexpr float kTakeoffInset = 0.1f;
// Surfaces worth trying from another: at most this much higher, this far across.
constexpr float kMaxRise = 3.6f;
constexpr float kMaxAcross = 9.0f;
// In the air the character steers straight at its aim until this close.
constexpr float kAimDeadZone = 0.05f;
// After running off an edge, the air jump is tried this long after the feet leave the ground:
// a jump from lower down gets under a ceiling a jump from the edge would hit, and carries on
// across where a plain fall would drop short.
constexpr float kAirJumpDelays[] = {0.1f, 0.2f, 0.3f, 0.45f, 0.6f};

int Sign(float v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

}  // namespace

void NavPlan::Build(const std::vector<Vec2>& tiles, float killY, const MoveModel& model) {
  model_ = model;
  killY_ = killY;
  surfaces_.clear();
  links_.clear();
  out_.clear();
  solid_.clear();
  surfaceOf_.clear();
  columns_ = rows_ = 0;
  if (tiles.empty()) return;
  Vec2 lo = tiles.front(), hi = tiles.front();
  for (const Vec2& t : tiles) {
    lo = {std::min(lo.x, t.x), std::min(lo.y, t.y)};
    hi = {std::max(hi.x, t.x), std::max(hi.y, t.y)};
  }
  origin_ = lo;
  columns_ = static_cast<int>(std::lround(hi.x - lo.x)) + 1;
  rows_ = static_cast<int>(std::lround(hi.y - lo.y)) + 1;
  solid_.assign(static_cast<size_t>(columns_ * rows_), 0);
  for (const Vec2& t : tiles) {
    const int c = static_cast<int>(std::lround(t.x - lo.x)), r = static_cast<int>(std::lround(t.y - lo.y));
    solid_[static_cast<size_t>(r * columns_ + c)] = 1;
  }
  auto cell = [&](int c, int r) { return c >= 0 && r >= 0 && c < columns_ && r < rows_ && solid_[static_cast<size_t>(r * columns_ + c)]; };

  // Surfaces: runs of tiles side by side with room above them.
  surfaceOf_.assign(solid_.size(), -1);
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < columns_; ++c) {
      if (!cell(c, r) || cell(c, r + 1)) continue;
      if (c > 0 && surfaceOf_[static_cast<size_t>(r * columns_ + c - 1)] >= 0) {
        const int s = surfaceOf_[static_cast<size_t>(r * columns_ + c - 1)];
        surfaceOf_[static_cast<size_t>(r * columns_ + c)] = s;
        surfaces_[static_cast<size_t>(s)].right += 1;
        continue;
      }
      surfaceOf_[static_cast<size_t>(r * columns_ + c)] = static_cast<int>(surfaces_.size());
      const float x = origin_.x + static_cast<float>(c), y = origin_.y + static_cast<float>(r);
      surfaces_.push_back({x - 0.5f, x + 0.5f, y + 0.5f});
    }
  }

  // Links: every move from every take-off toward every place worth trying, kept when it lands
  // on another surface; of the moves between two surfaces from about one place, the quickest.
  out_.assign(surfaces_.size(), {});
  std::map<std::tuple<int, int, int>, size_t> kept;  // (from, to, take-off slot) -> link
  auto keep = [&](int from, float x, Move move, int dir, float aimX, const Landing& l, float airJump = -1) {
    if (l.surface == from) return;
    // A plain run off and one with an air jump are kept apart: the plain one asks no timing
    // of the bot, and stays when it lands where the other does.
    const int kind = move == Move::Jump ? 0 : (airJump < 0 ? 1 : 2);
    const int slot = static_cast<int>(std::lround(x / kTakeoffSpacing)) * 3 + kind;
    const Link link{from, l.surface, move, dir, x, aimX, l.x, l.seconds, airJump};
    auto [it, fresh] = kept.try_emplace({from, l.surface, slot}, links_.size());
    if (fresh) links_.push_back(link);
    else if (l.seconds < links_[it->second].seconds) links_[it->second] = link;
  };
  for (int a = 0; a < static_cast<int>(surfaces_.size()); ++a) {
    const Surface& A = surfaces_[static_cast<size_t>(a)];
    std::vector<float> aims;
    for (const Surface& B : surfaces_) {
      if (&B == &A || B.top - A.top > kMaxRise) continue;
      for (float x = B.left + 0.5f; x < B.right; x += 1.0f) {
        if (x >= A.left - kMaxAcross && x <= A.right + kMaxAcross) aims.push_back(x);
      }
    }
    for (float x = A.left + kTakeoffInset; x <= A.right - kTakeoffInset + kEps; x += kTakeoffSpacing) {
      for (float aim : aims) {
        if (auto l = Play(a, x, Move::Jump, Sign(aim - x), aim)) keep(a, x, Move::Jump, Sign(aim - x), aim, *l);
      }
    }
    // Running off an end, where nothing stands in the way.
    for (int dir : {-1, 1}) {
      const float edge = dir < 0 ? A.left : A.right;
      if (Solid(edge + 0.5f * static_cast<float>(dir), A.top + 0.5f)) continue;
      const float x = edge - static_cast<float>(dir) * kTakeoffInset;
      for (float aim : aims) {
        if (auto l = Play(a, x, Move::RunOff, dir, aim)) keep(a, x, Move::RunOff, dir, aim, *l);
        for (float after : kAirJumpDelays) {
          if (auto l = Play(a, x, Move::RunOff, dir, aim, after)) keep(a, x, Move::RunOff, dir, aim, *l, after);
        }
      }
    }
  }
  for (size_t i = 0; i < links_.size(); ++i) out_[static_cast<size_t>(links_[i].from)].push_back(static_cast<int>(i));
}

bool NavPlan::Solid(float x, float y) const {
  const int c = static_cast<int>(std::lround(x - origin_.x)), r = static_cast<int>(std::lround(y - origin_.y));
  return c >= 0 && r >= 0 && c < columns_ && r < rows_ && solid_[static_cast<size_t>(r * columns_ + c)];
}

bool NavPlan::BoxHits(float cx, float cy) const {
  const float x0 = cx - model_.halfWidth + kEps, x1 = cx + model_.halfWidth - kEps;
  const float y0 = cy - model_.feet + kEps, y1 = cy + model_.head - kEps;
  const int c0 = static_cast<int>(std::floor(x0 - origin_.x + 0.5f)), c1 = static_cast<int>(std::floor(x1 - origin_.x + 0.5f));
  const int r0 = static_cast<int>(std::floor(y0 - origin_.y + 0.5f)), r1 = static_cast<int>(std::floor(y1 - origin_.y + 0.5f));
  for (int r = std::max(r0, 0); r <= std::min(r1, rows_ - 1); ++r) {
    for (int c = std::max(c0, 0); c <= std::min(c1, columns_ - 1); ++c) {
      if (solid_[static_cast<size_t>(r * columns_ + c)]) return true;
    }
  }
  return false;
}

std::optional<int> NavPlan::SurfaceOfTile(int column, int row) const {
  if (column < 0 || row < 0 || column >= columns_ || row >= rows_) return std::nullopt;
  const int s = surfaceOf_[static_cast<size_t>(row * columns_ + column)];
  if (s < 0) return std::nullopt;
  return s;
}

std::optional<NavPlan::Landing> NavPlan::Play(int from, float x, Move move, int dir, float aimX, float airJump) const {
  const MoveModel& m = model_;
  const Surface& A = surfaces_[static_cast<size_t>(from)];
  float px = x, py = A.top + m.feet + kEps, vy = move == Move::Jump ? m.jumpForce : 0;
  float timer = m.jumpTime, held = 0;
  bool leftGround = move == Move::Jump;
  bool jumping = move == Move::Jump;
  bool airJumpLeft = move == Move::RunOff && airJump >= 0;
  float inAir = 0;
  for (float t = m.step; t <= m.maxFlight; t += m.step) {
    if (!leftGround) {
      // Running off: outward along the surface until nothing is under the box.
      px += static_cast<float>(dir) * m.moveSpeed * m.step;
      if (BoxHits(px, py)) return std::nullopt;
      leftGround = !BoxHits(px, py - 0.02f);
      continue;
    }
    inAir += m.step;
    if (airJumpLeft && inAir >= airJump) {
      airJumpLeft = false;
      jumping = true;
      vy = m.jumpForce;
      timer = m.jumpTime;
      held = 0;
    }
    // In the air: straight at the aim.
    const int input = std::fabs(aimX - px) > kAimDeadZone ? Sign(aimX - px) : 0;
    const float vx = static_cast<float>(input) * m.moveSpeed;
    if (jumping && held < m.jumpHold && timer > 0) {
      vy += m.jumpForce * (timer / m.jumpTime) / m.mass * m.step;
      timer -= m.step;
      held += m.step;
    }
    vy -= m.gravity * m.step;
    // Across, then up or down, each stopped by the tiles.
    float nx = px + vx * m.step;
    if (vx != 0 && BoxHits(nx, py)) {
      if (vx > 0) nx = origin_.x + std::floor(nx + m.halfWidth - origin_.x + 0.5f) - 0.5f - m.halfWidth - kEps;
      else nx = origin_.x + std::floor(nx - m.halfWidth - origin_.x + 0.5f) + 0.5f + m.halfWidth + kEps;
      if (BoxHits(nx, py)) nx = px;
    }
    px = nx;
    float ny = py + vy * m.step;
    if (BoxHits(px, ny)) {
      if (vy < 0) {
        if (airJumpLeft) return std::nullopt;  // down before the jump: the plain run off
        const int row = static_cast<int>(std::floor(ny - m.feet - origin_.y + 0.5f));
        // The tile under the box's middle, else the one under the edge it overlaps.
        const int mid = static_cast<int>(std::lround(px - origin_.x));
        std::optional<int> s = SurfaceOfTile(mid, row);
        if (!s) s = SurfaceOfTile(static_cast<int>(std::floor(px - m.halfWidth + kEps - origin_.x + 0.5f)), row);
        if (!s) s = SurfaceOfTile(static_cast<int>(std::floor(px + m.halfWidth - kEps - origin_.x + 0.5f)), row);
        if (!s) return std::nullopt;
        const Surface& B = surfaces_[static_cast<size_t>(*s)];
        const float reach = m.halfWidth - kLandingOverlap;
        if (px < B.left - reach || px > B.right + reach) return std::nullopt;
        return Landing{*s, px, t};
      }
      // A head against a ceiling: where the character slides off it and how fast it falls
      // then is up to the corners the physics meets, not the plan; a move that bumps is none.
      return std::nullopt;
    }
    py = ny;
    if (py < killY_) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<int> NavPlan::StandingOn(float x, float feet, float slack) const {
  std::optional<int> best;
  for (int s = 0; s < static_cast<int>(surfaces_.size()); ++s) {
    const Surface& S = surfaces_[static_cast<size_t>(s)];
    if (std::fabs(S.top - feet) > slack || x < S.left - model_.halfWidth || x > S.right + model_.halfWidth) continue;
    // On the seam of two surfaces, the one under the middle.
    if (!best || (x >= S.left && x <= S.right)) best = s;
  }
  return best;
}

std::optional<int> NavPlan::Below(Vec2 point, float above) const {
  std::optional<int> best;
  for (int s = 0; s < static_cast<int>(surfaces_.size()); ++s) {
    const Surface& S = surfaces_[static_cast<size_t>(s)];
    if (point.x < S.left || point.x > S.right || S.top > point.y + above) continue;
    if (!best || S.top > surfaces_[static_cast<size_t>(*best)].top) best = s;
  }
  return best;
}

std::optional<NavPlan::Leg> NavPlan::Route(int from, float x, int to) const {
  const size_t n = surfaces_.size();
  if (from < 0 || to < 0 || static_cast<size_t>(from) >= n || static_cast<size_t>(to) >= n) return std::nullopt;
  if (from == to) return Leg{};
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> cost(n, inf), at(n, 0);
  std::vector<const Link*> first(n, nullptr);
  std::vector<bool> done(n, false);
  using Item = std::pair<float, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
  cost[static_cast<size_t>(from)] = 0;
  at[static_cast<size_t>(from)] = x;
  open.push({0, from});
  while (!open.empty()) {
    const auto [c, s] = open.top();
    open.pop();
    if (done[static_cast<size_t>(s)]) continue;
    done[static_cast<size_t>(s)] = true;
    if (s == to) break;
    for (int li : out_[static_cast<size_t>(s)]) {
      const Link& l = links_[static_cast<size_t>(li)];
      const float next = c + std::fabs(at[static_cast<size_t>(s)] - l.takeoffX) / model_.moveSpeed + l.seconds;
      if (next < cost[static_cast<size_t>(l.to)]) {
        cost[static_cast<size_t>(l.to)] = next;
        at[static_cast<size_t>(l.to)] = l.landX;
        first[static_cast<size_t>(l.to)] = s == from ? &l : first[static_cast<size_t>(s)];
        open.push({next, l.to});
      }
    }
  }
  if (!first[static_cast<size_t>(to)]) return std::nullopt;
  return Leg{first[static_cast<size_t>(to)], cost[static_cast<size_t>(to)]};
}

std::vector<bool> NavPlan::ReachableFrom(int from) const {
  std::vector<bool> seen(surfaces_.size(), false);
  if (from < 0 || static_cast<size_t>(from) >= surfaces_.size()) return seen;
  std::vector<int> todo{from};
  seen[static_cast<size_t>(from)] = true;
  while (!todo.empty()) {
    const int s = todo.back();
    todo.pop_back();
    for (int li : out_[static_cast<size_t>(s)]) {
      const int to = links_[static_cast<size_t>(li)].to;
      if (!seen[static_cast<size_t>(to)]) {
        seen[static_cast<size_t>(to)] = true;
        todo.push_back(to);
      }
    }
  }
  return seen;
}

}  // namespace rumble
