#pragma once
// A flying projectile spell. Every client flies its own copy (not a networked
// object); only the caster's copy (isMine) reports what it hits, with "Hit" to
// the touched character. Every copy ends at its first map tile (unless the spell
// goes through tiles) or character, leaves the spell's on-hit object where it
// ended, and goes after 10 seconds with nothing left behind if it touches nothing.
#include <cstdint>

#include "platform/core/vec.h"
#include "spells/spell.h"

namespace rumble {

class NetView;
class Rigidbody;
class BoxCollider;

// What a cast hands a new projectile; dropped after the start.
struct SpellProjectileData {
  int32_t casterID = 0;  // roster index of the caster
  bool isMine = false;   // true on the caster's own client
  SpellRef spell;
  Vec2 velocity;         // launch velocity, units per second

  SpellProjectileData(int32_t caster, bool mine, SpellRef definition, Vec2 launch)
      : casterID(caster), isMine(mine), spell(std::move(definition)), velocity(launch) {}
};

class SpellProjectile : public Spell {
 public:
  // How long a projectile that touches nothing flies, in seconds.
  static constexpr float kLifetime = 10.0f;

  NetView* netView = nullptr;  // taken from the object unless set; nothing is sent through it
  Rigidbody* rig = nullptr;    // taken from the object unless set

  // Starts the flight; called once by the cast right after creation.
  void Initiate(const SpellProjectileData& data);
  // The sine-wave path: replaces the vertical speed with I*sin(2*I*t) - drop.
  void VelocityAffector();
  // Ends the projectile: no more contacts, no more motion, the on-hit object
  // left behind, the object removed at the end of the frame. Runs once.
  void HitDestroy();

  bool ended() const { return ended_; }

  void Awake() override;
  void Update() override;
  void OnTriggerEnter(BoxCollider& other) override;

 private:
  void ReportHit(GameObject& victim, NetView* victimView);
  bool ended_ = false;
};

}  // namespace rumble
