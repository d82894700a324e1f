// A headless four-client match over the in-memory room service, measured during
// play: simulated frames per second of one client, microseconds per client
// frame, and the bytes each client sends and receives per second of play
// (room-service payload, both channels; the sync channel also on its own).
//
//   bench_match [--seconds 30] [--clients 4] [--map Meadow]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/game_client.h"
#include "match/game_manager.h"
#include "net/network_manager.h"
#include "net/view_ids.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/net_memory/memory_hub.h"
#include "platform/net/network.h"

namespace rumble {
namespace {

struct Traffic {
  uint64_t sent = 0, received = 0, syncSent = 0, syncReceived = 0;
};

// Counts the payload bytes a client's transport carries.
class CountingTransport final : public net::ClientTransport {
 public:
  CountingTransport(std::unique_ptr<net::ClientTransport> inner, Traffic& traffic)
      : inner_(std::move(inner)), traffic_(traffic) {}
  void Connect() override { inner_->Connect(); }
  bool Send(protocol::Channel channel, std::span<const uint8_t> packet) override {
    traffic_.sent += packet.size();
    if (channel == protocol::Channel::Sync) traffic_.syncSent += packet.size();
    return inner_->Send(channel, packet);
  }
  void Service(double now, std::vector<net::TransportEvent>& out) override {
    const size_t before = out.size();
    inner_->Service(now, out);
    for (size_t i = before; i < out.size(); ++i) {
      if (out[i].kind != net::TransportEvent::Kind::Received) continue;
      traffic_.received += out[i].bytes.size();
      if (out[i].channel == protocol::Channel::Sync) traffic_.syncReceived += out[i].bytes.size();
    }
  }
  void Disconnect() override { inner_->Disconnect(); }

 private:
  std::unique_ptr<net::ClientTransport> inner_;
  Traffic& traffic_;
};

struct Client {
  std::string profile;
  std::shared_ptr<ScriptedInput> keys = std::make_shared<ScriptedInput>();
  Traffic traffic;
  std::unique_ptr<Engine> engine;
  double stepSeconds = 0;
  long steps = 0;
};

int Run(int argc, char** argv) {
  float seconds = 30;
  int clientCount = 4;
  std::string map = "Meadow";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::stof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--clients")) clientCount = std::clamp(std::stoi(argv[i + 1]), 1, 4);
    else if (!std::strcmp(argv[i], "--map")) map = argv[i + 1];
  }
  const float dt = 1.0f / 60;
  const auto base = std::filesystem::temp_directory_path() / ("rr-bench-match-" + std::to_string(::getpid()));
  net::MemoryHub hub;
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < clientCount; ++i) {
    auto c = std::make_unique<Client>();
    c->profile = (base / std::to_string(i)).string();
    std::filesystem::create_directories(c->profile);
    app::GameClientOptions o;
    o.name = "bench" + std::to_string(i);
    o.profileDir = c->profile;
    o.seed = 100 + static_cast<uint32_t>(i);
    o.input = c->keys;
    o.transport = std::make_unique<CountingTransport>(hub.CreateClient(), c->traffic);
    c->engine = app::MakeGameClient(std::move(o));
    clients.push_back(std::move(c));
  }
  auto stepAll = [&](bool timed) {
    for (auto& c : clients) {
      const auto t0 = std::chrono::steady_clock::now();
      c->engine->Step(dt);
      if (timed) {
        c->stepSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++c->steps;
      }
    }
  };
  auto until = [&](auto done, int maxFrames) {
    for (int i = 0; i < maxFrames && !done(); ++i) stepAll(false);
    return done();
  };
  auto nm = [](Client& c) { return c.engine->Instance<NetworkManager>(); };
  auto net = [](Client& c) { return Network::Of(*c.engine); };
  if (!until([&] { return std::all_of(clients.begin(), clients.end(), [&](auto& c) { return nm(*c) && !net(*c)->NickName().empty(); }); }, 600)) {
    std::fprintf(stderr, "clients did not connect\n");
    return 1;
  }
  { Engine::Scope s(*clients[0]->engine); nm(*clients[0])->CreateRoom(); }
  until([&] { return net(*clients[0])->InRoom(); }, 600);
  const std::string room = net(*clients[0])->Room().name;
  for (size_t i = 1; i < clients.size(); ++i) {
    Engine::Scope s(*clients[i]->engine);
    nm(*clients[i])->AttemptJoinRoom(room);
    until([&] { return net(*clients[i])->InRoom(); }, 600);
  }
  {
    Engine::Scope s(*clients[0]->engine);
    net(*clients[0])->SetRoomProperties({{"map", map}, {"gamemode", int32_t{1}}, {"gamemodeprop", static_cast<int32_t>(seconds + 30)}});
  }
  until([] { return false; }, 10);
  {
    Engine::Scope s(*clients[0]->engine);
    net(*clients[0])->FindView(view_ids::kNetworkManager)->RPC("HostStartGame", CallTarget::All);
  }
  auto playing = [&] {
    return std::all_of(clients.begin(), clients.end(), [](auto& c) {
      GameManager* gm = c->engine->template Instance<GameManager>();
      return gm && gm->gameState == GameState::Playing;
    });
  };
  if (!until(playing, 1200)) {
    std::fprintf(stderr, "the match did not start\n");
    return 1;
  }
  for (auto& c : clients) c->traffic = {};

  // Play: every character runs back and forth and jumps now and then.
  const int frames = static_cast<int>(seconds / dt);
  const auto wall0 = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    for (size_t i = 0; i < clients.size(); ++i) {
      const int phase = (f + static_cast<int>(i) * 37) % 240;
      clients[i]->keys->SetKey(Key::Right, phase < 110);
      clients[i]->keys->SetKey(Key::Left, phase >= 120 && phase < 230);
      clients[i]->keys->SetKey(Key::Up, (f + static_cast<int>(i) * 13) % 50 < 12);
    }
    stepAll(true);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

  std::printf("headless match: %zu clients on %s, %.0f s of play at 60 fps (%d frames each)\n", clients.size(),
              map.c_str(), seconds, frames);
  std::printf("all clients: %.3f s of wall time, %.0f simulated frames per second of the whole process\n", wall,
              frames * clients.size() / wall);
  for (size_t i = 0; i < clients.size(); ++i) {
    Client& c = *clients[i];
    const double us = c.stepSeconds / static_cast<double>(c.steps) * 1e6;
    std::printf("client %zu: %7.1f us per frame (%6.0f simulated frames/s alone) | sent %6.0f B/s (sync %6.0f) | "
                "received %6.0f B/s (sync %6.0f)\n",
                i, us, 1e6 / us, c.traffic.sent / seconds, c.traffic.syncSent / seconds, c.traffic.received / seconds,
                c.traffic.syncReceived / seconds);
  }
  clients.clear();
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  return 0;
}

}  // namespace
}  // namespace rumble

int main(int argc, char** argv) { return rumble::Run(argc, argv); }
