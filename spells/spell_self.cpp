#include "spells/spell_self.h"

#include "maps/map_loader.h"
#include "match/player_manager.h"
#include "platform/core/engine.h"
#include "platform/net/net_view.h"
#include "player/player.h"
#include "spells/hit_record.h"

namespace rumble {

void SpellSelf::Initiate(int32_t caster, bool mine, SpellRef definition) {
  casterID = caster;
  isMine = mine;
  spellData = std::move(definition);
  Cast();
}

Player* SpellSelf::Caster() const {
  PlayerManager* roster = PlayerManager::inst();
  NetworkPlayer* entry = roster ? roster->GetPlayer(casterID) : nullptr;
  return entry ? entry->player.get() : nullptr;
}

void SpellSelf::Cast() {
  if (!spellData) {
    engine().Destroy(&gameObject());
    return;
  }
  const SpellOnSelfCast& b = spellData->onSelfCast;
  Player* caster = Caster();
  if (b.doHealCaster && caster) caster->Heal(b.healthToCaster);
  if (b.doSpawnObject && !b.objectToSpawn.empty()) {
    GameObject* made = engine().Instantiate(b.objectToSpawn, gameObject().position());
    if (!made) engine().log().Error("The object '{}' of {} cannot be made", b.objectToSpawn, spellData->spellName);
    else if (b.objectToSpawnDestroyTime > 0) engine().Destroy(made, b.objectToSpawnDestroyTime);
  }
  if (isMine) {
    // Every stun goes out before any hit, so a stunning and damaging spell
    // reaches each victim as "Stun" then "Hit".
    if (b.doStunNearby) {
      for (Player* p : GetNearbyPlayers(b.nearbyStunRange)) {
        if (p->netView) p->netView->RPC("Stun", CallTarget::All, b.nearbyStunDuration);
      }
    }
    if (b.doDamageNearby) {
      const std::vector<Player*> victims = GetNearbyPlayers(b.nearbyDamageRange);
      if (!victims.empty()) {
        SpellHitData record;
        record.spellName = spellData->spellName;
        record.attackerID = casterID;
        const Bytes bytes = Serializer::Serialize(record);
        for (Player* p : victims) {
          if (p->netView) p->netView->RPC("Hit", CallTarget::All, bytes);
        }
      }
    }
    if (b.doTeleport) TeleportPlayer(b.teleportType);
  }
  engine().Destroy(&gameObject());
}

std::vector<Player*> SpellSelf::GetNearbyPlayers(float range) const {
  std::vector<Player*> nearby;
  Player* caster = Caster();
  PlayerManager* roster = PlayerManager::inst();
  if (!caster || !roster) return nearby;
  const Vec3 from = caster->gameObject().position();
  for (NetworkPlayer& entry : roster->players) {
    Player* p = entry.player.get();
    if (!p || p == caster) continue;
    if ((p->gameObject().position() - from).Length() <= range) nearby.push_back(p);
  }
  return nearby;
}

Vec3 SpellSelf::ChooseTeleportTarget(SpellTeleportType tpType) const {
  Vec3 target{0, 0, 0};
  Player* caster = Caster();
  PlayerManager* roster = PlayerManager::inst();
  if (!caster || !roster) return target;
  const Vec3 from = caster->gameObject().position();
  std::vector<Player*> others;
  for (NetworkPlayer& entry : roster->players) {
    Player* p = entry.player.get();
    if (p && p != caster) others.push_back(p);
  }
  static const std::vector<Vec3> kNoSurface;
  MapLoader* map = MapLoader::inst();
  const std::vector<Vec3>& surface = map ? map->GetSurfacePositions() : kNoSurface;
  Random& random = engine().random();
  switch (tpType) {
    case SpellTeleportType::RandomPosition:
      if (!surface.empty()) target = surface[static_cast<size_t>(random.Index(static_cast<int>(surface.size())))];
      break;
    case SpellTeleportType::RandomPlayer:
      if (!others.empty()) {
        target = others[static_cast<size_t>(random.Index(static_cast<int>(others.size())))]->gameObject().position();
      }
      break;
    case SpellTeleportType::NearestPlayer: {
      bool found = false;
      float best = 0;
      for (Player* p : others) {
        const float d = (p->gameObject().position() - from).Length();
        if (!found || d < best) {
          found = true;
          best = d;
          target = p->gameObject().position();
        }
      }
      break;
    }
    case SpellTeleportType::FurthestPlayer: {
      float best = 0;
      for (Player* p : others) {
        const float d = (p->gameObject().position() - from).Length();
        if (d > best) {
          best = d;
          target = p->gameObject().position();
        }
      }
      break;
    }
    case SpellTeleportType::TopOfMap: {
      float best = 0;
      for (const Vec3& s : surface) {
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

void SpellSelf::TeleportPlayer(SpellTeleportType tpType) {
  const Vec3 target = ChooseTeleportTarget(tpType);
  if (SamePosition(target, Vec3{0, 0, 0})) return;
  Player* caster = Caster();
  if (caster && caster->netView) caster->netView->RPC("Teleport", CallTarget::All, target);
}

}  // namespace rumble
