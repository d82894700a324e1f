/*
 * Keeps the map stocked with pickups while this client is the master. Update checks that role each
 * time, adopts the pickups already out when the role is new, and spawns once the clock reaches
 * nextSpawnTime and there is room. Spawn positions arrive through the map-built event, so until
 * then a due spawn makes nothing. Pickups leave the list through Forget, or stop counting once
 * their object is gone.
 */
#include "spells/pickup_manager.h"

#include <algorithm>
#include <cassert>

#include "fx/particle_manager.h"
#include "maps/map_loader.h"
#include "platform/core/engine.h"
#include "platform/net/network.h"
#include "spells/pickup.h"
#include "spells/spell_manager.h"
#include "spells/spell_targets.h"

namespace rumble {

void PickupManager::Awake() {
  if (!ClaimSlot()) return;
  assert(mapLoader && "the pickup spawner is handed the map builder");
  assert(targets && catalogue && particles && "the pickup spawner is handed what its pickups act on");
}

void PickupManager::OnEnable() {
  mapToken_ = mapLoader->onMapBuilt.Subscribe([this](const std::vector<Vec3>&) { OnMapLoaded(); });
  subscribed_ = true;
}

void PickupManager::Equip(Pickup& pickup) {
  pickup.spawner = Ref<PickupManager>(this);
  pickup.targets = targets;
  pickup.catalogue = catalogue;
  pickup.particles = particles;
}

void PickupManager::OnDisable() {
  if (!subscribed_) return;
  if (MapLoader* map = mapLoader.get()) map->onMapBuilt.Unsubscribe(mapToken_);
  subscribed_ = false;
}

void PickupManager::Start() { nextSpawnTime = GetNextSpawnTime(); }

void PickupManager::OnMapLoaded() { spawnPositions = mapLoader->GetSurfacePositions(); }

float PickupManager::GetNextSpawnTime() {
  // A nextSpawnTime of 0 means nothing was scheduled yet. With startSpawnTime 5 and delays of 2 to
  // 4, the first spawn falls between 7 and 9; one scheduled at clock 20 falls between 22 and 24.
  const float base = nextSpawnTime == 0 ? startSpawnTime : engine().Now();
  return base + engine().random().Range(minSpawnTime, maxSpawnTime);
}

int PickupManager::PickupCount() const {
  return static_cast<int>(std::count_if(curPickups.begin(), curPickups.end(), [](const Ref<GameObject>& p) { return p.get() != nullptr; }));
}

void PickupManager::Forget(const GameObject* pickup) {
  // Also sweeps out entries whose object no longer exists.
  std::erase_if(curPickups, [pickup](const Ref<GameObject>& p) { return !p.get() || p.get() == pickup; });
}

void PickupManager::Update() {
  Network* net = Network::Of(engine());
  if (!net || !net->IsMasterClient()) {
    master_ = false;
    following_ = true;
    return;
  }
  if (!master_) TakeOver();
  if (nextSpawnTime > engine().Now()) return;
  // Drawn before the count is checked, so a full map waits out another whole interval instead of
  // spawning the moment a place frees up.
  nextSpawnTime = GetNextSpawnTime();
  if (PickupCount() < maxPickups) SpawnPickup();
}

void PickupManager::TakeOver() {
  master_ = true;
  // The pickups the last master put out stay and count; the schedule goes on from now.
  for (auto& obj : engine().objects()) {
    if (!obj->GetComponent<Pickup>() || obj->destroyRequested()) continue;
    // An entry listed twice would count twice and use up two of the maxPickups places.
    const bool known = std::any_of(curPickups.begin(), curPickups.end(), [&](const Ref<GameObject>& p) { return p.get() == obj.get(); });
    if (!known) curPickups.push_back(obj->ref());
  }
  // A follower's spawn time may have passed long ago; without a new draw it would spawn at once on
  // taking over.
  if (following_ && nextSpawnTime < engine().Now()) nextSpawnTime = GetNextSpawnTime();
}

void PickupManager::SpawnPickup() {
  Network* net = Network::Of(engine());
  if (!net || spawnPositions.empty()) return;
  Random& random = engine().random();
  const Vec3 position = spawnPositions[static_cast<size_t>(random.Index(static_cast<int>(spawnPositions.size())))];
  // The kind is drawn first, so an empty template list for it skips this turn even if the other
  // kind has templates.
  const bool health = random.Index(2) == 0;
  const std::vector<std::string>& templates = health ? healthPickups : spellPickups;
  if (templates.empty()) return;
  const std::string& name = templates[static_cast<size_t>(random.Index(static_cast<int>(templates.size())))];
  GameObject* made = net->Instantiate(kResourcePrefix + name, position, 0, 0);
  if (!made) {
    engine().log().Error("The pickup '{}{}' cannot be made", kResourcePrefix, name);
    return;
  }
  curPickups.push_back(made->ref());
}

}  // namespace rumble
