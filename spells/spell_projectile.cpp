/*
 * Moves one copy of a projectile and ends it at its first valid contact. Initiate stores the
 * cast's values and sets the body going, Update turns the object along its velocity and may bend
 * the path, and OnTriggerEnter reports a hit before HitDestroy stops everything. Because the
 * object outlives that call until its deferred removal, ended_ keeps later updates and contacts
 * from acting.
 */
#include "spells/spell_projectile.h"

#include <cmath>

#include "net/remote_calls.h"
#include "platform/core/engine.h"
#include "platform/net/net_view.h"
#include "platform/physics/physics.h"
#include "spells/hit_record.h"
#include "spells/spell_targets.h"

namespace rumble {

void SpellProjectile::Awake() {
  // Must run before Initiate unless rig was set by hand: without a body, Initiate sets no velocity
  // or gravity.
  if (!netView) netView = GetComponent<NetView>();
  if (!rig) rig = GetComponent<Rigidbody>();
}

void SpellProjectile::Initiate(const SpellProjectileData& data) {
  casterID = data.casterID;
  isMine = data.isMine;
  spellData = data.spell;
  if (rig) {
    rig->SetVelocity(data.velocity);
    rig->SetGravityScale(spellData ? spellData->projectileDrop : 0.0f);
  }
  // A projectile that touches nothing simply goes: no on-hit object.
  engine().Destroy(&gameObject(), kLifetime);
}

void SpellProjectile::Update() {
  if (ended_ || !rig || !spellData) return;
  const Vec2 v = rig->velocity();
  const float speed = v.Length();
  // A standing projectile has no direction to turn to; it keeps its last one.
  if (speed > 0) {
    // Flipping both components for leftward flight keeps the angle within -90 to 90 degrees, so
    // the object never turns upside down: velocity (-3, 3) gives -45, not 135.
    const float s = v.x > 0 ? 1.0f : -1.0f;
    constexpr float kDegrees = 57.29577951308232f;
    gameObject().SetRotation(std::atan2(s * v.y, s * v.x) * kDegrees);
  }
  if (spellData->projectileVelocityAffectorType != SpellVelocityAffectorType::None) VelocityAffector();
}

void SpellProjectile::VelocityAffector() {
  if (!rig || !spellData) return;
  float a = 0;
  if (spellData->projectileVelocityAffectorType == SpellVelocityAffectorType::SinWave) {
    const float intensity = spellData->projectileVelocityAffectorIntensity;
    // Intensity sets both the height and the pace of the wave: 3 swings between -3 and 3 at 6
    // radians per second. The phase follows the engine clock, not the time since launch.
    a = intensity * std::sin(engine().Now() * 2.0f * intensity);
  }
  // Overwriting the vertical speed discards what gravity has built up, so the drop acts as a
  // steady downward speed: intensity 3 with drop 1 ranges from -4 to 2.
  const float g = rig->gravityScale;
  rig->SetVelocity({rig->velocity().x, a - g});
}

void SpellProjectile::OnTriggerEnter(BoxCollider& other) {
  if (ended_ || !spellData) return;
  GameObject& touched = other.gameObject();
  const bool ground = touched.CompareTag("Ground");
  const bool character = touched.CompareTag("Player");
  if (!ground && !character) return;
  if (ground && spellData->onHitTarget.goThroughTiles) return;
  // The report must precede HitDestroy, which zeroes the velocity that ReportHit uses to step back
  // along the flight.
  if (isMine && character) {
    SpellTargets* targets = Targets();
    const int victim = targets ? targets->IdOf(&touched) : -1;
    if (victim >= 0 && victim != casterID) ReportHit(touched, targets->ViewOf(victim));
  }
  HitDestroy();
}

void SpellProjectile::ReportHit(GameObject& victim, NetView* victimView) {
  if (!victimView) return;
  // The physics reports a trigger's contact one step after the overlap began; by
  // then a fast projectile is deep inside the victim. Where it was at the touch
  // is one step back along its flight.
  Vec3 at = gameObject().position();
  if (rig) {
    const Vec2 v = rig->velocity();
    at -= Vec3{v.x, v.y, 0} * engine().FixedDeltaTime();
  }
  const Vec3 toProjectile = at - victim.position();
  const float length = toProjectile.Length();
  SpellHitData record;
  record.spellName = spellData->spellName;
  record.attackerID = casterID;
  // The direction points from the victim to the projectile. Coinciding positions keep the record's
  // default direction instead of dividing by zero.
  if (length > 0) {
    record.hitDirX = toProjectile.x / length;
    record.hitDirY = toProjectile.y / length;
  }
  calls::Hit.Send(*victimView, CallTarget::All, Serializer::Serialize(record));
}

void SpellProjectile::HitDestroy() {
  if (ended_) return;
  ended_ = true;
  if (BoxCollider* col = GetComponent<BoxCollider>()) col->SetColliderEnabled(false);
  if (rig) {
    rig->SetVelocity({0, 0});
    // Zero velocity alone would not hold it, as gravity would pull a dynamic body down again
    // before the object is removed.
    rig->SetBodyType(BodyType::Kinematic);
  }
  const SpellOnHit& onHit = spellData->onHitTarget;
  if (onHit.doSpawnObject && !onHit.objectToSpawn.empty()) {
    GameObject* left = engine().Instantiate(onHit.objectToSpawn, gameObject().position());
    if (!left) engine().log().Error("The object '{}' of {} cannot be made", onHit.objectToSpawn, spellData->spellName);
    else if (onHit.objectToSpawnDestroyTime > 0) engine().Destroy(left, onHit.objectToSpawnDestroyTime);
  }
  engine().Destroy(&gameObject());
}

}  // namespace rumble
