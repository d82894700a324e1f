/*
 * Registers the builders for characters, tiles and effects, calls on the spell and pickup
 * registration, and sets up the sound and particle objects a scene needs. Builders run when an
 * object is made, not at registration, so they hold copies of the options and durations. Effects
 * are tied together by name alone: RegisterEffects and AddPresentationServices have to use the
 * same prefix and names, so a rename must be made in both.
 */
#include "app/templates.h"

#include "app/content.h"
#include "app/spell_templates.h"
#include "fx/audio_manager.h"
#include "fx/particle_manager.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/net/net_sync.h"
#include "platform/net/net_view.h"
#include "platform/physics/physics.h"
#include "platform/render/sprite.h"
#include "player/name_tag.h"
#include "player/player.h"
#include "player/player_input.h"
#include "player/player_move.h"
#include "player/player_attack.h"

namespace rumble::app {

namespace {

// Above the character's centre: the marker just over the hat, the name over the marker.
constexpr float kMarkerAbove = 0.82f;
// This is 0.43 above kMarkerAbove, and the marker is 0.34 high, so raising or enlarging the marker
// means moving the name too.
constexpr float kNameAbove = 1.25f;

void RegisterCharacter(Engine& engine, const TemplateOptions& options) {
  engine.RegisterTemplate(kPlayerTemplate, [options](GameObject& o) {
    o.SetTag("Player");
    o.AddComponent<NetView>();
    auto& sync = o.AddComponent<NetTransformSync>();
    sync.sendRate = 20;
    auto& body = o.AddComponent<Rigidbody>();
    // Kinematic until its owner spawns it; copies on other clients stay kinematic.
    body.type = BodyType::Kinematic;
    body.mass = CharacterTuning::kMass;
    body.freezeRotation = true;
    auto& box = o.AddComponent<BoxCollider>();
    box.size = {0.7f, 0.95f};
    // The offset lowers the box: it spans -0.12 plus or minus 0.475, so from -0.595 to 0.355
    // around the character's centre, leaving the upper part of the 1.25 high sprite outside it.
    box.offset = {0, -0.12f};
    box.layer = kCharacterLayer;
    o.AddComponent<Animator>();
    auto& sprite = o.AddComponent<SpriteRenderer>();
    sprite.size = {1.25f, 1.25f};
    sprite.sortingOrder = 10;
    o.AddComponent<AudioSource>();
    auto& player = o.AddComponent<Player>();
    // Both are set together so that a new character starts at full health.
    player.maxHp = player.curHp = CharacterTuning::kMaxHp;
    auto& move = o.AddComponent<PlayerMove>();
    move.moveSpeed = CharacterTuning::kMoveSpeed;
    move.jumpForce = CharacterTuning::kJumpForce;
    auto& attack = o.AddComponent<PlayerAttack>();
    auto& input = o.AddComponent<PlayerInput>();
    input.enableMobileControls = options.mobileControls;
    // Spells appear in front of the hands; the point mirrors with the facing.
    GameObject& spawnPoint = o.engine().CreateObject("SpellSpawnPos", &o);
    // The character's box ends at 0.35 and a projectile reaches back 0.15 from this point, so a
    // spell starts clear of its caster. As a child object, the point moves with the character.
    spawnPoint.SetLocalPosition({0.55f, 0.05f, 0});
    attack.spellSpawnPos = Ref<GameObject>(&spawnPoint);
    // The name over the head, and over the local player's own character a marker under it.
    auto& name = o.AddComponent<WorldLabel>();
    name.offset = {0, kNameAbove};
    name.pixelSize = 22;
    name.sortingOrder = 20;
    name.keepApart = true;
    GameObject& markerObj = o.engine().CreateObject("LocalMarker", &o);
    markerObj.SetLocalPosition({0, kMarkerAbove, 0});
    auto& marker = markerObj.AddComponent<SpriteRenderer>();
    marker.sprite = "marker";
    marker.size = {0.42f, 0.34f};
    marker.sortingOrder = 20;
    auto& tag = o.AddComponent<NameTag>();
    tag.label = Ref<WorldLabel>(&name);
    tag.marker = Ref<SpriteRenderer>(&marker);
  });
}

void RegisterTiles(Engine& engine) {
  // Each name serves as both the template's and the sprite's. The builders keep the bare pointer,
  // which stays valid because these are string literals.
  for (const char* name : {"Grass", "Dirt", "Stone", "Brick"}) {
    engine.RegisterTemplate(name, [name](GameObject& o) {
      o.SetTag("Ground");
      auto& box = o.AddComponent<BoxCollider>();
      box.size = {1, 1};
      box.layer = kTileLayer;
      auto& sprite = o.AddComponent<SpriteRenderer>();
      sprite.sprite = name;
      sprite.sortingOrder = 0;
    });
  }
}

void RegisterEffects(Engine& engine) {
  for (const char* name : {"playerSpawn", "playerDeath", "playerHeal", "playerTeleport", "pickupSpawn"}) {
    // Read once at registration and carried by the builder, so an effect does not look it up each
    // time it is made.
    const float duration = ParticleDuration(engine, name);
    engine.RegisterTemplate(kEffectPrefix + name, [name, duration](GameObject& o) {
      auto& fx = o.AddComponent<ParticleEffect>();
      fx.effect = name;
      fx.duration = duration;
    });
  }
}

}  // namespace

void RegisterTemplates(Engine& engine, const TemplateOptions& options) {
  RegisterCharacter(engine, options);
  RegisterTiles(engine);
  RegisterEffects(engine);
  RegisterSpellTemplates(engine);
  RegisterPickupTemplates(engine, options.pickupLifetime);
}

PresentationServices AddPresentationServices(Engine& e) {
  GameObject& audioObj = e.CreateObject("AudioManager");
  auto& source = audioObj.AddComponent<AudioSource>();
  auto& audio = audioObj.AddComponent<AudioManager>();
  audio.defaultAudioSource = Ref<AudioSource>(&source);
  audio.buttonHover = "button_hover";
  audio.buttonClick = "button_click";
  audio.playerHit = {"hit_0", "hit_1", "hit_2"};
  audio.playerDeath = {"death_0", "death_1"};
  auto& particles = e.CreateObject("ParticleManager").AddComponent<ParticleManager>();
  // Each of these five has to match a name in RegisterEffects, or it would point to a template
  // that is not registered there.
  particles.playerSpawn = kEffectPrefix + "playerSpawn";
  particles.playerDeath = kEffectPrefix + "playerDeath";
  particles.playerHeal = kEffectPrefix + "playerHeal";
  particles.playerTeleport = kEffectPrefix + "playerTeleport";
  particles.pickupSpawn = kEffectPrefix + "pickupSpawn";
  return {audio, particles};
}

}  // namespace rumble::app
