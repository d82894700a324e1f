#pragma once
// The advertising service of a real installation: banners and rewarded videos from our ad
// server (in the web backend) over HTTP, the reward claimed from the server once the video's
// watch time has passed. On the desktop the creatives are decoded and played by the engine
// (http_ads.h); in the browser the page's own media plays them (browser_ads.h). CMake picks
// the one the build has; both implement AdService with the same events.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/ads/ads.h"

namespace rumble::ads {

// Who watches: a logged-in user and the session of that login, which the ad server needs
// before a reward names the user. Both empty: nobody in particular.
struct AdViewer {
  std::string user;
  std::string session;  // never logged
};

struct AdServerOptions {
  std::string url;         // the ad server's base address, no trailing "/"
  std::string credential;  // "user:password" for HTTP Basic; never logged
  std::chrono::milliseconds timeout{3000};
  // Who rewards are earned for; unset or empty: nobody in particular. Read on the main thread.
  std::function<AdViewer()> viewer;
  // How often an early claim (the server's clock ran behind ours) is tried again.
  int claimAttempts = 60;
};

// The service of this build for the ad server of `options`.
std::unique_ptr<AdService> MakeAdServerService(AdServerOptions options);

}  // namespace rumble::ads
