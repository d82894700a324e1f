#pragma once
// The pickup spawner of the game scene. Only the host spawns: at random surface
// positions of the map, at random intervals, at most maxPickups of its own at
// once, as networked objects "Pickups/<template>" that appear on every client. The scene
// builder hands it the map builder, the characters, the spell catalogue and the particles
// before it awakes, and it hands each pickup made in its scene what that pickup acts on.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/events.h"
#include "platform/core/ref.h"
#include "platform/core/singleton.h"
#include "platform/core/vec.h"

namespace rumble {

class NetView;
class MapLoader;
class ParticleManager;
class Pickup;
class SpellManager;
class SpellTargets;

class PickupManager : public Component, public Singleton<PickupManager> {
 public:
  // Where pickups are made on the room service: this prefix and a template name.
  static constexpr const char* kResourcePrefix = "Pickups/";

  std::vector<Vec3> spawnPositions;        // the map's surface positions
  std::vector<Ref<GameObject>> curPickups; // pickups this client spawned that still exist
  int32_t maxPickups = 3;
  float startSpawnTime = 0;                // clock reading the first spawn counts from
  float minSpawnTime = 0, maxSpawnTime = 0;
  float nextSpawnTime = 0;
  std::vector<std::string> spellPickups;   // template names under "Pickups/"
  std::vector<std::string> healthPickups;
  NetView* netView = nullptr;
  Ref<MapLoader> mapLoader;          // whose built map gives the spawn positions
  Ref<SpellTargets> targets;         // the characters pickups are given to
  Ref<SpellManager> catalogue;       // the spells spell pickups give
  Ref<ParticleManager> particles;    // the effect of a pickup appearing

  // Hands a pickup of this scene its spawner, the characters, the catalogue and the particles.
  void Equip(Pickup& pickup);
  void OnMapLoaded();
  // startSpawnTime (first time) or now, plus a delay drawn from [minSpawnTime, maxSpawnTime].
  float GetNextSpawnTime();
  void SpawnPickup();
  // Drops `pickup` from curPickups; nothing happens when it is not listed.
  void Forget(const GameObject* pickup);
  // Live entries of curPickups.
  int PickupCount() const;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;

 private:
  // Becoming the master, from the start or when the last one went.
  void TakeOver();
  EventToken mapToken_ = 0;
  bool subscribed_ = false;
  bool master_ = false;
  bool following_ = false;  // another client was the master for a while
};

}  // namespace rumble
