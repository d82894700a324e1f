#pragma once
// 2D physics on Box2D (one unit = one tile): bodies, box colliders, triggers,
// and contact events delivered to the components of the objects involved
// after each physics step, in the order the contacts happened.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/vec.h"

class b2World;
class b2Body;
class b2Fixture;

namespace rumble {

class Engine;
class BoxCollider;
class Rigidbody;

struct Bounds {
  Vec2 center, size;
  Vec2 min() const { return center - size * 0.5f; }
  Vec2 max() const { return center + size * 0.5f; }
};

struct Collision {
  GameObject* gameObject = nullptr;   // the other object
  BoxCollider* collider = nullptr;    // the other collider
  BoxCollider* otherCollider = nullptr;  // this object's collider in the contact
  Vec2 point;                         // the contact point (middle of the touching patch), world units
  bool hasPoint = false;
  Vec2 normal;                        // from this object toward the other
};

enum class BodyType { Static, Kinematic, Dynamic };

// Bodies and fixtures are made at the next physics step (or at the first call
// that needs them), so settings written right after AddComponent still count.
class Rigidbody : public Component {
 public:
  // Settings read when the body is made; later changes go through the setters.
  BodyType type = BodyType::Dynamic;
  float mass = 1;
  float gravityScale = 1;
  bool freezeRotation = true;
  bool bullet = false;  // continuous collision for fast projectiles
  float linearDamping = 0;

  Vec2 velocity() const;
  void SetVelocity(Vec2 v);
  void SetBodyType(BodyType t);
  BodyType bodyType() const { return type; }
  bool isKinematic() const { return type == BodyType::Kinematic; }
  void SetGravityScale(float g);
  // A force for the next physics step (not an impulse).
  void AddForce(Vec2 force);

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  b2Body* body() const { return body_; }
  // Makes the body now if it is not made yet.
  void EnsureBody();

 private:
  friend class PhysicsWorld;
  friend class BoxCollider;
  bool awake_ = false;
  b2Body* body_ = nullptr;
  Vec3 syncedPosition_{};
  float syncedRotation_ = 0;
};

class BoxCollider : public Component {
 public:
  Vec2 size{1, 1};
  Vec2 offset{0, 0};
  bool isTrigger = false;
  float friction = 0;  // characters slide along walls instead of sticking
  int layer = 0;       // 0..15; which layers meet is set on the world

  // The box in world units (position, offset and scale applied). Contact
  // points on its bottom face lie strictly inside its left and right edges.
  Bounds bounds() const;
  // Switched off, the collider takes part in no contact.
  void SetColliderEnabled(bool on);
  bool colliderEnabled() const { return colliderEnabled_; }
  Rigidbody* attachedRigidbody() const { return body_; }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class PhysicsWorld;
  friend class Rigidbody;
  void EnsureFixture();
  void CreateFixture();
  void DestroyFixture();
  void ApplyFilter();
  bool isActiveAndEnabledForPhysics() const;
  bool awake_ = false;
  b2Fixture* fixture_ = nullptr;
  b2Body* ownBody_ = nullptr;   // static body made for a collider without a Rigidbody
  Rigidbody* body_ = nullptr;
  bool colliderEnabled_ = true;
};

class PhysicsWorld {
 public:
  explicit PhysicsWorld(Engine& engine);
  ~PhysicsWorld();

  void SetGravity(Vec2 g);
  Vec2 gravity() const;
  // Whether colliders of two layers touch (all pairs do by default).
  void SetLayerCollision(int layerA, int layerB, bool collide);
  uint16_t LayerMask(int layer) const { return layerMasks_[layer & 15]; }
  // One fixed step: object positions moved by code go to the bodies, the world
  // steps, dynamic bodies' positions come back to their objects.
  void Step(float dt);
  // Sends the contacts of the last step to the components; objects destroyed
  // in the meantime are skipped.
  void DeliverContacts();
  b2World& world() { return *world_; }
  size_t bodyCount() const;

 private:
  friend class Rigidbody;
  friend class BoxCollider;
  struct Listener;
  struct ContactEvent {
    Ref<BoxCollider> a, b;
    bool begin;
    bool sensor;
    Vec2 point;
    bool hasPoint;
    Vec2 normal;  // from a to b
  };
  void Register(Rigidbody* rb) { bodies_.push_back(rb); }
  void MakePending();
  void Unregister(Rigidbody* rb);
  void Register(BoxCollider* c) { staticColliders_.push_back(c); }
  void Unregister(BoxCollider* c);

  std::unique_ptr<b2World> world_;
  std::unique_ptr<Listener> listener_;
  std::vector<Rigidbody*> bodies_;
  std::vector<BoxCollider*> staticColliders_;
  std::vector<Ref<Rigidbody>> pendingBodies_;
  std::vector<Ref<BoxCollider>> pendingColliders_;
  std::vector<ContactEvent> events_;
  uint16_t layerMasks_[16];
};

}  // namespace rumble
