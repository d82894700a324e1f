#include "online/local_backend.h"


#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backend/service.h"
#include "platform/config/config.h"
#include "platform/core/engine.h"
#include "platform/resources/resources.h"
#include "platform/storage/profile.h"

namespace rumble {

namespace {

// How long a request to the backend may block a frame before it counts as failed.
constexpr std::chrono::milliseconds kLocalTimeout{3000};

bool UsableCredential(const std::string& text) {
  const size_t colon = text.find(':');
  return colon != std::string::npos && colon > 0 && colon + 1 < text.size() &&
         text.find_first_of("\r\n") == std::string::npos;
}

// The profile's credential, made on first use; empty with `error` set when neither works.
std::string LocalCredential(const std::string& path, std::string* error) {
  {
    std::ifstream in(path);
    std::string line;
    if (in && std::getline(in, line) && UsableCredential(line)) return line;
  }
  if (sodium_init() < 0) {
    *error = "libsodium did not start";
    return "";
  }
  unsigned char secret[24];
  randombytes_buf(secret, sizeof secret);
  char hex[sizeof secret * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, secret, sizeof secret);
  const std::string credential = std::string("local:") + hex;
  if (!WriteFileAtomically(path, credential + "\n", 0600)) {
    *error = "cannot write the credential file " + path;
    return "";
  }
  return credential;
}

// Keeps an engine's local backend running as long as the engine.
class LocalBackendHolder : public EngineService {
 public:
  explicit LocalBackendHolder(std::unique_ptr<LocalBackend> backend) : backend_(std::move(backend)) {}

 private:
  std::unique_ptr<LocalBackend> backend_;
};

}  // namespace

LocalBackend::~LocalBackend() {
  if (service_) service_->Stop();
}

std::unique_ptr<LocalBackend> LocalBackend::Start(const std::string& folder, std::string* error,
                                                 const std::string& adsDir) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    *error = "cannot make the folder " + folder + ": " + ec.message();
    return nullptr;
  }
  ::chmod(folder.c_str(), 0700);
  const std::string credential = LocalCredential(folder + "/" + kCredentialFile, error);
  if (credential.empty()) return nullptr;

  backend::BackendOptions options;
  options.bind = "127.0.0.1";
  options.port = 0;
  options.dbPath = folder + "/" + kDatabaseFile;
  options.credential = credential;
  options.threads = 2;       // one player's requests, one at a time
  options.accessLog = false; // the game's own log says what failed
  options.adsDir = adsDir;
  auto service = std::make_unique<backend::BackendService>(options);
  if (!service->Start(error)) return nullptr;

  std::unique_ptr<LocalBackend> local(new LocalBackend());
  local->endpoint_ = {"http://127.0.0.1:" + std::to_string(service->Port()), credential, kLocalTimeout};
  local->service_ = std::move(service);
  return local;
}

bool UseConfiguredOrLocalBackend(Engine& engine, const config::Config& config, bool background) {
  if (!config.url.empty()) {
    SetBackend(engine, {config.url, config.backendCredential, config.httpTimeout, background});
    return true;
  }
  std::string error;
  std::string houseAds = engine.resources().root() + "/Ads";
  if (!std::filesystem::exists(houseAds + "/inventory.json")) houseAds.clear();
  std::unique_ptr<LocalBackend> local =
      LocalBackend::Start(engine.profile().dir() + "/" + LocalBackend::kFolder, &error, houseAds);
  if (!local) {
    engine.log().Error("The local backend did not start ({}); accounts and the leaderboard are off", error);
    return false;
  }
  engine.log().Info("No backend is configured; using a local one on {}", local->endpoint().url);
  BackendEndpoint endpoint = local->endpoint();
  endpoint.background = background;
  // Before the local backend's holder: the engine drops its services in order, so the last
  // requests still reach the backend when the game closes.
  SetBackend(engine, std::move(endpoint));
  engine.AddService(std::make_unique<LocalBackendHolder>(std::move(local)));
  return true;
}

}  // namespace rumble
