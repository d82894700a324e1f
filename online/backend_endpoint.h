#pragma once
// Where an engine's web backend is: its base address, the HTTP Basic credential and the
// request time-out. The app sets it once per engine (from the installation's settings, or
// from a backend started in-process); every DatabaseManager of that engine reads it.
#include <chrono>
#include <cstddef>
#include <string>

namespace rumble {

class Engine;

struct BackendEndpoint {
  std::string url;         // base address without a trailing "/"; empty: no backend
  std::string credential;  // "user:password"; never written to a log
  std::chrono::milliseconds timeout{3000};
  // Requests run beside the frame loop and their replies come back in a later frame (a
  // window, whose frames a slow backend must not hold up). Otherwise each request waits in
  // the frame that asks: a headless run's clock is simulated, so it waits for what it asked.
  bool background = false;
};

// The endpoint of `engine` (empty until SetBackend).
const BackendEndpoint& BackendOf(Engine& engine);
void SetBackend(Engine& engine, BackendEndpoint endpoint);
// Backend requests of `engine` that run in the background and whose replies have not been
// handed over yet (0 for an engine whose requests wait in the frame).
size_t BackendRequestsOutstanding(Engine& engine);

}  // namespace rumble
