/*
 * Plays out scripted ad outcomes by posting each step to the service instead of running it inside
 * the call. Every posted step holds a shared pointer to its ad, so the ad outlives a caller that
 * drops it early. A video takes its script when it is made, then logs each event's name with the
 * service as it raises it.
 */
#include "platform/ads/scripted_ads.h"

#include <cassert>

#include "platform/core/engine.h"

namespace rumble::ads {

namespace {

class ScriptedBanner : public BannerView {
 public:
  ScriptedBanner(ScriptedAdService& service, Engine& engine, std::string unitId, AdSize size,
                 AdPosition position)
      : BannerView(std::move(unitId), size, position), service_(service), engine_(engine) {}

  void LoadAd(const AdRequest&) override {
    // The widget is made during the call itself; the picture reaches it in the posted step.
    place_ = MakeBannerWidget(engine_, *this);
    service_.Post([self = shared_from_this(), this] {
      auto picture = std::make_shared<Pixels>();
      picture->width = size_.width;
      picture->height = size_.height;
      // Four bytes per pixel, all 200, give an even, slightly see-through light grey: 320 by 50
      // takes 64000 bytes.
      picture->rgba.assign(static_cast<size_t>(size_.width * size_.height) * 4, 200);
      picture_ = std::move(picture);
      loaded_ = true;
      ShowBannerPicture(place_, *this);
    });
  }

 private:
  ScriptedAdService& service_;
  Engine& engine_;
  Ref<GameObject> place_;
};

}  // namespace

// Stays outside the unnamed namespace because the service's friend declaration names this class in
// rumble::ads, and Raise needs that access to events_.
class ScriptedRewardedAd : public RewardedAd {
 public:
  ScriptedRewardedAd(ScriptedAdService& service, std::string unitId, VideoScript script)
      : RewardedAd(std::move(unitId)), service_(service), script_(std::move(script)) {}

  void LoadAd(const AdRequest&) override {
    service_.Post([self = shared_from_this(), this] {
      if (script_.outcome == VideoOutcome::FailedToLoad) {
        Raise("failedToLoad", [&] { OnAdFailedToLoad.Raise(script_.message); });
      } else {
        loaded_ = true;
        Raise("loaded", [&] { OnAdLoaded.Raise(); });
      }
    });
  }

  void Show() override {
    service_.Post([self = shared_from_this(), this] {
      // A video whose load failed never sets loaded_, so showing it reports "The video is not
      // loaded" rather than the script's message.
      if (!loaded_ || script_.outcome == VideoOutcome::FailedToShow) {
        const std::string message = loaded_ ? script_.message : "The video is not loaded";
        return Raise("failedToShow", [&] { OnAdFailedToShow.Raise(message); });
      }
      Raise("opening", [&] { OnAdOpening.Raise(); });
      // A held video stops after "opening"; its ending comes from ScriptedAdService::Finish.
      if (script_.outcome == VideoOutcome::Held) return;
      // The user watches on the next frame.
      service_.Post([self, this] { End(script_.outcome == VideoOutcome::Rewarded); });
    });
  }

  // The reward is raised before the close, so a "closed" handler can already know whether it was
  // earned.
  void End(bool rewarded) {
    if (rewarded) Raise("rewarded", [&] { OnUserEarnedReward.Raise(script_.reward); });
    Raise("closed", [&] { OnAdClosed.Raise(); });
  }

 private:
  template <class F> void Raise(const char* name, F raise) {
    // Logged before the handlers run, so a handler that reads events() finds its own event last.
    service_.events_.push_back(name);
    raise();
  }

  ScriptedAdService& service_;
  VideoScript script_;
  bool loaded_ = false;
};

void ScriptedAdService::Initialize(std::function<void()> onComplete) {
  ++initializeCalls_;
  if (onComplete) Post(std::move(onComplete));
}

std::shared_ptr<BannerView> ScriptedAdService::CreateBanner(const std::string& unitId, AdSize size,
                                                            AdPosition position) {
  Engine* engine = this->engine();
  assert(engine && "install the service on an engine before making banners");
  auto banner = std::make_shared<ScriptedBanner>(*this, *engine, unitId, size, position);
  banners_.push_back(banner);
  return banner;
}

std::shared_ptr<RewardedAd> ScriptedAdService::CreateRewardedAd(const std::string& unitId) {
  // A copy, so later changes to `script` leave this video alone. Queued scripts are used up first,
  // oldest first.
  VideoScript s = script;
  if (!queued_.empty()) {
    s = std::move(queued_.front());
    queued_.pop_front();
  }
  auto video = std::make_shared<ScriptedRewardedAd>(*this, unitId, std::move(s));
  videos_.push_back(video);
  return video;
}

void ScriptedAdService::Finish(RewardedAd& video, bool rewarded) {
  // Any other kind of rewarded ad is ignored, since only the scripted one has End.
  auto* scripted = dynamic_cast<ScriptedRewardedAd*>(&video);
  if (!scripted) return;
  Post([self = scripted->shared_from_this(), scripted, rewarded] { scripted->End(rewarded); });
}

}  // namespace rumble::ads
