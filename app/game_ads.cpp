#include "app/game_ads.h"

#include <memory>

#include "online/backend_endpoint.h"
#include "online/users_manager.h"
#include "platform/ads/http_ads.h"
#include "platform/config/config.h"
#include "platform/core/engine.h"

namespace rumble::app {

bool UseConfiguredAds(Engine& engine, const config::Config& config) {
  if (config.adsOff()) {
    engine.log().Info("Advertising is off in this installation");
    return false;
  }
  const BackendEndpoint& backend = BackendOf(engine);
  ads::HttpAdsOptions options;
  options.url = config.adsUrl.empty() ? backend.url : config.adsUrl;
  options.credential = config.adsUrl.empty() ? backend.credential : config.backendCredential;
  options.timeout = backend.timeout;
  if (options.url.empty()) {
    engine.log().Error("No ad server to ask: the game runs without advertising");
    return false;
  }
  Engine* e = &engine;
  options.user = [e] { return UsersManager::Myname(*e); };
  auto service = std::make_unique<ads::HttpAdService>(std::move(options));
  service->SetUnits({config.videoID.empty() ? kDefaultVideoUnit : config.videoID,
                     config.BannerID.empty() ? kDefaultBannerUnit : config.BannerID});
  ads::AdService::Install(engine, std::move(service));
  return true;
}

}  // namespace rumble::app
