/*
 * Carries out a self-cast spell in one pass: Initiate stores the cast and calls Cast, which
 * applies the effects its definition turns on and then removes the spell object. Stuns, hits and
 * GetNearbyPlayers pick their characters through NearbyIds, which filters OtherTargets by
 * distance; teleports use OtherTargets without a range. Remote effects are sent through the
 * affected character's own network view.
 */
#include "spells/spell_self.h"

#include "maps/map_loader.h"
#include "net/remote_calls.h"
#include "platform/core/engine.h"
#include "platform/net/net_view.h"
#include "spells/hit_record.h"
#include "spells/spell_targets.h"

namespace rumble {

void SpellSelf::Initiate(int32_t caster, bool mine, SpellRef definition) {
  casterID = caster;
  isMine = mine;
  spellData = std::move(definition);
  Cast();
}

void SpellSelf::Cast() {
  if (!spellData) {
    engine().Destroy(&gameObject());
    return;
  }
  const SpellOnSelfCast& b = spellData->onSelfCast;
  SpellTargets* targets = Targets();
  if (b.doHealCaster && targets) targets->Heal(casterID, b.healthToCaster);
  if (b.doSpawnObject && !b.objectToSpawn.empty()) {
    // Made at the spell object's position, not the caster's looked-up one. A destroy time of 0
    // schedules no removal here.
    GameObject* made = engine().Instantiate(b.objectToSpawn, gameObject().position());
    if (!made) engine().log().Error("The object '{}' of {} cannot be made", b.objectToSpawn, spellData->spellName);
    else if (b.objectToSpawnDestroyTime > 0) engine().Destroy(made, b.objectToSpawnDestroyTime);
  }
  if (isMine && targets) {
    // Every stun goes out before any hit, so a stunning and damaging spell
    // reaches each victim as "Stun" then "Hit".
    if (b.doStunNearby) {
      for (int id : NearbyIds(*targets, b.nearbyStunRange)) {
        if (NetView* view = targets->ViewOf(id)) calls::Stun.Send(*view, CallTarget::All, b.nearbyStunDuration);
      }
    }
    if (b.doDamageNearby) {
      // Stun and damage have separate ranges, so the victims are gathered again: with stun range 3
      // and damage range 5, a character 4 away gets only "Hit".
      const std::vector<int> victims = NearbyIds(*targets, b.nearbyDamageRange);
      if (!victims.empty()) {
        SpellHitData record;
        record.spellName = spellData->spellName;
        record.attackerID = casterID;
        // Nothing in the record depends on the victim, so it is serialized once and the same bytes
        // go to each. The hit direction is left at its default, unlike a projectile's.
        const Bytes bytes = Serializer::Serialize(record);
        for (int id : victims) {
          if (NetView* view = targets->ViewOf(id)) calls::Hit.Send(*view, CallTarget::All, bytes);
        }
      }
    }
    // Comes after the nearby effects because they measure from the caster's present position,
    // which a teleport would change.
    if (b.doTeleport) TeleportPlayer(b.teleportType);
  }
  engine().Destroy(&gameObject());
}

std::vector<int> SpellSelf::OtherTargets(const SpellTargets& targets) const {
  std::vector<int> others;
  const GameObject* caster = targets.CharacterOf(casterID);
  for (int id : targets.Ids()) {
    const GameObject* other = targets.CharacterOf(id);
    // The caster is recognised by object, not by index. If it has no character, this comparison
    // excludes nobody, so both NearbyIds and ChooseTeleportTarget return early in that case.
    if (other && other != caster && targets.Targetable(id)) others.push_back(id);
  }
  return others;
}

std::vector<int> SpellSelf::NearbyIds(const SpellTargets& targets, float range) const {
  std::vector<int> nearby;
  const GameObject* caster = targets.CharacterOf(casterID);
  if (!caster) return nearby;
  const Vec3 from = caster->position();
  for (int id : OtherTargets(targets)) {
    // CharacterOf needs no null check here, since OtherTargets keeps only indices that have an
    // object. A character exactly at `range` counts.
    if ((targets.CharacterOf(id)->position() - from).Length() <= range) nearby.push_back(id);
  }
  return nearby;
}

std::vector<Player*> SpellSelf::GetNearbyPlayers(float range) const {
  std::vector<Player*> nearby;
  const SpellTargets* targets = Targets();
  if (!targets) return nearby;
  for (int id : NearbyIds(*targets, range)) nearby.push_back(targets->PlayerOf(id));
  return nearby;
}

Vec3 SpellSelf::ChooseTeleportTarget(SpellTeleportType tpType) const {
  Vec3 target{0, 0, 0};
  const SpellTargets* targets = Targets();
  const GameObject* caster = targets ? targets->CharacterOf(casterID) : nullptr;
  if (!caster) return target;
  const Vec3 from = caster->position();
  std::vector<const GameObject*> others;
  for (int id : OtherTargets(*targets)) others.push_back(targets->CharacterOf(id));
  static const std::vector<Vec3> kNoSurface;
  MapLoader* map = MapLoader::inst();
  // Without a map loader the empty list stands in, so the surface-based cases find nothing and the
  // origin is returned.
  const std::vector<Vec3>& surface = map ? map->GetSurfacePositions() : kNoSurface;
  Random& random = engine().random();
  switch (tpType) {

    case SpellTeleportType::RandomPosition:
      if (!surface.empty()) target = surface[static_cast<size_t>(random.Index(static_cast<int>(surface.size())))];
      break;
    case SpellTeleportType::RandomPlayer:
      if (!others.empty()) {
        target = others[static_cast<size_t>(random.Index(static_cast<int>(others.size())))]->position();
      }
      break;
    case SpellTeleportType::NearestPlayer: {
      // The flag lets the first character set `best`; starting from 0 alone, no distance could be
      // smaller. Distances 7, 4, 4 choose the second, as a tie keeps the earlier one.
      bool found = false;
      float best = 0;
      for (const GameObject* p : others) {
        const float d = (p->position() - from).Length();
        if (!found || d < best) {
          found = true;
          best = d;
          target = p->position();
        }
      }
      break;
    }
    case SpellTeleportType::FurthestPlayer: {
      float best = 0;
      for (const GameObject* p : others) {
        const float d = (p->position() - from).Length();
        // Strictly greater, so of equally distant characters the first in roster order wins, and
        // one at distance 0 is not chosen.
        if (d > best) {
          best = d;
          target = p->position();
        }
      }
      break;
    }
    case SpellTeleportType::TopOfMap: {
      float best = 0;
      for (const Vec3& s : surface) {
        // Only surfaces above y = 0 compete, and the first of equal heights wins: 2, 5, 5 picks
        // the second.
        if (s.y > best) {
          best = s.y;
          target = s;
        }
      }
      break;
    }
  }
  return target;
}

// Has no isMine check of its own; Cast calls it only on the caster's client, so a cast sends at
// most one "Teleport".
void SpellSelf::TeleportPlayer(SpellTeleportType tpType) {
  const Vec3 target = ChooseTeleportTarget(tpType);
  if (SamePosition(target, Vec3{0, 0, 0})) return;
  SpellTargets* targets = Targets();
  if (NetView* view = targets ? targets->ViewOf(casterID) : nullptr) calls::Teleport.Send(*view, CallTarget::All, target);
}

}  // namespace rumble
