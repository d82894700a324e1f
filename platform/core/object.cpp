/*
 * Implements the scene object's transform maths, the active state that passes down from parent to
 * child, and the hand-over of components to the engine. Only local position, rotation and scale
 * are stored; world values are worked out on demand by walking up the parents. The effective
 * active flag is cached instead, so SetActive and SetParent refresh it for the whole subtree
 * before they report a change to the engine inside an Engine::Scope.
 */
#include "platform/core/object.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"

namespace rumble {

namespace {
constexpr float kDegToRad = 3.14159265358979f / 180.0f;
Vec3 Rotate(Vec3 v, float degrees) {
  if (degrees == 0) return v;
  const float c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
  return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}
}  // namespace

GameObject::GameObject(Engine& engine, uint64_t id, std::string name) : engine_(&engine), id_(id), name_(std::move(name)) {}
GameObject::~GameObject() = default;

Engine& Component::engine() const { return object_->engine(); }

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  Engine::Scope scope(engine());
  // The new flag is kept even on an inactive object, but the engine hears of it only while the
  // object is active in the hierarchy.
  if (!object_->activeInHierarchy()) return;
  if (on) object_->engine().Enable(*this);
  else object_->engine().Disable(*this);
}

bool Component::isActiveAndEnabled() const { return enabled_ && object_->activeInHierarchy(); }

void GameObject::Attach(std::unique_ptr<Component> c) {
  // Must come before AttachComponent, because engine() and isActiveAndEnabled() both go through
  // this pointer.
  c->object_ = this;
  Component& ref = *c;
  components_.push_back(std::move(c));
  engine_->AttachComponent(*this, ref);
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  const bool was = activeInHierarchy_;
  RefreshActiveInHierarchy();
  // Under an inactive parent only activeSelf_ changes; the effective flag stays false and nothing
  // is reported.
  if (was == activeInHierarchy_) return;
  Engine::Scope scope(*engine_);
  if (activeInHierarchy_) engine_->ObjectActivated(*this);
  else engine_->ObjectDeactivated(*this);
}

void GameObject::RefreshActiveInHierarchy() {
  // Reads the parent's cached flag, so an object has to be refreshed before its children.
  activeInHierarchy_ = activeSelf_ && (!parent_ || parent_->activeInHierarchy_);
  for (auto* child : children_) child->RefreshActiveInHierarchy();
}

Vec3 GameObject::TransformPoint(Vec3 local) const {
  // Scales, then rotates, then moves: with scale 2, rotation 90 and position (5, 0, 0), local (1,
  // 0, 0) becomes (2, 0, 0), about (0, 2, 0), then (5, 2, 0).
  Vec3 scaled{local.x * localScale_.x, local.y * localScale_.y, local.z * localScale_.z};
  Vec3 p = localPosition_ + Rotate(scaled, localRotation_);
  return parent_ ? parent_->TransformPoint(p) : p;
}

Vec3 GameObject::InverseTransformPoint(Vec3 world) const {
  // Undoes TransformPoint in reverse order, with the outermost parent first.
  Vec3 p = parent_ ? parent_->InverseTransformPoint(world) : world;
  Vec3 r = Rotate(p - localPosition_, -localRotation_);
  // A scale of 0 cannot be undone, so that axis gives 0 instead of infinity or NaN.
  auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
  return {div(r.x, localScale_.x), div(r.y, localScale_.y), div(r.z, localScale_.z)};
}

Vec3 GameObject::position() const { return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_; }

void GameObject::SetPosition(Vec3 world) {
  localPosition_ = parent_ ? parent_->InverseTransformPoint(world) : world;
}

float GameObject::rotation() const { return parent_ ? parent_->rotation() + localRotation_ : localRotation_; }
void GameObject::SetRotation(float degrees) { localRotation_ = parent_ ? degrees - parent_->rotation() : degrees; }

Vec3 GameObject::lossyScale() const {
  if (!parent_) return localScale_;
  Vec3 p = parent_->lossyScale();
  return {p.x * localScale_.x, p.y * localScale_.y, p.z * localScale_.z};
}

void GameObject::SetParent(GameObject* parent, bool keepWorld) {
  if (parent == parent_) return;
  assert(parent != this && "an object cannot be its own parent");
  // Both world values are derived through the parent, so they must be read before parent_ changes.
  const Vec3 world = position();
  const float worldRot = rotation();
  if (parent_) std::erase(parent_->children_, this);
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  if (keepWorld) { SetPosition(world); SetRotation(worldRot); }
  const bool was = activeInHierarchy_;
  RefreshActiveInHierarchy();
  if (was != activeInHierarchy_) {
    Engine::Scope scope(*engine_);
    if (activeInHierarchy_) engine_->ObjectActivated(*this);
    else engine_->ObjectDeactivated(*this);
  }
}

GameObject* GameObject::root() {
  GameObject* o = this;
  while (o->parent_) o = o->parent_;
  return o;
}

}  // namespace rumble
