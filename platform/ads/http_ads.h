#pragma once
// The desktop's service for our ad server (ad_server_service.h): it asks the server for banners and rewarded videos over HTTP on a worker thread, decodes their
// creatives, shows banners at their positions and plays a rewarded video full screen with
// its sound, a count-down of its watch time and a close button. The reward is claimed from
// the server once the count-down has run out; closing earlier gives "closed" and nothing
// else. Every event reaches the game through the engine's dispatch, on the main thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ads/ad_server_service.h"

namespace rumble::ads {

class HttpAdService : public AdService {
 public:
  explicit HttpAdService(AdServerOptions options);
  ~HttpAdService() override;  // waits for the request in flight

  void Initialize(std::function<void()> onComplete) override;
  std::shared_ptr<BannerView> CreateBanner(const std::string& unitId, AdSize size, AdPosition position) override;
  std::shared_ptr<RewardedAd> CreateRewardedAd(const std::string& unitId) override;

  // Runs `job` on the worker thread, after the jobs before it; with `first`, before those
  // still waiting (what the player waits on goes ahead of banners).
  void Enqueue(std::function<void()> job, bool first = false);
  // GET of a path on the ad server, from the worker thread.
  struct Reply {
    int status = 0;
    std::string body;
    std::string error;
  };
  Reply Get(const std::string& pathAndQuery) const;
  const AdServerOptions& options() const { return options_; }

 private:
  void Work();

  AdServerOptions options_;
  std::string authorization_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace rumble::ads
