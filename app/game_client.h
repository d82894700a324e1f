#pragma once
// The one way to make a full game client: an engine with its own profile, the
// room service installed on the given transport, the templates, the "Game" and
// "Menu" scenes, and "Menu" loaded. The menu's network manager connects at its start.
#include <cstdint>
#include <memory>
#include <string>

#include "online/backend_endpoint.h"
#include "platform/ads/ads.h"
#include "platform/input/input.h"
#include "platform/net/transport.h"

namespace rumble {
class Engine;
}

namespace rumble::app {

struct GameClientOptions {
  std::string name = "client";  // prefixes the log lines
  std::string profileDir;       // settings and data; empty: the XDG homes
  uint32_t seed = 1;
  std::unique_ptr<net::ClientTransport> transport;  // required: the link to the room service
  std::string assetsDir;        // empty: the built-in assets folder
  bool logToConsole = false;
  // The player plays by touch: the on-screen buttons are drawn and drive the character,
  // running included. Without it they are not drawn and the keys drive it.
  bool mobileControls = false;
  std::shared_ptr<InputSource> input;  // bots and tests drive keys through this; null: none
  BackendEndpoint backend;      // empty url: no backend
  // Seconds an untaken pickup stays out in a match this client hosts; 0 keeps every pickup
  // until someone takes it. Bot matches set it (see PickupSpawnSettings).
  float pickupLifetime = 0;
  // The advertising service; null for an installation without advertising, where the
  // menu's gate passes straight on and no banner is requested.
  std::unique_ptr<ads::AdService> ads;
};

std::unique_ptr<Engine> MakeGameClient(GameClientOptions options);

}  // namespace rumble::app
