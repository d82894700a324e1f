// `rumble play`: the game through its menus, in a window — create a room,
// share its code, join friends' rooms from the list, play matches. It talks
// to the room server and web backend of the installation's settings; with
// none configured it runs both in-process, reachable from this machine.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/commands.h"
#include "app/content.h"
#include "app/game_client.h"
#include "base/text.h"
#include "net/network_manager.h"
#include "app/game_ads.h"
#include "online/local_backend.h"
#include "platform/audio/openal_audio.h"
#include "platform/config/config.h"
#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/net/enet_transport.h"
#include "platform/render/window.h"
#include "platform/resources/resources.h"
#include "server/enet_server.h"

namespace rumble::app {
namespace {

int RunPlay(int argc, char** argv) {
  CLI::App cli{"Plays online through the menus, in a window."};
  std::string profile;
  bool software = false, touch = false;
  cli.add_option("--profile", profile, "profile folder (settings, saved login, local backend)");
  cli.add_flag("--software", software, "draw with the software renderer");
  cli.add_flag("--touch", touch, "play with the four on-screen buttons (mouse or touch) instead of the keys");
  CLI11_PARSE(cli, argc, argv);
  ::setenv("ALSOFT_LOGLEVEL", "0", 0);

  const config::ConfigLoad load = config::LoadConfig(config::DefaultConfigPath());
  for (const auto& problem : load.problems) std::fprintf(stderr, "rumble: %s\n", problem.c_str());

  // The room server: the configured one, or one of our own for this machine.
  net::EnetClientOptions link;
  server::BackgroundServer localServer;
  if (!load.config.server.empty()) {
    if (load.config.server.front() == '[') {
      // ENet, under the room service's link, speaks IPv4 alone.
      std::fprintf(stderr, "rumble: the room server '%s' is an IPv6 address; give an IPv4 address or a host name\n",
                   load.config.server.c_str());
      return 2;
    }
    const std::optional<text::HostPort> address = text::ParseHostPort(load.config.server);
    if (!address) {
      std::fprintf(stderr, "rumble: the room server address '%s' is not host:port\n", load.config.server.c_str());
      return 2;
    }
    link.host = address->host;
    link.port = address->port;
    // Said up front: an unreachable server shows only as menu buttons that stay dim.
    std::printf("rumble: room server %s (from the settings)\n", load.config.server.c_str());
  } else {
    if (!localServer.Start()) {
      std::fprintf(stderr, "rumble: could not start a room server on this machine\n");
      return 1;
    }
    link.host = "127.0.0.1";
    link.port = localServer.Port();
    std::printf("rumble: room server on 127.0.0.1:%u\n", link.port);
  }

  GameClientOptions o;
  o.name = "player";
  o.profileDir = profile;
  o.seed = RandomSeed();
  o.logToConsole = true;
  o.transport = std::make_unique<net::EnetClientTransport>(link);
  o.mobileControls = touch;
  auto engine = MakeGameClient(std::move(o));
  Engine::Scope scope(*engine);
  // The backend: the configured one, or one in this profile (accounts work at once). Its
  // requests run beside the frames, so that a slow backend never freezes the window.
  UseConfiguredOrLocalBackend(*engine, load.config, /*background=*/true);
  UseConfiguredAds(*engine, load.config);

  WindowSettings ws;
  ws.software = software;
  ws.backdrop = LoadBackdrop(*engine);
  GameWindow* window = GameWindow::Open(*engine, ws);
  if (!window) {
    std::fprintf(stderr, "rumble: no window can be opened here; try `rumble demo`\n");
    return 1;
  }
  engine->SetAudio(MakeAudio(engine->resources().root(), &engine->log()));
  // The menus stand still between the player's actions, except while a rewarded video plays.
  RunWindowLoop(*engine, *window, 0.05f, 0, [&engine] {
    return engine->sceneName() == "Menu" && !engine->sceneLoadPending() && !engine->Find("PleaseWatchVideo");
  });
  // Closing the window in a room (in the menus or in a match) counts as leaving it, for the
  // backend's player count; a quit already counted is not counted again.
  if (NetworkManager* nm = engine->Instance<NetworkManager>()) nm->ReportLeftRoom();
  return 0;
}

}  // namespace

RUMBLE_COMMAND("play", "play online through the menus in a window", RunPlay);

}  // namespace rumble::app
