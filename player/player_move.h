#pragma once
// Running and jumping on the owner's client: horizontal speed from the input,
// facing, a jump of variable height (a fixed upward speed, then a fading force
// while held), ground contact from contact points, one air jump after walking
// off an edge, and a short buffer for a press just before landing.
#include <vector>

#include "platform/core/component.h"
#include "platform/core/events.h"
#include "platform/core/ref.h"

namespace rumble {

class Player;
class Rigidbody;
class BoxCollider;
struct Collision;

class PlayerMove : public Component {
 public:
  float moveSpeed = 6;
  float jumpForce = 9;
  bool canMove = false;
  bool grounded = false;
  bool jumped = false;
  std::vector<Ref<BoxCollider>> touchingColliders;
  bool isJumping = false;
  float jumpTimer = 0;
  const float jumpTime = 1.0f;
  const float jumpPrePressThreshold = 0.1f;
  float jumpPrePressTime = 0;
  Player* player = nullptr;
  Rigidbody* rig = nullptr;
  BoxCollider* col = nullptr;

  // +1 facing right, -1 facing left (the sign of the horizontal scale).
  float facingDirection() const;

  void SetComponents(Player& character);
  void Move();
  void OnJumpKeyDown();
  void OnJumpKeyHold();
  void OnJumpKeyUp();
  // Ground test: the contact point lies strictly below the collider's centre and
  // strictly between its left and right edges.
  bool ColliderJumpTest(const Collision& collision) const;

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void OnCollisionEnter(const Collision& collision) override;
  void OnCollisionExit(const Collision& collision) override;

 private:
  void StartJump();
  EventToken downToken_ = 0, holdToken_ = 0, upToken_ = 0;
  bool subscribed_ = false;
};

}  // namespace rumble
