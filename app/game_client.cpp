/*
 * Wires one engine in a fixed order: services first, then templates and scenes, and the menu's
 * load last, so that what the scenes rely on is already installed or registered when a scene is
 * asked for.
 */
#include "app/game_client.h"

#include <cassert>

#include "app/game_scene.h"
#include "app/templates.h"
#include "platform/core/engine.h"
#include "platform/net/network.h"

#include "app/menu_scene.h"

namespace rumble::app {

std::unique_ptr<Engine> MakeGameClient(GameClientOptions options) {
  assert(options.transport && "a game client needs a transport to the room service");
  EngineConfig config;
  config.name = options.name;
  config.seed = options.seed;
  config.profileDir = options.profileDir;
  config.assetsDir = options.assetsDir;
  config.logToConsole = options.logToConsole;
  auto engine = std::make_unique<Engine>(config);
  // Several clients can live in one process, as in a local match, so the setup runs within this
  // engine's scope.
  Engine::Scope scope(*engine);
  Network::Install(*engine, std::move(options.transport));
  if (options.input) engine->input().SetSource(options.input);
  if (!options.backend.url.empty()) SetBackend(*engine, options.backend);
  if (options.ads) ads::AdService::Install(*engine, std::move(options.ads));
  // The same touch flag goes to the templates and the game scene, keeping both in one control
  // mode.
  RegisterTemplates(*engine, TemplateOptions{options.mobileControls, options.pickupLifetime});
  RegisterGameScene(*engine, GameSceneOptions{options.mobileControls});
  RegisterMenuScene(*engine);
  engine->LoadScene("Menu");
  return engine;
}

}  // namespace rumble::app
