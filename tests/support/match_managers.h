#pragma once
// The game scene's managers on a bare engine, handed to each other as the scene builder hands
// them: for tests that drive the match controller, the roster, the map builder or the pickup
// spawner without a whole client. Their Awake runs once all of them exist.
#include "fx/particle_manager.h"
#include "maps/map_loader.h"
#include "match/game_manager.h"
#include "match/player_manager.h"
#include "platform/core/engine.h"
#include "platform/net/net_view.h"
#include "spells/pickup_manager.h"
#include "spells/spell_manager.h"

namespace rumble::test {

struct MatchManagers {
  GameManager& gm;
  PlayerManager& pm;
  MapLoader& loader;
  SpellManager& catalogue;
  ParticleManager& particles;
  PickupManager& spawner;
};

// `more` runs before the managers awake, to add what must be handed to them or wired with them.
template <class F>
MatchManagers AddMatchManagers(Engine& e, F&& more) {
  e.BeginConstruction();
  GameObject& gmObj = e.CreateObject("GameManager");
  auto& gmView = gmObj.AddComponent<NetView>();
  auto& gm = gmObj.AddComponent<GameManager>();
  GameObject& pmObj = e.CreateObject("PlayerManager");
  auto& pmView = pmObj.AddComponent<NetView>();
  auto& pm = pmObj.AddComponent<PlayerManager>();
  auto& loader = e.CreateObject("MapLoader").AddComponent<MapLoader>();
  auto& catalogue = e.CreateObject("SpellManager").AddComponent<SpellManager>();
  auto& particles = e.CreateObject("ParticleManager").AddComponent<ParticleManager>();
  auto& spawner = e.CreateObject("PickupManager").AddComponent<PickupManager>();
  gm.netView = &gmView;
  gm.mapLoader = Ref<MapLoader>(&loader);
  gm.playerManager = Ref<PlayerManager>(&pm);
  pm.netView = &pmView;
  pm.gameManager = Ref<GameManager>(&gm);
  spawner.mapLoader = Ref<MapLoader>(&loader);
  spawner.targets = Ref<SpellTargets>(&pm);
  spawner.catalogue = Ref<SpellManager>(&catalogue);
  spawner.particles = Ref<ParticleManager>(&particles);
  MatchManagers managers{gm, pm, loader, catalogue, particles, spawner};
  more(managers);
  e.EndConstruction();
  return managers;
}

inline MatchManagers AddMatchManagers(Engine& e) {
  return AddMatchManagers(e, [](MatchManagers&) {});
}

}  // namespace rumble::test
