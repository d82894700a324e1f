#pragma once
// The menu's advertising: the rewarded-video gate in front of creating and joining a game,
// and the banners. The gate shows an overlay asking the user to watch a video, shows the
// video as soon as it has loaded, and goes on to the action only once the service reports
// the earned reward. Without an advertising service (an installation with ads off) the
// gate passes straight on to its action and no banner is requested.
#include <memory>
#include <string>

#include "platform/ads/ads.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace rumble {

class GameObject;
class Text;

// What the gate unlocks for "create"; the menu's controller provides it.
class GameCreator {
 public:
  virtual ~GameCreator() = default;
  // Asks for a room; false when none could be asked for (the creator tells the player why).
  virtual bool OnCreateGameButton() = 0;
  // After the video for "join listed": the join from the room list that the room server
  // refused for want of a reward is asked again.
  virtual void OnJoinListedRoomRewarded() {}
};

class AdsManager : public Component {
 public:
  static constexpr char kJoinListed[] = "join listed";

  // --- scene settings ---------------------------------------------------------------
  Ref<GameObject> MenuManager;       // carries the menu's controller (a GameCreator)
  Ref<GameObject> MenuButtons;       // hidden after the award for "create", while the room is made
  Ref<GameObject> JoinGameScreen;    // the screen joining opens
  Ref<GameObject> ConnectScreen;     // hidden when joining opens its screen
  Ref<GameObject> PleaseWatchVideo;  // the overlay while a video is pending
  Ref<Text> MessageText;             // tells the player when no video could be played
  Ref<GameObject> CancelButton;      // on the overlay until the video shows: gives up waiting

  // --- state ------------------------------------------------------------------------
  std::shared_ptr<ads::BannerView> bannerView;  // the banner requested last
  std::shared_ptr<ads::RewardedAd> rewardedAd;  // the video requested last

  // --- operations -------------------------------------------------------------------
  // Starts the advertising service; its ready notice needs nothing.
  void Initialize();
  void RequestBanner();   // top
  void RequestBanner2();  // bottom
  void RequestBanner3();  // bottom right
  void RequestBanner4();  // top right
  void RequestBanner5();  // top left
  void RequestBanner6();  // bottom left
  // The gate for "create", "join" or "join listed" (a room-list join the room server wants a
  // reward for): shows the overlay and asks for a video.
  void GameReward(const std::string& processType);
  // Asks for a fresh video and subscribes the handlers to it.
  void PrepareVideoAd();
  // The action of ProcessType, after the reward.
  void GiveAward();
  // Gives up the video that is still loading (a slow ad server need not hold the menu): the
  // overlay goes, and that video's events change nothing any more.
  void CancelVideo();

  // The six event handlers.
  void HandleRewardedAdLoaded();
  void HandleRewardedAdFailedToLoad(const std::string& message);
  void HandleRewardedAdOpening();
  void HandleRewardedAdFailedToShow(const std::string& message);
  void HandleRewardedAdClosed();
  void HandleUserEarnedReward(const ads::Reward& reward);

  const std::string& processType() const { return ProcessType; }
  const std::string& videoUnit() const { return videoID; }
  const std::string& bannerUnit() const { return BannerID; }

  void Awake() override;

 private:
  void Request(ads::AdPosition position);
  void SetOverlay(bool shown);
  void SetMessage(const char* text);
  ads::AdService* service();

  std::string videoID;
  std::string BannerID;
  std::string ProcessType;
  std::shared_ptr<ads::RewardedAd> cancelled_;  // the video given up last
};

}  // namespace rumble
