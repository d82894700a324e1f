#pragma once
// A bot's navigation plan over a map's tiles: the surfaces a character can stand on, and the
// links between them: which surface can be reached from which by a jump or by running off an
// edge, steering in the air toward a point, found by playing each move through under the
// game's own movement settings (run speed, jump speed, the held jump's fading force, gravity,
// the character's box) against the tiles. A bot routes over the links; what no link leads to
// is out of its reach.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/vec.h"

namespace rumble {

// How a character moves, as the plan plays it through.
struct MoveModel {
  float moveSpeed = 6;        // units per second at full input
  float jumpForce = 9;        // the jump's upward speed, and the scale of the held force
  float jumpTime = 1;         // the held force fades to nothing over this long
  float mass = 0.5f;
  float gravity = 25;         // downward, units per second squared
  float jumpHold = 0.4f;      // how long a planned jump holds Up
  float halfWidth = 0.35f;    // the character's box: half its width ...
  float feet = 0.595f;        // ... its bottom below the centre ...
  float head = 0.355f;        // ... and its top above it
  float step = 0.02f;         // the physics step
  float maxFlight = 3.0f;     // seconds in the air before a move counts as lost

  bool operator==(const MoveModel&) const = default;
};

class NavPlan {
 public:
  struct Surface {
    float left, right;  // the tiles' outer edges
    float top;          // where feet stand
  };
  enum class Move : uint8_t { Jump, RunOff };
  struct Link {
    int from = -1, to = -1;
    Move move = Move::Jump;
    int dir = 0;         // a run off an edge: which way
    float takeoffX = 0;  // where the move starts, on `from`
    float aimX = 0;      // where the character steers to in the air
    float landX = 0;     // where it lands on `to`
    float seconds = 0;   // in the air
    // A run off an edge may jump in the air (the character's one jump after walking off) this
    // long after its feet left the ground; negative: no jump.
    float airJump = -1;
  };
  // One leg of a route: the link to take now.
  struct Leg {
    const Link* link = nullptr;
    float seconds = 0;   // the whole route, running included
  };

  // Builds the plan for tiles of one unit, placed by their centres; `killY`: a character
  // below this is lost.
  void Build(const std::vector<Vec2>& tiles, float killY, const MoveModel& model = {});

  const std::vector<Surface>& surfaces() const { return surfaces_; }
  const std::vector<Link>& links() const { return links_; }
  const MoveModel& model() const { return model_; }

  // The surface a character whose feet are at (x, feet) stands on (within `slack` above or
  // below its top), if any.
  std::optional<int> StandingOn(float x, float feet, float slack = 0.15f) const;
  // The surface under a point: the highest top at or below it (within `above`) whose tiles
  // reach x. A point in the air gives the surface it would fall to.
  std::optional<int> Below(Vec2 point, float above = 0.3f) const;
  // The quickest route from (x on `from`) to `to`: its first leg; none when `to` cannot be
  // reached, an empty leg when `from` is `to`.
  std::optional<Leg> Route(int from, float x, int to) const;
  // Every surface that can be reached from `from`.
  std::vector<bool> ReachableFrom(int from) const;

  // Plays one move through: from standing at (x, on `from`), a jump or a run off the edge in
  // direction `dir`, steering toward `aimX`, a run off jumping in the air `airJump` seconds
  // after leaving the ground (when not negative); the surface it lands on and where, or none.
  struct Landing {
    int surface;
    float x;
    float seconds;
  };
  std::optional<Landing> Play(int from, float x, Move move, int dir, float aimX, float airJump = -1) const;

 private:
  bool Solid(float x, float y) const;
  bool BoxHits(float cx, float cy) const;
  std::optional<int> SurfaceOfTile(int column, int row) const;

  MoveModel model_;
  float killY_ = -100;
  // The tiles as a grid of cells: cell (c, r) holds its centre at origin + (c, r).
  Vec2 origin_{};
  int columns_ = 0, rows_ = 0;
  std::vector<uint8_t> solid_;
  std::vector<int> surfaceOf_;  // per cell: the surface on its top, -1 if none
  std::vector<Surface> surfaces_;
  std::vector<Link> links_;
  std::vector<std::vector<int>> out_;  // link indices by surface
};

}  // namespace rumble
