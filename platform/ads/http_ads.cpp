/*
 * Serves banners and rewarded videos by doing the slow part, requests and decoding, as jobs on one
 * worker thread. A job collects its result in local variables and posts a closure, and that
 * closure changes the banner or video and raises its events on the main thread. Jobs and closures
 * hold a shared pointer to their object, so it outlives the work even when the game drops it. A
 * rewarded video goes from LoadAd to Show, then to Claim when its count-down ends, and to Closed.
 */
#include "platform/ads/http_ads.h"


#include "platform/ads/ad_replies.h"
#include "platform/ads/media.h"
#include "platform/ads/video_player.h"
#include "platform/core/engine.h"
#include "platform/http/http_client.h"
#include "protocol/web_api.h"

namespace rumble::ads {

namespace {

// A banner loaded in one job: reply, picture file, decoding. Any step that fails leaves the
// picture empty and the reason in `error`.
class HttpBanner : public BannerView {
 public:
  HttpBanner(HttpAdService& service, std::string unitId, AdSize size, AdPosition position)
      : BannerView(std::move(unitId), size, position), service_(service) {}

  void LoadAd(const AdRequest&) override {
    if (Engine* engine = service_.engine()) place_ = MakeBannerWidget(*engine, *this);
    auto self = std::static_pointer_cast<HttpBanner>(shared_from_this());
    service_.Enqueue([self, unit = unitId_, &service = service_] {
      std::string error;
      auto reply = service.Get(web_api::RequestTarget("/ads/banner", {{"unit", unit}}));
      std::optional<Pixels> picture;
      if (reply.status != 200) {
        error = AdServerFailure(reply.status, reply.error, "banner");
      } else if (auto banner = ParseBannerReply(reply.body, &error)) {
        auto image = service.Get(banner->image);
        if (image.status != 200) error = AdServerFailure(image.status, image.error, "banner picture");
        else picture = DecodePicture(image.body, &error);
      }
      // picture_ and loaded_ are written only in this posted closure, so the main thread can read
      // them without a lock.
      service.Post([self, picture = std::move(picture), error, &service] {
        Engine* engine = service.engine();
        if (!picture) {
          if (engine) engine->log().Error("Banner not loaded: {}", error);
          return;
        }
        self->picture_ = std::make_shared<Pixels>(std::move(*picture));
        self->loaded_ = true;
        ShowBannerPicture(self->place_, *self);
      });
    });
  }

 private:
  HttpAdService& service_;
  Ref<GameObject> place_;
};

// A rewarded video decoded in this process. decoder_ is filled by a successful load and handed to
// the player by Show; the flags are touched on the main thread, not by the jobs.
class HttpRewardedAd : public RewardedAd {
 public:
  HttpRewardedAd(HttpAdService& service, std::string unitId) : RewardedAd(std::move(unitId)), service_(service) {}

  void LoadAd(const AdRequest&) override {
    auto self = Self();
    // Asked here, before the job is queued, so the viewer function never runs on the worker; the
    // job carries a copy.
    const AdViewer viewer = service_.options().viewer ? service_.options().viewer() : AdViewer{};
    service_.Enqueue([self, viewer, this] {
      std::string error;
      web_api::Query query{{"unit", unitId_}};
      if (!viewer.user.empty() && !viewer.session.empty()) {
        query.emplace_back("user", viewer.user);
        query.emplace_back(web_api::kSessionParam, viewer.session);
      }
      auto reply = service_.Get(web_api::RequestTarget("/ads/rewarded", query));
      std::optional<RewardedReply> video;
      std::unique_ptr<VideoDecoder> decoder;
      if (reply.status != 200) {
        error = AdServerFailure(reply.status, reply.error, "rewarded video");
      } else if ((video = ParseRewardedReply(reply.body, &error))) {
        auto file = service_.Get(video->video);
        if (file.status != 200) error = AdServerFailure(file.status, file.error, "video file");
        else decoder = VideoDecoder::Open(std::move(file.body), &error);
      }
      // The decoder moves to the main thread inside a shared holder (posted work is copied).
      auto holder = std::make_shared<std::unique_ptr<VideoDecoder>>(std::move(decoder));
      service_.Post([self, video, holder, error, this] {
        // An empty holder stands for failure at any step: the reply, the video file or opening the
        // decoder.
        if (!*holder) {
          OnAdFailedToLoad.Raise(error);
          return;
        }
        served_ = *video;
        decoder_ = std::move(*holder);
        OnAdLoaded.Raise();
      });
    }, /*first=*/true);  // the player waits behind the overlay; banners can wait
  }

  void Show() override {
    auto self = Self();
    Engine* engine = service_.engine();
    // Show moves the decoder out, so decoder_ is empty both before a load and after a show. shown_
    // tells the two apart for the message.
    if (!decoder_ || shown_ || !engine) {
      const std::string why = shown_ ? "The video was shown already" : "The video is not loaded";
      service_.Post([self, why, this] { OnAdFailedToShow.Raise(why); });
      return;
    }
    shown_ = true;
    // The player gets a weak pointer, so it does not keep the video alive. Each callback locks it
    // for the length of its call, and does nothing once the video is gone.
    std::weak_ptr<RewardedAd> weak = self;
    VideoPlayer::Create(
        *engine, std::move(decoder_), served_.seconds,
        [weak, this] {
          if (auto keep = weak.lock()) Claim();
        },
        [weak, this](bool) {
          if (auto keep = weak.lock()) Closed();
        });
    service_.Post([self, this] { OnAdOpening.Raise(); });
  }

