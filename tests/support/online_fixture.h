#pragma once
// The real web backend started in-process on 127.0.0.1 with a free port and a temporary
// database, and client engines whose DatabaseManager talks to it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "backend/passwords.h"
#include "backend/service.h"
#include "online/backend_endpoint.h"
#include "online/database_manager.h"
#include "platform/core/engine.h"
#include "tests/support/seed_points.h"
#include "tests/support/test_engine.h"

namespace rumble::test {

inline constexpr char kBackendCredential[] = "game:test-secret";

class LiveBackend {
 public:
  // `adsDir`: the ad server's inventory; none when empty.
  explicit LiveBackend(std::string adsDir = {}) : adsDir_(std::move(adsDir)) { Start(); }
  void Start() {
    backend::BackendOptions options;
    options.bind = "127.0.0.1";
    options.port = port_;  // 0 the first time; the same port after a restart
    options.dbPath = (dir_.path() / "backend.db").string();
    options.credential = kBackendCredential;
    options.passwordCost = backend::MinimumPasswordCost();
    options.threads = 2;
    options.fullSync = false;
    options.accessLog = false;
    options.adsDir = adsDir_;
    service_ = std::make_unique<backend::BackendService>(options);
    std::string error;
    ASSERT_TRUE(service_->Start(&error)) << error;
    port_ = service_->Port();
  }
  void Stop() { service_->Stop(); }
  void SeedPoints(const std::string& name, int64_t points) {
    test::SeedPoints((dir_.path() / "backend.db").string(), name, points);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string adsPublicKey() const { return service_->AdsPublicKey(); }
  BackendEndpoint endpoint() const { return {url(), kBackendCredential, std::chrono::milliseconds(3000)}; }

 private:
  TempDir dir_{"rr-backend"};
  std::string adsDir_;
  int port_ = 0;
  std::unique_ptr<backend::BackendService> service_;
};

// Steps `engine` until `done` holds, for at most five seconds of real time (the backend
// answers in real time while the engine's clock is simulated); whether it holds then.
template <class F>
bool StepUntil(Engine& engine, F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < until) {
    engine.Step(0.02f);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

// An engine with one object carrying a DatabaseManager pointed at `endpoint`.
struct BackendClient {
  explicit BackendClient(const BackendEndpoint& endpoint, const std::string& name = "client")
      : engine(ConfigIn(dir, name)) {
    SetBackend(engine, endpoint);
    Engine::Scope scope(engine);
    GameObject& o = engine.CreateObject("Database");
    db = &o.AddComponent<DatabaseManager>();
    GameObject& buttons = engine.CreateObject("ButtonsMenu");
    db->ButtonsMenu = buttons.ref();
  }
  TempDir dir;
  Engine engine;
  DatabaseManager* db = nullptr;
};

}  // namespace rumble::test
