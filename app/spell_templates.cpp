/*
 * Turns the spell catalogue and the pickup settings into object templates, and prepares a scene to
 * use them. Registering only stores a builder under a path; the builder runs later, for each
 * object made from it, and so carries copies of its values. Sprites and sizes of spell objects
 * come from one table keyed by that path. AddSpellsAndPickups is the scene's share: it sets which
 * layers collide and creates the spawner.
 */
#include "app/spell_templates.h"

#include <map>

#include "app/content.h"
#include "app/templates.h"
#include "platform/core/engine.h"
#include "platform/net/net_view.h"
#include "platform/physics/physics.h"
#include "platform/render/sprite.h"
#include "spells/pickup.h"
#include "spells/pickup_manager.h"
#include "spells/spell_projectile.h"

namespace rumble::app {

namespace {

struct Look {
  const char* sprite;
  Vec2 size;
};

// How each projectile and left-behind object of the catalogue looks. A template
// the catalogue names but this table does not know gets a plain look.
const std::map<std::string, Look>& Looks() {
  static const std::map<std::string, Look> looks = {
      {"Spells/EmberDart", {"proj_fire", {0.6f, 0.6f}}},
      {"Spells/BoulderLob", {"proj_stone", {0.8f, 0.8f}}},
      {"Spells/WispWave", {"proj_wind", {0.7f, 0.7f}}},
      {"Spells/GhostLance", {"proj_ghost", {0.8f, 0.6f}}},
      {"Spells/FrostShard", {"proj_ice", {0.6f, 0.6f}}},
      {"Spells/MossSeed", {"proj_leaf", {0.55f, 0.55f}}},
      {"Spells/LeechBolt", {"proj_blood", {0.6f, 0.6f}}},
      {"Spells/SleetRipple", {"proj_arcane", {0.7f, 0.7f}}},
      {"Spells/BoulderLobRemains", {"remains_rubble", {0.9f, 0.6f}}},
      {"Spells/FrostShardRemains", {"remains_ice", {0.8f, 0.8f}}},
      {"Spells/MossSeedSprout", {"remains_sprout", {0.8f, 0.8f}}},
      {"Spells/MendingBloomAura", {"remains_bloom", {1.6f, 1.6f}}},
      {"Spells/ThunderclapBurst", {"remains_burst", {3.0f, 3.0f}}},
  };
  return looks;
}

// A path missing from the table gets the caller's fallback sprite at 0.6 by 0.6: an unknown
// projectile shows proj_arcane at that size, whereas SleetRipple has the same sprite at 0.7.
Look LookOf(const std::string& path, const char* fallback) {
  auto it = Looks().find(path);
  return it == Looks().end() ? Look{fallback, {0.6f, 0.6f}} : it->second;
}

void RegisterProjectile(Engine& engine, const std::string& path) {
  const Look look = LookOf(path, "proj_arcane");
  engine.RegisterTemplate(path, [look](GameObject& o) {
    auto& body = o.AddComponent<Rigidbody>();
    body.type = BodyType::Dynamic;
    body.gravityScale = 0;
    body.mass = 0.1f;
    body.bullet = true;
    body.freezeRotation = true;
    // Small enough to leave the caster's box from the spawn point untouched.
    auto& box = o.AddComponent<BoxCollider>();
    // The character's spawn point lies 0.55 ahead of its centre and its box reaches 0.35, so the
    // rear edge of this box, unrotated, is at 0.55 - 0.15 = 0.40 and clears it by 0.05. Widening
    // either box or moving the point closer uses up that margin.
    box.size = {0.3f, 0.3f};
    box.isTrigger = true;
    box.layer = kSpellLayer;
    auto& sprite = o.AddComponent<SpriteRenderer>();
    sprite.sprite = look.sprite;
    sprite.size = look.size;
    sprite.sortingOrder = 20;
    o.AddComponent<SpellProjectile>();
  });
}

// What a spell leaves behind is only a picture here: with no body or collider it takes no part in
// physics. Order 5 puts it over the tiles (0) but under pickups (8), characters (10) and
// projectiles (20).
void RegisterLeftObject(Engine& engine, const std::string& path) {
  const Look look = LookOf(path, "remains_rune");
  engine.RegisterTemplate(path, [look](GameObject& o) {
    auto& sprite = o.AddComponent<SpriteRenderer>();
    sprite.sprite = look.sprite;
    sprite.size = look.size;
    sprite.sortingOrder = 5;
  });
}

struct PickupLook {
  const char* name;
  const char* sprite;
  PickupType type;
  bool randomSpell;
};

}  // namespace

void RegisterSpellTemplates(Engine& engine) {
  for (const SpellRef& spell : SpellContent(engine)) {
    // The HasTemplate test lets several spells share one path and keeps a template registered
    // earlier. Spells of other cast types get no projectile even when they name one.
    if (spell->castType == SpellCastType::Projectile && !spell->projectileTemplate.empty() &&
        !engine.HasTemplate(spell->projectileTemplate)) {
      RegisterProjectile(engine, spell->projectileTemplate);
    }
    // An empty name means there is nothing to leave. If both fields name the same path, the first
    // pass registers it and the second skips it.
    for (const std::string* left : {&spell->onHitTarget.objectToSpawn, &spell->onSelfCast.objectToSpawn}) {
      if (!left->empty() && !engine.HasTemplate(*left)) RegisterLeftObject(engine, *left);
    }
  }
}

void RegisterPickupTemplates(Engine& engine, float lifetime) {
  using P = PickupSpawnSettings;
  // The pickup holds the spell's index in the catalogue, not its name, so it depends on the
  // catalogue's order. Index 0 is used when no spell has the name.
  int fixedSpell = 0;
  const std::vector<SpellRef>& spells = SpellContent(engine);
  for (size_t i = 0; i < spells.size(); ++i) {
    if (spells[i]->spellName == P::kFixedSpell) {
      fixedSpell = static_cast<int>(i);
      break;
    }
  }
  static constexpr PickupLook kPickups[] = {
      {"Health", "pickup_health", PickupType::Health, false},
      {"Spell", "pickup_spell", PickupType::Spell, false},
      {"RandomSpell", "pickup_spell_random", PickupType::Spell, true},
  };
  for (const PickupLook& p : kPickups) {
    engine.RegisterTemplate(std::string(PickupManager::kResourcePrefix) + p.name, [p, fixedSpell, lifetime](GameObject& o) {
      o.SetTag("Pickup");
      o.AddComponent<NetView>();
      // A dynamic body without gravity: Box2D reports a trigger's contacts only
      // when one side is dynamic, and the characters' copies are kinematic.
      auto& body = o.AddComponent<Rigidbody>();
      body.type = BodyType::Dynamic;
      body.gravityScale = 0;
      body.freezeRotation = true;
      auto& box = o.AddComponent<BoxCollider>();
      box.size = {0.7f, 0.7f};
      box.isTrigger = true;
      box.layer = kPickupLayer;
      auto& sprite = o.AddComponent<SpriteRenderer>();
      sprite.sprite = p.sprite;
      sprite.size = {0.8f, 0.8f};
      sprite.sortingOrder = 8;
      auto& pickup = o.AddComponent<Pickup>();
      pickup.type = p.type;
      pickup.bobSpeed = P::kBobSpeed;
      pickup.bobHeight = P::kBobHeight;
      pickup.healthToGive = P::kHealthToGive;
      pickup.lifetime = lifetime;
      pickup.randomSpell = p.randomSpell;
      pickup.spellToGive = fixedSpell;
      // The scene's spawner hands it what it acts on; outside a match there is none.
      if (PickupManager* spawner = PickupManager::inst()) spawner->Equip(pickup);
    });
  }
}

PickupManager& AddSpellsAndPickups(Engine& e) {
  // Projectiles meet tiles and characters; pickups meet characters only.
  PhysicsWorld& physics = e.physics();
  // Only these four pairs are switched off here; every other pair keeps the setting the world
  // already has.
  physics.SetLayerCollision(kSpellLayer, kSpellLayer, false);
  physics.SetLayerCollision(kSpellLayer, kPickupLayer, false);
  physics.SetLayerCollision(kPickupLayer, kPickupLayer, false);
  physics.SetLayerCollision(kPickupLayer, kTileLayer, false);

  using P = PickupSpawnSettings;
  GameObject& obj = e.CreateObject("PickupManager");
  auto& spawner = obj.AddComponent<PickupManager>();
  spawner.maxPickups = P::kMaxPickups;
  spawner.startSpawnTime = P::kStartSpawnTime;
  spawner.minSpawnTime = P::kMinSpawnTime;
  spawner.maxSpawnTime = P::kMaxSpawnTime;
  // Bare names, without kResourcePrefix: they have to equal the names in kPickups, whose templates
  // are registered as the prefix plus the name.
  spawner.healthPickups = {"Health"};
  spawner.spellPickups = {"Spell", "RandomSpell"};
  return spawner;
}

}  // namespace rumble::app
