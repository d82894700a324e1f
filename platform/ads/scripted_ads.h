#pragma once
// An advertising service for tests: every rewarded video plays the outcome of a script
// (loaded or not, then rewarded, closed early or not shown), and banners load at once with
// a plain picture. Events still pass through the frame's dispatch, one step each, so a
// test sees the same order and timing rules as with the real service.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/ads/ads.h"

namespace rumble::ads {

enum class VideoOutcome {
  Rewarded,      // loaded; shown: opening, reward earned, closed
  ClosedEarly,   // loaded; shown: opening, closed
  FailedToLoad,  // failed to load, with `message`
  FailedToShow,  // loaded; shown: failed to show, with `message`
  Held,          // loaded, then nothing until the test calls Finish
};

struct VideoScript {
  VideoOutcome outcome = VideoOutcome::Rewarded;
  std::string message = "No fill";
  Reward reward{1, "coins", ""};
};

class ScriptedAdService : public AdService {
 public:
  // The script for videos made from now on (each takes the next queued script, else this).
  VideoScript script;
  void QueueScript(VideoScript s) { queued_.push_back(std::move(s)); }

  void Initialize(std::function<void()> onComplete) override;
  std::shared_ptr<BannerView> CreateBanner(const std::string& unitId, AdSize size,
                                           AdPosition position) override;
  std::shared_ptr<RewardedAd> CreateRewardedAd(const std::string& unitId) override;

  // What the game asked for.
  int initializeCalls() const { return initializeCalls_; }
  const std::vector<std::shared_ptr<RewardedAd>>& videos() const { return videos_; }
  // Every event raised so far, as "loaded", "failedToLoad", "opening", "failedToShow",
  // "closed", "rewarded".
  const std::vector<std::string>& events() const { return events_; }
  // Ends a Held video that is showing: with the reward (then closed), or closed early.
  void Finish(RewardedAd& video, bool rewarded);

 private:
  friend class ScriptedRewardedAd;
  int initializeCalls_ = 0;
  std::deque<VideoScript> queued_;
  std::vector<std::shared_ptr<RewardedAd>> videos_;
  std::vector<std::string> events_;
};

}  // namespace rumble::ads
