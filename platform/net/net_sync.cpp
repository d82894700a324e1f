/*
 * Packs an object's motion into a few bytes on its owner's client and replays it on the others.
 * LateUpdate picks the side each frame: SendIfDue samples the object and sends what differs from
 * lastSent_, while ApplyInterpolated moves it between buffered states. Receive fills that buffer:
 * it decodes each packet over lastReceived_, since a partial state has meaning only on top of an
 * earlier one, and stamps it with the owner's time shifted onto the local clock.
 */
#include "platform/net/net_sync.h"

#include <cmath>
#include <cstring>

#include "platform/core/engine.h"
#include "platform/net/network.h"
#include "platform/physics/physics.h"
#include "platform/render/sprite.h"

namespace rumble {

namespace {
// Positions in 1/256 of a unit, velocities in 1/64 of a unit per second: the
// maps span a few dozen units and a parked character waits 100 units up.
constexpr float kPosScale = 256, kVelScale = 64;
// Encode writes the flagged fields in ascending bit order, and Decode must read them in the same
// order.
enum Field : uint8_t { kPos = 1, kFacing = 2, kVel = 4, kAnim = 8 };
constexpr int kFullEvery = 10;  // a full state every half second at 20 Hz heals a lost packet

// Clamps instead of wrapping, so a position beyond about 128 units sticks at the edge rather than
// jumping to the other side. The low byte goes first: 1.5 at scale 256 is 384, sent as 0x80 0x01.
void PutI16(Bytes& b, float v, float scale) {
  long q = std::lround(v * scale);
  if (q > 32767) q = 32767;
  if (q < -32768) q = -32768;
  const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(q));
  b.push_back(static_cast<uint8_t>(u & 0xFF));
  b.push_back(static_cast<uint8_t>(u >> 8));
}
bool GetI16(const Bytes& b, size_t& at, float scale, float& out) {
  if (at + 2 > b.size()) return false;
  const int16_t v = static_cast<int16_t>(static_cast<uint16_t>(b[at] | (b[at + 1] << 8)));
  at += 2;
  out = static_cast<float>(v) / scale;
  return true;
}
}  // namespace

// Fields are compared after rounding, so a move too small to show on the wire is not sent: x at
// 1.000 and 1.001 both become 256. A full state takes 13 bytes, an unchanged one just the 3-byte
// header.
Bytes NetTransformSync::Encode(const State& s, const State* previous, bool full) {
  auto q = [](float v, float scale) { return std::lround(v * scale); };
  uint8_t flags = 0;
  if (full || !previous || q(s.position.x, kPosScale) != q(previous->position.x, kPosScale) ||
      q(s.position.y, kPosScale) != q(previous->position.y, kPosScale)) flags |= kPos;
  if (full || !previous || s.facing != previous->facing) flags |= kFacing;
  if (full || !previous || q(s.velocity.x, kVelScale) != q(previous->velocity.x, kVelScale) ||
      q(s.velocity.y, kVelScale) != q(previous->velocity.y, kVelScale)) flags |= kVel;
  if (full || !previous || s.animState != previous->animState) flags |= kAnim;
  Bytes b;
  b.reserve(16);
  // Owner time in milliseconds (wraps after 65 s; only differences matter).
  const uint32_t ms = static_cast<uint32_t>(std::lround(s.time * 1000.0f)) & 0xFFFF;
  b.push_back(flags);
  b.push_back(static_cast<uint8_t>(ms & 0xFF));
  b.push_back(static_cast<uint8_t>(ms >> 8));
  if (flags & kPos) { PutI16(b, s.position.x, kPosScale); PutI16(b, s.position.y, kPosScale); }
  if (flags & kFacing) b.push_back(s.facing < 0 ? 1 : 0);
  if (flags & kVel) { PutI16(b, s.velocity.x, kVelScale); PutI16(b, s.velocity.y, kVelScale); }
  if (flags & kAnim) b.push_back(static_cast<uint8_t>(s.animState));
  return b;
}

// Works on a copy, so a short, overlong or unknown-flag packet returns false and leaves s
// untouched. Fields without a flag keep the values s came in with.
bool NetTransformSync::Decode(const Bytes& b, State& s) {
  if (b.size() < 3) return false;
  const uint8_t flags = b[0];
  if (flags & ~0x0F) return false;
  size_t at = 3;
  State next = s;
  const uint16_t ms = static_cast<uint16_t>(b[1] | (b[2] << 8));
  next.time = static_cast<float>(ms) / 1000.0f;
  if (flags & kPos) {
    if (!GetI16(b, at, kPosScale, next.position.x) || !GetI16(b, at, kPosScale, next.position.y)) return false;
  }
  if (flags & kFacing) { if (at >= b.size()) return false; next.facing = b[at++] ? -1.0f : 1.0f; }
  if (flags & kVel) {
    if (!GetI16(b, at, kVelScale, next.velocity.x) || !GetI16(b, at, kVelScale, next.velocity.y)) return false;
  }
  if (flags & kAnim) { if (at >= b.size()) return false; next.animState = b[at++]; }
  if (at != b.size()) return false;
  s = next;
  return true;
}

