#include "app/game_ads.h"

#include <memory>

#include "online/backend_endpoint.h"
#include "online/database_manager.h"
#include "online/users_manager.h"
#include "platform/ads/ad_server_service.h"
#include "platform/config/config.h"
#include "platform/core/engine.h"

namespace rumble::app {

namespace {

ads::AdViewer ViewerOf(Engine& engine) {
  // The logged-in user's own session, or nobody: a name the ad server cannot confirm would
  // be served to nobody in particular anyway.
  DatabaseManager::Session kept = DatabaseManager::KeptSession(engine);
  if (kept.token.empty() || kept.user != UsersManager::Myname(engine)) return {};
  return {std::move(kept.user), std::move(kept.token)};
}

}  // namespace

bool UseConfiguredAds(Engine& engine, const config::Config& config) {
  if (config.adsOff()) {
    engine.log().Info("Advertising is off in this installation");
    return false;
  }
  const BackendEndpoint& backend = BackendOf(engine);
  ads::AdServerOptions options;
  options.url = config.adsUrl.empty() ? backend.url : config.adsUrl;
  options.credential = config.adsUrl.empty() ? backend.credential : config.backendCredential;
  options.timeout = backend.timeout;
  if (options.url.empty()) {
    engine.log().Error("No ad server to ask: the game runs without advertising");
    return false;
  }
  // A login's session is a secret of the backend that handed it out: only that backend's own
  // ad server hears it; another one is told of nobody in particular.
  if (options.url == backend.url) {
    Engine* e = &engine;
    options.viewer = [e] { return ViewerOf(*e); };
  }
  auto service = ads::MakeAdServerService(std::move(options));
  service->SetUnits({config.videoID.empty() ? kDefaultVideoUnit : config.videoID,
                     config.BannerID.empty() ? kDefaultBannerUnit : config.BannerID});
  ads::AdService::Install(engine, std::move(service));
  return true;
}

}  // namespace rumble::app
