#include "ads/ads_manager.h"

#include "platform/core/engine.h"
#include "platform/net/network.h"
#include "platform/ui/widgets.h"

namespace rumble {

namespace {
// Without it a press of Create Game or Join Game that finds no video would seem to do nothing.
constexpr char kNoVideo[] = "The video could not be played. Please try again.";
}  // namespace

void AdsManager::Awake() {
  // The unit ids are settings of the installation, held by its advertising service.
  if (ads::AdService* ads = service()) {
    videoID = ads->units().videoID;
    BannerID = ads->units().BannerID;
  }
}

ads::AdService* AdsManager::service() { return ads::AdService::Of(engine()); }

void AdsManager::Initialize() {
  if (ads::AdService* ads = service()) ads->Initialize([] {});
}

void AdsManager::Request(ads::AdPosition position) {
  ads::AdService* ads = service();
  if (!ads) return;
  // The previous banner stays on screen; only the reference moves on.
  bannerView = ads->CreateBanner(BannerID, ads::AdSize::Banner(), position);
  bannerView->LoadAd(ads::AdRequest{});
}

void AdsManager::RequestBanner() { Request(ads::AdPosition::Top); }
void AdsManager::RequestBanner2() { Request(ads::AdPosition::Bottom); }
void AdsManager::RequestBanner3() { Request(ads::AdPosition::BottomRight); }
void AdsManager::RequestBanner4() { Request(ads::AdPosition::TopRight); }
void AdsManager::RequestBanner5() { Request(ads::AdPosition::TopLeft); }
void AdsManager::RequestBanner6() { Request(ads::AdPosition::BottomLeft); }

void AdsManager::GameReward(const std::string& processType) {
  ProcessType = processType;
  SetMessage("");
  if (!service()) {
    // No advertising in this installation: nothing to watch.
    GiveAward();
    return;
  }
  SetOverlay(true);
  if (CancelButton) CancelButton->SetActive(true);
  PrepareVideoAd();
}

void AdsManager::PrepareVideoAd() {
  ads::AdService* ads = service();
  if (!ads) return;
  // An earlier video is dropped with its handlers still attached, as the service may
  // still report on it.
  rewardedAd = ads->CreateRewardedAd(videoID);
  // The manager, unless it is gone or this video was given up.
  auto live = [self = Ref<AdsManager>(this), ad = std::weak_ptr<ads::RewardedAd>(rewardedAd)]() -> AdsManager* {
    AdsManager* m = self.get();
    return m && !(m->cancelled_ && m->cancelled_ == ad.lock()) ? m : nullptr;
  };
  rewardedAd->OnAdLoaded.Subscribe([live] {
    if (AdsManager* m = live()) m->HandleRewardedAdLoaded();
  });
  rewardedAd->OnAdFailedToLoad.Subscribe([live](const std::string& message) {
    if (AdsManager* m = live()) m->HandleRewardedAdFailedToLoad(message);
  });
  rewardedAd->OnAdOpening.Subscribe([live] {
    if (AdsManager* m = live()) m->HandleRewardedAdOpening();
  });
  rewardedAd->OnAdFailedToShow.Subscribe([live](const std::string& message) {
    if (AdsManager* m = live()) m->HandleRewardedAdFailedToShow(message);
  });
  rewardedAd->OnAdClosed.Subscribe([live] {
    if (AdsManager* m = live()) m->HandleRewardedAdClosed();
  });
  rewardedAd->OnUserEarnedReward.Subscribe([live](const ads::Reward& reward) {
    if (AdsManager* m = live()) m->HandleUserEarnedReward(reward);
  });
  rewardedAd->LoadAd(ads::AdRequest{});
}

void AdsManager::HandleRewardedAdLoaded() {
  engine().log().Info("HandleRewardedAdLoaded event received");
  if (CancelButton) CancelButton->SetActive(false);  // the video has its own way out
  if (rewardedAd) rewardedAd->Show();
}

void AdsManager::HandleRewardedAdFailedToLoad(const std::string& message) {
  engine().log().Info("HandleRewardedAdFailedToLoad event received with message: {}", message);
  SetOverlay(false);
  SetMessage(kNoVideo);
}

void AdsManager::HandleRewardedAdOpening() { engine().log().Info("HandleRewardedAdOpening event received"); }

void AdsManager::HandleRewardedAdFailedToShow(const std::string& message) {
  engine().log().Info("HandleRewardedAdFailedToShow event received with message: {}", message);
  SetOverlay(false);
  SetMessage(kNoVideo);
}

void AdsManager::HandleRewardedAdClosed() {
  engine().log().Info("HandleRewardedAdClosed event received");
  SetOverlay(false);
}

void AdsManager::HandleUserEarnedReward(const ads::Reward& reward) {
  engine().log().Info("HandleRewardedAdRewarded event received for {} {}", reward.amount, reward.type);
  SetOverlay(false);
  // A room server may ask for the proof before it creates or lets us join a room.
  if (!reward.token.empty()) {
    if (Network* net = Network::Of(engine())) net->SendRewardToken(reward.token);
  }
  GiveAward();
}

void AdsManager::GiveAward() {
  if (ProcessType == "create") {
    GameObject* menu = MenuManager.get();
    GameCreator* creator = menu ? menu->GetComponent<GameCreator>() : nullptr;
    // A creation that could not even be asked for leaves the menu where it is, with its word.
    if (creator && !creator->OnCreateGameButton()) return;
    if (MenuButtons) MenuButtons->SetActive(false);
    if (JoinGameScreen) JoinGameScreen->SetActive(false);
  } else if (ProcessType == "join") {
    if (JoinGameScreen) JoinGameScreen->SetActive(true);
    if (ConnectScreen) ConnectScreen->SetActive(false);
  } else if (ProcessType == kJoinListed) {
    GameObject* menu = MenuManager.get();
    if (GameCreator* creator = menu ? menu->GetComponent<GameCreator>() : nullptr) creator->OnJoinListedRoomRewarded();
  }
}

void AdsManager::CancelVideo() {
  if (!rewardedAd) return;
  engine().log().Info("The rewarded video was given up before it loaded");
  cancelled_ = std::move(rewardedAd);
  SetOverlay(false);
}

void AdsManager::SetOverlay(bool shown) {
  if (PleaseWatchVideo) PleaseWatchVideo->SetActive(shown);
}

void AdsManager::SetMessage(const char* text) {
  if (Text* t = MessageText.get()) t->text = text;
}

}  // namespace rumble
