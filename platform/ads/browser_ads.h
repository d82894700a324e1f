#pragma once
// The page's service for our ad server (ad_server_service.h). The ad server's replies come
// over the page's fetch; a banner's picture is decoded by the browser and drawn in its place
// on the canvas; a rewarded video plays in the browser's own <video> element over the canvas,
// full screen, with a count-down of its watch time and a close button (browser_ads.js). The
// video file is fetched when the video is asked for, never with the page.
//
// Sound follows the browsers' rule: a video shown after the player's first tap or key plays
// with sound; one the browser will not let sound is started muted, with a button that turns
// its sound on, rather than not at all. A file that cannot be fetched or decoded is "failed to
// load", a video the browser will not start at all "failed to show": the gate never sticks.
// A page has one such service: the page's media events are taken by it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ads/ad_server_service.h"
#include "platform/http/request_queue.h"

namespace rumble::ads {

class BrowserAdService : public AdService {
 public:
  explicit BrowserAdService(AdServerOptions options);

  void Initialize(std::function<void()> onComplete) override;
  std::shared_ptr<BannerView> CreateBanner(const std::string& unitId, AdSize size, AdPosition position) override;
  std::shared_ptr<RewardedAd> CreateRewardedAd(const std::string& unitId) override;
  // Hands over the ad server's replies and the page's media events, then the posted work.
  void Dispatch(Engine& engine) override;

  // --- for the service's banners and videos ------------------------------------------
  struct Reply {
    int status = 0;
    std::string body;
    std::string error;
  };
  // GET of a path on the ad server; `done` runs in a later Dispatch.
  void Get(const std::string& pathAndQuery, std::function<void(Reply)> done);
  // Runs `work` in the first Dispatch at least `seconds` from now.
  void After(double seconds, std::function<void()> work);
  // A new id for the page's media, whose events go to `listener` (kind, message) until Forget.
  // The ids are the page's, so a banner or video may forget its id after its service is gone.
  static int Listen(std::function<void(const std::string& kind, const std::string& message)> listener);
  static void Forget(int id);

  const AdServerOptions& options() const { return options_; }
  const std::string& authorization() const { return authorization_; }  // never logged
  // The full address of a path on the ad server.
  std::string Address(const std::string& pathAndQuery) const { return options_.url + pathAndQuery; }

 private:
  void TakeMediaEvents();

  AdServerOptions options_;
  std::string authorization_;
  http::RequestQueue requests_;
  struct Timed {
    double at;  // the page's clock, in seconds
    std::function<void()> work;
  };
  std::vector<Timed> later_;
};

}  // namespace rumble::ads
