#pragma once
// Local mode: with no backend configured, the game runs the web backend's service itself,
// on 127.0.0.1 with a free port, keeping its database and a random credential in a folder
// of the player's profile. Accounts and the leaderboard then work on a fresh install.
//
// The app gives each client engine its backend with UseConfiguredOrLocalBackend(engine,
// config) before it loads the first scene: the configured `url` and credential when set,
// otherwise a local backend in the engine's profile, owned by the engine. Several client
// engines of one process that should share a leaderboard and room counts (a local match
// of bots) start one LocalBackend and give its endpoint to each with SetBackend.
#include <memory>
#include <string>

#include "online/backend_endpoint.h"

namespace rumble {

namespace backend { class BackendService; }
namespace config { struct Config; }

class LocalBackend {
 public:
  static constexpr char kFolder[] = "backend";           // inside the profile folder
  static constexpr char kDatabaseFile[] = "rumble.db";
  static constexpr char kCredentialFile[] = "credential"; // "local:<random hex>", mode 0600

  // Starts the service with its files in `folder` (made when missing, mode 0700), serving
  // the house ads of `adsDir` (none when empty). The credential is made once and read back
  // on later starts. Null with `error` set on failure.
  static std::unique_ptr<LocalBackend> Start(const std::string& folder, std::string* error,
                                             const std::string& adsDir = {});
  ~LocalBackend();  // stops the service
  LocalBackend(const LocalBackend&) = delete;
  LocalBackend& operator=(const LocalBackend&) = delete;

  const BackendEndpoint& endpoint() const { return endpoint_; }

 private:
  LocalBackend() = default;
  std::unique_ptr<backend::BackendService> service_;
  BackendEndpoint endpoint_;
};

// Sets the backend of `engine`: the configured one when `config.url` is set, otherwise a
// local backend in the engine's profile folder that lives as long as the engine. False
// (logged) when the local backend cannot start; the game then plays without accounts.
// The local backend also serves the house ads of the engine's assets (Ads/). `background`:
// the engine's requests run beside its frames (BackendEndpoint::background).
bool UseConfiguredOrLocalBackend(Engine& engine, const config::Config& config, bool background = false);

}  // namespace rumble
