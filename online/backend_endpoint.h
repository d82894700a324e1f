#pragma once
// Where an engine's web backend is: its base address, the HTTP Basic credential and the
// request time-out. The app sets it once per engine (from the installation's settings, or
// from a backend started in-process); every DatabaseManager of that engine reads it.
#include <chrono>
#include <string>

namespace rumble {

class Engine;

struct BackendEndpoint {
  std::string url;         // base address without a trailing "/"; empty: no backend
  std::string credential;  // "user:password"; never written to a log
  std::chrono::milliseconds timeout{3000};
};

// The endpoint of `engine` (empty until SetBackend).
const BackendEndpoint& BackendOf(Engine& engine);
void SetBackend(Engine& engine, BackendEndpoint endpoint);

}  // namespace rumble
