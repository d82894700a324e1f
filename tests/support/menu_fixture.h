#pragma once
// Full game clients on the Menu scene, over the in-memory room service, with
// the real backend in-process: what the menu tests drive by taps and typing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/game_client.h"
#include "menu/connect_screen.h"
#include "menu/game_settings_screen.h"
#include "menu/lobby_screen.h"
#include "menu/menu_ui.h"
#include "net/network_manager.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "memory_hub/memory_hub.h"
#include "platform/net/network.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"
#include "tests/support/online_fixture.h"

namespace rumble::test {

struct MenuClient {
  TempDir dir;
  std::shared_ptr<ScriptedInput> keys = std::make_shared<ScriptedInput>();
  std::unique_ptr<Engine> engine;

  MenuClient(net::MemoryHub& hub, const std::string& name, uint32_t seed, const BackendEndpoint& backend,
             std::unique_ptr<ads::AdService> ads = nullptr)
      : MenuClient(hub.CreateClient(), name, seed, backend, std::move(ads)) {}
  // A client over another link to the room service (a real server's, over ENet).
  MenuClient(std::unique_ptr<net::ClientTransport> transport, const std::string& name, uint32_t seed,
             const BackendEndpoint& backend, std::unique_ptr<ads::AdService> ads = nullptr) {
    app::GameClientOptions options;
    options.name = name;
    options.profileDir = dir.str();
    options.seed = seed;
    options.transport = std::move(transport);
    options.backend = backend;
    options.input = keys;
    options.ads = std::move(ads);
    engine = app::MakeGameClient(std::move(options));
  }
  MenuUI* menu() const {
    GameObject* o = engine->Find("MenuUI");
    return o ? o->GetComponent<MenuUI>() : nullptr;
  }
  LobbyScreen* lobby() const { return menu() ? menu()->lobbyScreen.get() : nullptr; }
  ConnectScreen* connect() const { return menu()->connectScreen.get(); }
  GameSettingsScreen* settings() const { return menu()->gameSettingsScreen.get(); }
  Network* net() const { return Network::Of(*engine); }
  NetworkManager* manager() const { return engine->Instance<NetworkManager>(); }
  // Presses a widget as a person would: a tap at its middle, handled next frame.
  void Tap(const Widget& w) { engine->ui().Tap(w.screenRect().center()); }
  void TapNamed(const std::string& name) {
    GameObject* o = engine->Find(name);
    ASSERT_NE(o, nullptr) << name;
    Tap(*o->GetComponent<Widget>());
  }
  const PropValue* Prop(const char* key) const { return net()->RoomProperty(key); }
  std::string PropText(const char* key) const {
    const PropValue* v = Prop(key);
    return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : "?";
  }
  int PropInt(const char* key) const {
    const PropValue* v = Prop(key);
    return v && std::holds_alternative<int32_t>(*v) ? std::get<int32_t>(*v) : -1;
  }
};

// Clients added to one room service and one backend, stepped in turn.
class MenuTest : public ::testing::Test {
 protected:
  static constexpr float kFrame = 0.02f;
  explicit MenuTest(uint32_t firstSeed, const server::ServerOptions& serverOptions = {})
      : hub(serverOptions), firstSeed_(firstSeed) {}

  net::MemoryHub hub;
  LiveBackend backend;
  std::vector<std::unique_ptr<MenuClient>> clients;

  MenuClient& Add(const std::string& name, std::unique_ptr<ads::AdService> ads = nullptr) {
    clients.push_back(std::make_unique<MenuClient>(hub, name, firstSeed_ + clients.size(), backend.endpoint(),
                                                   std::move(ads)));
    return *clients.back();
  }
  void Run(int frames) {
    for (int i = 0; i < frames; ++i) {
      for (auto& c : clients) c->engine->Step(kFrame);
    }
  }
  void RunSeconds(float seconds) { Run(static_cast<int>(seconds / kFrame + 0.5f)); }
  // `host` connects and creates a room by its button; the room's code.
  std::string HostRoom(MenuClient& host) {
    Run(5);
    host.Tap(*host.menu()->createGameButton);
    Run(5);
    EXPECT_TRUE(host.net()->InRoom());
    return host.net()->Room().name;
  }

 private:
  uint32_t firstSeed_;
};

}  // namespace rumble::test
