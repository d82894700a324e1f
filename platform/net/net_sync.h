#pragma once
// Carries an owned object's motion to the other clients: position, facing
// (the sign of the x scale), velocity and the animator's "State", sent at a
// set rate on the unreliable channel, quantised, and only what changed (with a
// full state now and then so a lost packet heals). Other clients show the
// object a little in the past, interpolated between the states they received.
#include <cstdint>
#include <deque>

#include "platform/core/component.h"
#include "platform/core/vec.h"
#include "platform/net/net_view.h"

namespace rumble {

class NetTransformSync : public Component {
 public:
  float sendRate = 20;            // states per second
  float interpolationDelay = 0.1f;  // seconds behind the newest state
  bool syncAnimationState = true;

  void Awake() override;
  void LateUpdate() override;
  // A state from the owner (called by the network service).
  void Receive(const Bytes& bytes);

  // What was last received or sent, decoded (for tests and the renderer).
  Vec2 lastVelocity() const { return lastVelocity_; }
  size_t bufferedStates() const { return states_.size(); }

  // The state encoding, exposed for tests: bit flags then the changed fields.
  struct State { float time = 0; Vec2 position; float facing = 1; Vec2 velocity; int32_t animState = 0; };
  static Bytes Encode(const State& s, const State* previous, bool full);
  static bool Decode(const Bytes& bytes, State& inOut);

 private:
  void SendIfDue();
  void ApplyInterpolated();
  NetView* view_ = nullptr;
  float nextSend_ = 0;
  int sinceFull_ = 0;
  bool haveSent_ = false;
  State lastSent_;
  State lastReceived_;
  Vec2 lastVelocity_;
  std::deque<std::pair<float, State>> states_;  // (local receive time mapped to owner time, state)
  float clockOffset_ = 0;
  bool haveOffset_ = false;
};

}  // namespace rumble
