/*
 * Ties game objects to a Box2D world: before a step, positions that code has changed go from
 * objects to bodies, and after it dynamic bodies write theirs back. Awake only queues a Rigidbody
 * or BoxCollider; its body or fixture is made at the next Step, or sooner when a call such as
 * SetVelocity needs the body. Contacts are recorded in events_ and wait there until
 * DeliverContacts is called, which Step does not do itself. A collider hangs on its object's
 * Rigidbody body if there is one and on a static body of its own otherwise.
 */
#include "platform/physics/physics.h"

#include <algorithm>
#include <cmath>

#include <box2d/box2d.h>

#include "platform/core/engine.h"

namespace rumble {

namespace {
// Objects keep their rotation in degrees and Box2D works in radians: 90 becomes about 1.5708.
constexpr float kDegToRad = 3.14159265358979f / 180.0f;
b2Vec2 ToB2(Vec2 v) { return {v.x, v.y}; }
Vec2 FromB2(b2Vec2 v) { return {v.x, v.y}; }
b2BodyType ToB2(BodyType t) {
  switch (t) {
    case BodyType::Static: return b2_staticBody;
    case BodyType::Kinematic: return b2_kinematicBody;
    case BodyType::Dynamic: return b2_dynamicBody;
  }
  return b2_dynamicBody;
}
// The pointer is the one CreateFixture stores in the fixture's user data.
BoxCollider* ColliderOf(b2Fixture* f) { return reinterpret_cast<BoxCollider*>(f->GetUserData().pointer); }
}  // namespace

// Box2D reports contacts from inside its step; they are queued here and handed
// to the components after the step, when changing the world is safe again.
struct PhysicsWorld::Listener : b2ContactListener {
  PhysicsWorld* owner;
  explicit Listener(PhysicsWorld* o) : owner(o) {}
  // The event holds Refs, not bare pointers, because a collider may be destroyed between the step
  // and DeliverContacts.
  void Record(b2Contact* contact, bool begin) {
    BoxCollider* a = ColliderOf(contact->GetFixtureA());
    BoxCollider* b = ColliderOf(contact->GetFixtureB());
    if (!a || !b) return;
    ContactEvent e{Ref<BoxCollider>(a), Ref<BoxCollider>(b), begin,
                   contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor(), {}, false, {}};
    // Only the start of a solid contact gets a point and a normal; ends and sensor contacts go out
    // with hasPoint false.
    if (begin && !e.sensor) {
      b2WorldManifold wm;
      contact->GetWorldManifold(&wm);
      const int n = contact->GetManifold()->pointCount;
      if (n > 0) {
        // Box2D puts the two points of a face contact at the ends of the touching
        // patch, a skin's width past a box's corners; the patch's middle is the
        // point that tells a floor below from a wall beside or a ceiling above.
        e.point = n == 2 ? FromB2(0.5f * (wm.points[0] + wm.points[1])) : FromB2(wm.points[0]);
        e.hasPoint = true;
        // Box2D's normal points from A to B. DeliverContacts passes it unchanged to A and negated
        // to B, so each side sees it pointing towards the other object.
        e.normal = FromB2(wm.normal);
      }
    }
    owner->events_.push_back(e);
  }
  void BeginContact(b2Contact* c) override { Record(c, true); }
  void EndContact(b2Contact* c) override { Record(c, false); }
};

PhysicsWorld::PhysicsWorld(Engine& /*engine*/)
    : world_(std::make_unique<b2World>(b2Vec2(0, -9.81f))), listener_(std::make_unique<Listener>(this)) {
  world_->SetContactListener(listener_.get());
  // All bits set: every layer collides with every other until SetLayerCollision says otherwise.
  std::fill(std::begin(layerMasks_), std::end(layerMasks_), uint16_t(0xFFFF));
}

// The world holds a bare pointer to the listener, so it is detached before either of them is
// destroyed.
PhysicsWorld::~PhysicsWorld() { world_->SetContactListener(nullptr); }

void PhysicsWorld::SetGravity(Vec2 g) { world_->SetGravity(ToB2(g)); }
Vec2 PhysicsWorld::gravity() const { return FromB2(world_->GetGravity()); }
size_t PhysicsWorld::bodyCount() const { return static_cast<size_t>(world_->GetBodyCount()); }

void PhysicsWorld::SetLayerCollision(int a, int b, bool collide) {
  // Layers wrap into 0 to 15, so 17 means 1. Both masks are changed because Box2D lets two
  // fixtures touch only if each accepts the other: for layers 1 and 3, bit 3 changes in mask 1 and
  // bit 1 in mask 3. A fixture copies its mask in ApplyFilter, so an existing one sees the change
  // when that next runs.
  a &= 15; b &= 15;
  if (collide) { layerMasks_[a] |= uint16_t(1u << b); layerMasks_[b] |= uint16_t(1u << a); }
  else { layerMasks_[a] &= uint16_t(~(1u << b)); layerMasks_[b] &= uint16_t(~(1u << a)); }
}

void PhysicsWorld::Unregister(Rigidbody* rb) { std::erase(bodies_, rb); }
void PhysicsWorld::Unregister(BoxCollider* c) { std::erase(staticColliders_, c); }

void PhysicsWorld::MakePending() {
  // The lists are moved out first, so anything queued while the loops run waits for the next call
  // instead of disturbing them.
  auto bodies = std::move(pendingBodies_);
  auto colliders = std::move(pendingColliders_);
  pendingBodies_.clear();
  pendingColliders_.clear();
  // Bodies come before colliders, so a collider finds its body ready. A Ref is empty if its
  // component was destroyed after Awake.
  for (auto& rb : bodies) if (rb) rb->EnsureBody();
  for (auto& c : colliders) if (c) c->EnsureFixture();
}

void PhysicsWorld::Step(float dt) {
  MakePending();
  // Code may have moved objects since the last step (spawns, teleports, the map
  // being centred); such moves win over the bodies' own positions.
  for (Rigidbody* rb : bodies_) {
    if (!rb->body_) continue;
    GameObject& obj = rb->gameObject();
    const Vec3 pos = obj.position();
    const float rot = obj.rotation();
    // The synced values are what the last step or EnsureBody left on the object, so any difference
    // means that code moved it. SetTransform does not wake a sleeping body, hence the explicit
    // SetAwake.
    if (pos != rb->syncedPosition_ || rot != rb->syncedRotation_) {
      rb->body_->SetTransform(b2Vec2(pos.x, pos.y), rot * kDegToRad);
      rb->body_->SetAwake(true);
      rb->syncedPosition_ = pos;
      rb->syncedRotation_ = rot;
    }
  }
  for (BoxCollider* c : staticColliders_) {
    if (!c->ownBody_) continue;
    const Vec3 pos = c->gameObject().position();
    // Box2D does not move a static body by itself, so its own position serves as the last synced
    // one.
    b2Vec2 cur = c->ownBody_->GetPosition();
    if (cur.x != pos.x || cur.y != pos.y) c->ownBody_->SetTransform(b2Vec2(pos.x, pos.y), 0);
  }

  // Eight velocity and three position iterations. Touches that begin or end in here reach the
  // Listener, which only queues them.
  world_->Step(dt, 8, 3);

  for (Rigidbody* rb : bodies_) {
    // For static and kinematic bodies the object's position leads, so nothing is written back.
    if (!rb->body_ || rb->type != BodyType::Dynamic) continue;
    GameObject& obj = rb->gameObject();
    const b2Vec2 p = rb->body_->GetPosition();
    Vec3 pos = obj.position();
    // Only x and y come from the body; the object keeps its own z.
    pos.x = p.x;
    pos.y = p.y;
    obj.SetPosition(pos);
    if (!rb->freezeRotation) obj.SetRotation(rb->body_->GetAngle() / kDegToRad);
    // Read back what was stored: the transform's round trip may differ by an ulp.
    rb->syncedPosition_ = obj.position();
    rb->syncedRotation_ = obj.rotation();
  }
}

void PhysicsWorld::DeliverContacts() {
  if (events_.empty()) return;
  std::vector<ContactEvent> events;
  // Handlers can cause new contact events, for instance by destroying a body that is touching
  // another. Those land in the emptied events_ and are delivered by the next call.
  events.swap(events_);
  for (auto& e : events) {
    BoxCollider* a = e.a.get();
    BoxCollider* b = e.b.get();
    if (!a || !b) continue;  // one side was destroyed since
    GameObject& oa = a->gameObject();
    GameObject& ob = b->gameObject();
    if (e.sensor) {
      // An exit reaches disabled components too, while an enter goes only to active ones.
      if (!e.begin) {
        // Handlers may add components or destroy the other collider, so the loops go by index,
        // read the size anew each time and test the Ref before every call.
        for (size_t i = 0; i < oa.components().size(); ++i) if (e.b) oa.components()[i]->OnTriggerExit(*b);
        for (size_t i = 0; i < ob.components().size(); ++i) if (e.a) ob.components()[i]->OnTriggerExit(*a);
        continue;
      }
      for (size_t i = 0; i < oa.components().size(); ++i) if (e.b && oa.components()[i]->isActiveAndEnabled()) oa.components()[i]->OnTriggerEnter(*b);
      for (size_t i = 0; i < ob.components().size(); ++i) if (e.a && ob.components()[i]->isActiveAndEnabled()) ob.components()[i]->OnTriggerEnter(*a);
      continue;
    }
    Collision forA{&ob, b, a, e.point, e.hasPoint, e.normal};
    Collision forB{&oa, a, b, e.point, e.hasPoint, e.normal * -1.0f};
    for (size_t i = 0; i < oa.components().size(); ++i) {
      if (!e.b) break;
      Component& c = *oa.components()[i];
      if (!c.isActiveAndEnabled()) continue;
      if (e.begin) c.OnCollisionEnter(forA); else c.OnCollisionExit(forA);
    }
    for (size_t i = 0; i < ob.components().size(); ++i) {
      if (!e.a) break;
      Component& c = *ob.components()[i];
      if (!c.isActiveAndEnabled()) continue;
      if (e.begin) c.OnCollisionEnter(forB); else c.OnCollisionExit(forB);
    }
  }
}

// --- Rigidbody ------------------------------------------------------------------

void Rigidbody::Awake() {
  awake_ = true;
  // Making the body later means that fields such as type or gravityScale, set after Awake but
  // before the next Step, still count.
  engine().physics().pendingBodies_.push_back(Ref<Rigidbody>(this));
}

void Rigidbody::EnsureBody() {
  // May be called any number of times: it does nothing once the body exists, before Awake or after
  // OnDestroy.
  if (body_ || !awake_) return;
  auto& physics = engine().physics();
  b2BodyDef def;
  def.type = ToB2(type);
  const Vec3 pos = gameObject().position();
  def.position.Set(pos.x, pos.y);
  def.angle = gameObject().rotation() * kDegToRad;
  def.gravityScale = gravityScale;
  def.fixedRotation = freezeRotation;
  def.bullet = bullet;
  def.linearDamping = linearDamping;
  def.enabled = isActiveAndEnabled();
  def.userData.pointer = reinterpret_cast<uintptr_t>(this);
  body_ = physics.world().CreateBody(&def);
  // Recorded so that the next Step does not take the fresh body for one whose object was moved.
  syncedPosition_ = pos;
  syncedRotation_ = gameObject().rotation();
  physics.Register(this);
  // Colliders of this object that already stand alone move onto the body.
  for (auto* c : gameObject().GetComponents<BoxCollider>()) {
    if (!c->awake_) continue;
    // Destroying first removes the collider's own static body, if it had one. CreateFixture then
    // picks this Rigidbody, which works only because body_ is already set.
    c->DestroyFixture();
    c->CreateFixture();
  }
}

void Rigidbody::OnEnable() { if (body_) body_->SetEnabled(true); }
void Rigidbody::OnDisable() { if (body_) body_->SetEnabled(false); }

void Rigidbody::OnDestroy() {
  // Cleared first, so that a later setter's EnsureBody cannot bring the body back.
  awake_ = false;
  if (!body_) return;
  for (auto* c : gameObject().GetComponents<BoxCollider>()) {
    // DestroyBody frees all fixtures on the body, so the colliders must drop their pointers before
    // that.
    if (c->body_ == this) { c->fixture_ = nullptr; c->body_ = nullptr; }
  }
  engine().physics().Unregister(this);
  engine().physics().world().DestroyBody(body_);
  body_ = nullptr;
}

Vec2 Rigidbody::velocity() const { return body_ ? FromB2(body_->GetLinearVelocity()) : Vec2{}; }
// EnsureBody makes a velocity set right after Awake take hold at once; before Awake there is no
// body and the value is lost. A velocity of zero does not wake a sleeping body.
void Rigidbody::SetVelocity(Vec2 v) { EnsureBody(); if (body_) { body_->SetLinearVelocity(ToB2(v)); if (v.SqrLength() > 0) body_->SetAwake(true); } }
// The field is written first, so a body made here or later starts with the new value.
void Rigidbody::SetGravityScale(float g) { gravityScale = g; EnsureBody(); if (body_) body_->SetGravityScale(g); }
void Rigidbody::AddForce(Vec2 f) { EnsureBody(); if (body_) body_->ApplyForceToCenter(ToB2(f), true); }

void Rigidbody::SetBodyType(BodyType t) {
  type = t;
  EnsureBody();
  if (!body_) return;
  body_->SetType(ToB2(t));
  if (t == BodyType::Dynamic) {
    // SetType makes Box2D work out the mass from the fixtures again, so the configured one is put
    // back. A mass of 2 gives a rotational inertia of 0.2, or 0 when rotation is frozen.
    b2MassData md{mass, b2Vec2(0, 0), 0};
    if (!freezeRotation) md.I = mass * 0.1f;
    body_->SetMassData(&md);
  } else {
    body_->SetLinearVelocity(b2Vec2(0, 0));
  }
  body_->SetAwake(true);
}

// --- BoxCollider ------------------------------------------------------------------

void BoxCollider::Awake() {
  awake_ = true;
  engine().physics().pendingColliders_.push_back(Ref<BoxCollider>(this));
}

void BoxCollider::EnsureFixture() {
  if (fixture_ || !awake_) return;
  if (Rigidbody* rb = gameObject().GetComponent<Rigidbody>(); rb && rb->awake_) {
    // EnsureBody attaches every awake collider of the object, this one included, so going on would
    // make a second fixture.
    if (!rb->body_) { rb->EnsureBody(); return; }  // the new body takes this collider along
  }
  CreateFixture();
}

void BoxCollider::CreateFixture() {
  auto& physics = engine().physics();
  Rigidbody* rb = gameObject().GetComponent<Rigidbody>();
  b2Body* target = nullptr;
  if (rb && rb->body_) {
    target = rb->body_;
    // body_ is set only for a fixture on a Rigidbody, ownBody_ only for one that stands alone;
    // DestroyFixture tells the two cases apart by this.
    body_ = rb;
  } else if (rb && rb->awake_) {
    return;  // the body is not made yet; it attaches this collider when it is
  } else {
    b2BodyDef def;
    def.type = b2_staticBody;
    const Vec3 pos = gameObject().position();
    def.position.Set(pos.x, pos.y);
    ownBody_ = physics.world().CreateBody(&def);
    physics.Register(this);
    target = ownBody_;
  }
  const Vec3 scale = gameObject().lossyScale();
  // Mirrored objects have a negative scale, but a box needs positive extents; the floor keeps a
  // scale of zero from collapsing it.
  const float sx = std::max(std::fabs(scale.x), 1e-4f), sy = std::max(std::fabs(scale.y), 1e-4f);
  b2PolygonShape shape;
  // Box2D keeps a skin of b2_polygonRadius around polygons; the box is shrunk
  // by it so the collider's surface sits where its size says.
  const float hx = std::max(size.x * sx * 0.5f - b2_polygonRadius, 0.005f);
  // With size 1, scale 2 and Box2D's usual skin of 0.01, the half extent is 0.99 and the surface
  // lies at 1.0. The lower limit keeps very thin boxes from turning zero or negative.
  const float hy = std::max(size.y * sy * 0.5f - b2_polygonRadius, 0.005f);
  // The offset uses the signed scale, so it flips to the other side when the object is mirrored.
  shape.SetAsBox(hx, hy, b2Vec2(offset.x * scale.x, offset.y * scale.y), 0);
  b2FixtureDef fd;
  fd.shape = &shape;
  fd.isSensor = isTrigger;
  fd.friction = friction;
  fd.density = 1;
  fd.userData.pointer = reinterpret_cast<uintptr_t>(this);
  fixture_ = target->CreateFixture(&fd);
  ApplyFilter();
  // Adding a fixture with a density makes Box2D recompute the body's mass, so the Rigidbody's own
  // is set again after each one. The total stays at mass however many colliders there are, with
  // the centre at the body's origin.
  if (body_ && body_->type == BodyType::Dynamic) {
    b2MassData md{body_->mass, b2Vec2(0, 0), body_->freezeRotation ? 0.0f : body_->mass * 0.1f};
    target->SetMassData(&md);
  }
}

void BoxCollider::DestroyFixture() {
  if (fixture_ && body_ && body_->body_) body_->body_->DestroyFixture(fixture_);
  fixture_ = nullptr;
  body_ = nullptr;
  // Destroying the own body takes its fixture along, which is why the first line frees only a
  // fixture on a shared body.
  if (ownBody_) {
    engine().physics().Unregister(this);
    engine().physics().world().DestroyBody(ownBody_);
    ownBody_ = nullptr;
  }
}

void BoxCollider::ApplyFilter() {
  if (!fixture_) return;
  b2Filter f;
  // When off, zero category and mask bits let the fixture touch nothing while it stays in place,
  // so switching back on needs no rebuilding. Layer 3 gives category 8.
  const bool on = colliderEnabled_ && isActiveAndEnabledForPhysics();
  f.categoryBits = on ? uint16_t(1u << (layer & 15)) : 0;
  f.maskBits = on ? engine().physics().LayerMask(layer) : 0;
  fixture_->SetFilterData(f);
}

bool BoxCollider::isActiveAndEnabledForPhysics() const { return enabled() && gameObject().activeInHierarchy(); }

void BoxCollider::SetColliderEnabled(bool on) {
  colliderEnabled_ = on;
  ApplyFilter();
}

void BoxCollider::OnEnable() { ApplyFilter(); }
// Writes the zeros directly instead of calling ApplyFilter, so the result does not depend on what
// enabled() returns at this moment.
void BoxCollider::OnDisable() {
  if (!fixture_) return;
  b2Filter f;
  f.categoryBits = 0;
  f.maskBits = 0;
  fixture_->SetFilterData(f);
}
// With awake_ cleared, neither EnsureFixture nor a Rigidbody's EnsureBody makes a new fixture for
// this collider.
void BoxCollider::OnDestroy() { DestroyFixture(); awake_ = false; }

// Worked out from the object, not the fixture, so it works before a fixture exists and leaves out
// the skin and the object's rotation. At x 3 with offset 1, size 1 and scale -2, the centre is at
// 1 and the width is 2.
Bounds BoxCollider::bounds() const {
  const Vec3 scale = gameObject().lossyScale();
  const Vec3 pos = gameObject().position();
  Vec2 center{pos.x + offset.x * scale.x, pos.y + offset.y * scale.y};
  Vec2 sz{size.x * std::fabs(scale.x), size.y * std::fabs(scale.y)};
  return {center, sz};
}

}  // namespace rumble