 private:
  std::shared_ptr<HttpRewardedAd> Self() { return std::static_pointer_cast<HttpRewardedAd>(shared_from_this()); }

  // The count-down has run out: ask the server for the reward.
  void Claim() {
    // Set before the job is queued and cleared in its posted result, so a Closed() at any moment
    // in between sees the claim as open.
    claiming_ = true;
    auto self = Self();
    const std::string target = web_api::RequestTarget("/ads/reward", {{"id", served_.id}});
    service_.Enqueue([self, target, this] {
      std::string error;
      std::optional<RewardReply> reward;
      // Our clock may run ahead of the server's (a headless client runs faster than time):
      // an early claim is tried again until the server agrees the video was watched.
      for (int attempt = 0; attempt < service_.options().claimAttempts; ++attempt) {
        auto reply = service_.Get(target);
        if (reply.status == 425) {
          std::this_thread::sleep_for(std::chrono::milliseconds(250));
          continue;
        }
        if (reply.status == 200) reward = ParseRewardReply(reply.body, &error);
        else error = AdServerFailure(reply.status, reply.error, "reward");
        break;
      }
      // Running out of attempts on 425 sets neither a reward nor an error, so the reason is filled
      // in here.
      if (!reward && error.empty()) error = "the ad server kept the reward back too long";
      service_.Post([self, reward, error, this] {
        claiming_ = false;
        if (reward) {
          OnUserEarnedReward.Raise(Reward{reward->rewardAmount, reward->rewardType, reward->token});
        } else if (Engine* engine = service_.engine()) {
          engine->log().Error("No reward for the video: {}", error);
        }
        // The close held back by Closed() comes after the reward, and comes even when the claim
        // failed.
        if (closeWaiting_) OnAdClosed.Raise();
      });
    }, /*first=*/true);
  }

  void Closed() {
    // A claim in flight is answered first, so "closed" comes after the reward.
    if (claiming_) {
      closeWaiting_ = true;
      return;
    }
    auto self = Self();
    // Posted like OnAdOpening in Show, so the two keep their order.
    service_.Post([self, this] { OnAdClosed.Raise(); });
  }

  HttpAdService& service_;
  RewardedReply served_;
  std::unique_ptr<VideoDecoder> decoder_;
  bool shown_ = false;
  bool claiming_ = false;
  bool closeWaiting_ = false;
};

}  // namespace

std::unique_ptr<AdService> MakeAdServerService(AdServerOptions options) {
  return std::make_unique<HttpAdService>(std::move(options));
}

// The worker starts last, once the url is trimmed. After that options_ and authorization_ do not
// change, which is why Get can read them on the worker without the lock.
HttpAdService::HttpAdService(AdServerOptions options)
    : options_(std::move(options)), authorization_(options_.credential.empty() ? std::string() : web_api::BasicAuthorization(options_.credential)) {
  while (!options_.url.empty() && options_.url.back() == '/') options_.url.pop_back();
  worker_ = std::thread([this] { Work(); });
}

// Jobs still waiting are thrown away, and a job already running is finished before join returns.
// The lock is released before the join because the worker needs it to see stopping_.
HttpAdService::~HttpAdService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  worker_.join();
}

void HttpAdService::Initialize(std::function<void()> onComplete) {
  // Nothing to set up: the server is asked at each request.
  if (onComplete) Post(std::move(onComplete));
}

std::shared_ptr<BannerView> HttpAdService::CreateBanner(const std::string& unitId, AdSize size, AdPosition position) {
  auto banner = std::make_shared<HttpBanner>(*this, unitId, size, position);
  banners_.push_back(banner);
  return banner;
}

std::shared_ptr<RewardedAd> HttpAdService::CreateRewardedAd(const std::string& unitId) {
  return std::make_shared<HttpRewardedAd>(*this, unitId);
}

// Each `first` job goes to the very front, so the newest leads: with A and B waiting, adding C and
// then D as first gives D, C, A, B. Once the service is stopping, jobs are dropped silently.
void HttpAdService::Enqueue(std::function<void()> job, bool first) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (first) jobs_.push_front(std::move(job));
    else jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

// Blocks its thread until the reply or the timeout, so it belongs inside jobs.
HttpAdService::Reply HttpAdService::Get(const std::string& pathAndQuery) const {
  std::vector<http::Header> headers;
  if (!authorization_.empty()) headers.emplace_back("Authorization", authorization_);
  const auto result = http::HttpGet(options_.url + pathAndQuery, headers, options_.timeout);
  return {result.status, result.body, result.error};
}

void HttpAdService::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      // The condition is tested before sleeping and after each wake, so a job queued while the
      // worker was busy is not missed and a spurious wake does no harm.
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Run with the lock released, so Enqueue on the main thread does not wait for a request.
    job();
  }
}

}  // namespace rumble::ads
