#pragma once
// The advertising service the game runs on: started once, banners at one of six screen
// positions, and rewarded videos that load, open, pay a reward, close or fail. Whatever
// thread an implementation works on, its events reach the game on the main thread, from
// the engine's once-per-frame dispatch, in the order they happened. No request blocks a
// frame.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/events.h"
#include "platform/core/ref.h"
#include "platform/core/service.h"
#include "platform/ui/pixels.h"

namespace rumble {

class Engine;
class GameObject;

namespace ads {

enum class AdPosition { Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

// A banner's size in logical pixels.
struct AdSize {
  int width = 320;
  int height = 50;
  static constexpr AdSize Banner() { return {320, 50}; }
};

// What a load asks for; the game sends no targeting and no extras.
struct AdRequest {};

struct Reward {
  double amount = 0;
  std::string type;
  std::string token;  // our ad server's signed proof of the reward; may be empty
};

class AdService;

// A banner handle. It shows itself at its position once its creative has loaded; nothing
// in the game hides it.
class BannerView : public std::enable_shared_from_this<BannerView> {
 public:
  virtual ~BannerView() = default;
  virtual void LoadAd(const AdRequest& request) = 0;

  const std::string& unitId() const { return unitId_; }
  AdSize size() const { return size_; }
  AdPosition position() const { return position_; }
  bool loaded() const { return loaded_; }
  // The creative's picture once loaded; null before.
  const std::shared_ptr<const Pixels>& picture() const { return picture_; }

 protected:
  BannerView(std::string unitId, AdSize size, AdPosition position)
      : unitId_(std::move(unitId)), size_(size), position_(position) {}
  std::string unitId_;
  AdSize size_;
  AdPosition position_;
  bool loaded_ = false;
  std::shared_ptr<const Pixels> picture_;
};

// A rewarded-video handle with its six events, raised on the main thread.
class RewardedAd : public std::enable_shared_from_this<RewardedAd> {
 public:
  virtual ~RewardedAd() = default;
  // Later raises OnAdLoaded or OnAdFailedToLoad.
  virtual void LoadAd(const AdRequest& request) = 0;
  // Raises OnAdOpening, then OnUserEarnedReward (only when the user watched enough) and
  // OnAdClosed; or OnAdFailedToShow.
  virtual void Show() = 0;

  const std::string& unitId() const { return unitId_; }

  Event<> OnAdLoaded;
  Event<const std::string&> OnAdFailedToLoad;
  Event<> OnAdOpening;
  Event<const std::string&> OnAdFailedToShow;
  Event<> OnAdClosed;
  Event<const Reward&> OnUserEarnedReward;

 protected:
  explicit RewardedAd(std::string unitId) : unitId_(std::move(unitId)) {}
  std::string unitId_;
};

// The service, installed on an engine. Implementations post what happens from any
// thread with Post(); the engine's dispatch runs the posted work on the main thread.
class AdService : public EngineService {
 public:
  // Starts the service; `onComplete` runs on the main thread once it is ready.
  virtual void Initialize(std::function<void()> onComplete) = 0;
  virtual std::shared_ptr<BannerView> CreateBanner(const std::string& unitId, AdSize size,
                                                   AdPosition position) = 0;
  virtual std::shared_ptr<RewardedAd> CreateRewardedAd(const std::string& unitId) = 0;

  // The service of `engine`, or null when the installation shows no advertising.
  static AdService* Of(Engine& engine);
  // Installs `service` on `engine` (the engine owns it); returns it.
  static AdService* Install(Engine& engine, std::unique_ptr<AdService> service);
  // The engine the service is installed on; null before Install.
  Engine* engine() const { return engine_; }

  // The unit ids of the installation.
  struct Units {
    std::string videoID;
    std::string BannerID;
  };
  const Units& units() const { return units_; }
  void SetUnits(Units units) { units_ = std::move(units); }

  // Every banner made so far, oldest first, for drawing and for tests.
  const std::vector<std::shared_ptr<BannerView>>& banners() const { return banners_; }

  // Queues work for the main thread; safe from any thread.
  void Post(std::function<void()> work);
  // Runs what was posted, in order (the engine calls this once per frame).
  void Dispatch(Engine& engine) override;

 protected:
  std::vector<std::shared_ptr<BannerView>> banners_;

 private:
  Engine* engine_ = nullptr;
  Units units_;
  std::mutex mutex_;
  std::vector<std::function<void()>> posted_;
};

// The logical screen rectangle of a banner of `size` at `position` on a 1280x720 screen.
struct BannerRect {
  float x, y, width, height;
};
BannerRect BannerPlacement(AdPosition position, AdSize size);

// The place of a banner on the screen of `engine`'s current scene: an object named "AdBanner"
// with an empty picture at the banner's place, above the menus, taking no pointer input.
// Made when the banner is asked for, so that a banner whose creative arrives after its scene
// has gone shows nowhere.
Ref<GameObject> MakeBannerWidget(Engine& engine, const BannerView& banner);
// Shows the loaded picture of `banner` in its place, if the place is still there.
void ShowBannerPicture(const Ref<GameObject>& place, const BannerView& banner);

}  // namespace ads
}  // namespace rumble