void NetTransformSync::Awake() { view_ = GetComponent<NetView>(); }

void NetTransformSync::LateUpdate() {
  if (!view_) return;
  Network* net = Network::Of(engine());
  if (!net || !net->InRoom()) return;
  if (view_->isMine()) SendIfDue();
  else ApplyInterpolated();
}

void NetTransformSync::SendIfDue() {
  const float now = engine().Now();
  if (now < nextSend_) return;
  nextSend_ = now + 1.0f / sendRate;
  State s;
  s.time = now;
  const Vec3 p = gameObject().position();
  s.position = {p.x, p.y};
  s.facing = gameObject().localScale().x < 0 ? -1.0f : 1.0f;
  if (auto* rb = GetComponent<Rigidbody>()) s.velocity = rb->velocity();
  if (auto* anim = GetComponent<Animator>(); anim && syncAnimationState) s.animState = anim->GetInteger("State");
  // The count rises on quiet ticks too, so a resting object still sends a full state on every
  // tenth one.
  const bool full = !haveSent_ || ++sinceFull_ >= kFullEvery;
  Bytes bytes = Encode(s, haveSent_ ? &lastSent_ : nullptr, full);
  if (full) sinceFull_ = 0;
  // Nothing changed and no full state due: stay quiet.
  if (bytes.size() <= 3 && bytes[0] == 0) return;
  Network::Of(engine())->SendSync(*view_, bytes);
  // Updated only after a send, so slow drift adds up against the last state sent until it crosses
  // a step.
  lastSent_ = s;
  haveSent_ = true;
}

void NetTransformSync::Receive(const Bytes& bytes) {
  State s = lastReceived_;
  if (!Decode(bytes, s)) return;
  lastReceived_ = s;
  lastVelocity_ = s.velocity;
  // Map the owner's 16-bit millisecond clock onto ours; a jump in the offset
  // (a wrap, or a long gap) restarts the buffer.
  const float now = engine().Now();
  float ownerTime = s.time;
  if (haveOffset_) {
    float mapped = ownerTime + clockOffset_;
    // A wrap leaves mapped about 65.5 s behind; adding one period brings it level and the buffer
    // survives. With offset -5.5 and now 60.05, owner time 0.014 maps to -5.486, then to 60.05.
    while (mapped < now - 40.0f) { clockOffset_ += 65.536f; mapped += 65.536f; }
    if (std::fabs(mapped - now) > 2.0f) { clockOffset_ = now - ownerTime; states_.clear(); }
  } else {
    clockOffset_ = now - ownerTime;
    haveOffset_ = true;
  }
  const float at = ownerTime + clockOffset_;
  // Keeps the buffered times strictly rising, which the search and the division in
  // ApplyInterpolated rely on.
  if (!states_.empty() && at <= states_.back().first) return;  // stale
  states_.push_back({at, s});
  while (states_.size() > 32) states_.pop_front();
  // Facing and animation are shown as soon as they arrive.
  Vec3 scale = gameObject().localScale();
  scale.x = std::fabs(scale.x) * s.facing;
  gameObject().SetLocalScale(scale);
  if (auto* anim = GetComponent<Animator>(); anim && syncAnimationState) anim->SetInteger("State", s.animState);
}

void NetTransformSync::ApplyInterpolated() {
  if (states_.empty()) return;
  const float t = engine().Now() - interpolationDelay;
  while (states_.size() >= 2 && states_[1].first <= t) states_.pop_front();
  Vec2 p;
  if (states_.size() >= 2 && states_[0].first <= t) {
    const auto& [t0, a] = states_[0];
    const auto& [t1, b] = states_[1];
    // With states at 10.00 and 10.05 and t at 10.02, k is 0.4.
    const float k = t1 > t0 ? (t - t0) / (t1 - t0) : 1.0f;
    // A jump of several units is a spawn or teleport, shown at once.
    if ((b.position - a.position).SqrLength() > 9.0f) p = b.position;
    else p = a.position + (b.position - a.position) * k;
  } else {
    // One state is left, or the first is still ahead of t: hold its position, with no
    // extrapolation.
    p = states_.front().second.position;
  }
  const Vec3 cur = gameObject().position();
  gameObject().SetPosition({p.x, p.y, cur.z});
}

}  // namespace rumble
