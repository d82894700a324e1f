/*
 * Drives the owner's run from the input each frame and its jumps from the input component's
 * events. A press starts a jump at once or is remembered by its time; landing clears jumped and
 * may start that remembered jump. Contacts that pass the ground test are kept in
 * touchingColliders, and grounded lasts until an exit leaves that list empty. SetComponents copies
 * rig from the character, so the character's own rig has to be set first.
 */
#include "player/player_move.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "player/player.h"
#include "player/player_input.h"

namespace rumble {

float PlayerMove::facingDirection() const { return gameObject().localScale().x < 0 ? -1.0f : 1.0f; }

void PlayerMove::SetComponents(Player& character) {
  player = &character;
  rig = character.rig;
  col = GetComponent<BoxCollider>();
}

void PlayerMove::OnEnable() {
  PlayerInput* in = GetComponent<PlayerInput>();
  if (!in) return;
  downToken_ = in->onJumpDown.Subscribe([this] { OnJumpKeyDown(); });
  holdToken_ = in->onJumpHold.Subscribe([this] { OnJumpKeyHold(); });
  upToken_ = in->onJumpUp.Subscribe([this] { OnJumpKeyUp(); });
  subscribed_ = true;
}

void PlayerMove::OnDisable() {
  if (!subscribed_) return;
  if (PlayerInput* in = GetComponent<PlayerInput>()) {
    in->onJumpDown.Unsubscribe(downToken_);
    in->onJumpHold.Unsubscribe(holdToken_);
    in->onJumpUp.Unsubscribe(upToken_);
  }
  subscribed_ = false;
}

void PlayerMove::Update() {
  if (player && player->isOwner() && canMove && !player->quiet) Move();
}

void PlayerMove::Move() {
  PlayerInput* in = player ? player->input : nullptr;
  if (!rig) return;
  const float value = in ? in->MovementValue() : std::clamp(engine().input().GetAxis("Horizontal"), -1.0f, 1.0f);
  rig->SetVelocity({value * moveSpeed, rig->velocity().y});
  // At exactly 0 the scale stays, so a standing character keeps facing the way it last ran.
  if (value > 0) gameObject().SetLocalScale({1, 1, 1});
  else if (value < 0) gameObject().SetLocalScale({-1, 1, 1});
}

void PlayerMove::StartJump() {
  jumped = true;
  isJumping = true;
  jumpTimer = jumpTime;
  if (rig) rig->SetVelocity({rig->velocity().x, jumpForce});
}

void PlayerMove::OnJumpKeyDown() {
  if (!canMove) return;
  // Walking off an edge leaves jumped false, so one press in the air still jumps; the next is only
  // timed for the landing.
  if (grounded || !jumped) StartJump();
  else jumpPrePressTime = engine().Now();
}

void PlayerMove::OnJumpKeyHold() {
  if (!canMove || !isJumping) return;
  if (jumpTimer > 0) {
    // The push fades with the time left: at jumpForce 9 with 0.5 of 1 second left it is 4.5.
    if (rig) rig->AddForce({0, jumpForce * (jumpTimer / jumpTime)});
    jumpTimer -= engine().DeltaTime();
  } else {
    isJumping = false;
  }
}

void PlayerMove::OnJumpKeyUp() { isJumping = false; }

bool PlayerMove::ColliderJumpTest(const Collision& collision) const {
  if (!collision.hasPoint) return false;
  const BoxCollider* own = collision.otherCollider ? collision.otherCollider : col;
  if (!own) return false;
  const Bounds b = own->bounds();
  const Vec2 p = collision.point;
  return b.center.y > p.y && b.max().x > p.x && b.min().x < p.x;
}

void PlayerMove::OnCollisionEnter(const Collision& collision) {
  if (!ColliderJumpTest(collision)) return;
  touchingColliders.push_back(Ref<BoxCollider>(collision.collider));
  grounded = true;
  jumped = false;
  // A press shortly before landing jumps now.
  if (engine().Now() - jumpPrePressTime <= jumpPrePressThreshold) {
    // Cleared so that one early press starts one jump and not another on the next landing.
    jumpPrePressTime = 0;
    StartJump();
  }
}

void PlayerMove::OnCollisionExit(const Collision& collision) {
  auto it = std::find_if(touchingColliders.begin(), touchingColliders.end(),
                         [&](const Ref<BoxCollider>& c) { return c.get() == collision.collider; });
  // A contact that failed the ground test on entry, such as a wall, is not in the list and leaves
  // grounded as it is.
  if (it == touchingColliders.end()) return;
  touchingColliders.erase(it);
  // Colliders destroyed while touched never report their end; they no longer hold us up.
  std::erase_if(touchingColliders, [](const Ref<BoxCollider>& c) { return !c; });
  if (touchingColliders.empty()) grounded = false;
}

}  // namespace rumble
