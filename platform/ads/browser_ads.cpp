/*
 * Fetches banners and rewarded videos from the ad server by way of the page, whose JavaScript
 * decodes the pictures and plays the videos. A banner or video first asks for its reply with Get,
 * then takes a media id from Listen and hands that id to the page with the creative's address. The
 * page's events wait in a queue of its own until Dispatch draws them out and passes each to the
 * listener of its id. Replies, media events and timers all run inside Dispatch, so the state here
 * needs no lock. Callbacks hold a weak pointer beside `this` and test it first, because a request
 * does not keep its banner or video alive.
 */
#include "platform/ads/browser_ads.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/ads/ad_replies.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "protocol/web_api.h"

namespace rumble::ads {

namespace {

constexpr int kMaxPictureSide = 4096;  // as the desktop's decoder takes
// A video file is megabytes on a phone's network: it gets longer than a reply. The gate's
// overlay has its Cancel button all the while.
constexpr int kMediaTimeoutMs = 30000;
// Pause between two claims of one reward. After runs its work only from Dispatch, so the real
// pause stretches to the next frame.
constexpr double kClaimRetrySeconds = 0.25;

// The page's side, in browser_ads.js.
EM_JS(void, PageAdsInit, (), { Module.rumbleAds.init(); });
// UTF8ToString copies the strings during the call, so callers may pass c_str() of a temporary.
EM_JS(void, PageLoadVideo, (int id, const char* url, const char* authorization, int timeoutMs), {
  Module.rumbleAds.loadVideo(id, UTF8ToString(url), UTF8ToString(authorization), timeoutMs);
});
EM_JS(void, PageShowVideo, (int id, double watchSeconds, double volume), {
  Module.rumbleAds.showVideo(id, watchSeconds, volume);
});
EM_JS(void, PageReleaseVideo, (int id), { Module.rumbleAds.releaseVideo(id); });
EM_JS(void, PageLoadPicture, (int id, const char* url, const char* authorization, int timeoutMs, int maxSide), {
  Module.rumbleAds.loadPicture(id, UTF8ToString(url), UTF8ToString(authorization), timeoutMs, maxSide);
});
EM_JS(int, PagePictureWidth, (int id), { return Module.rumbleAds.pictureWidth(id); });
EM_JS(int, PagePictureHeight, (int id), { return Module.rumbleAds.pictureHeight(id); });
// The caller provides width * height * 4 bytes at `at`, having asked for both sides first.
EM_JS(void, PageTakePicture, (int id, uint8_t* at), { Module.rumbleAds.takePicture(id, at); });
EM_JS(void, PageReleasePicture, (int id), { Module.rumbleAds.releasePicture(id); });
// The oldest media event as "id\tkind\tmessage" (the caller frees it), or null.
EM_JS(char*, PageTakeEvent, (), {
  const e = Module.rumbleAds.take();
  return e ? allocateUTF8(e) : 0;
});

using Listener = std::function<void(const std::string&, const std::string&)>;

// The page's media ids and who hears each.
std::unordered_map<int, Listener>& Listeners() {
  static std::unordered_map<int, Listener> listeners;
  return listeners;
}
// Raised before use, so the first id is 1 and a media_ of 0 can mean "no id taken yet".
int lastMediaId = 0;

// A banner whose picture the browser decodes. It takes a media id only once the server has named a
// picture, and keeps that id for later loads.
class BrowserBanner : public BannerView {
 public:
  BrowserBanner(BrowserAdService& service, std::string unitId, AdSize size, AdPosition position)
      : BannerView(std::move(unitId), size, position), service_(service) {}
  // The service's list of banners belongs to its base class, so a banner can be destroyed after
  // BrowserAdService's own members. Forget is static and touches only this file's table, which
  // makes the call possible then.
  ~BrowserBanner() override {
    if (media_ == 0) return;
    service_.Forget(media_);
    PageReleasePicture(media_);
  }

  void LoadAd(const AdRequest&) override {
    if (Engine* engine = service_.engine()) place_ = MakeBannerWidget(*engine, *this);
    std::weak_ptr<BannerView> weak = shared_from_this();
    service_.Get(web_api::RequestTarget("/ads/banner", {{"unit", unitId_}}), [weak, this](BrowserAdService::Reply reply) {
      if (weak.expired()) return;
      std::string error;
      std::optional<BannerReply> banner;
      if (reply.status != 200) error = AdServerFailure(reply.status, reply.error, "banner");
      else banner = ParseBannerReply(reply.body, &error);
      if (!banner) return NotLoaded(error);
      // A second LoadAd reuses the id and its listener, so one banner never has two entries in the
      // table.
      if (media_ == 0) {
        media_ = service_.Listen([weak, this](const std::string& kind, const std::string& message) {
          if (weak.expired()) return;
          // Every kind other than "picture" counts as a failure, with the message as its reason.
          if (kind == "picture") Arrived();
          else NotLoaded(message);
        });
      }
      PageLoadPicture(media_, service_.Address(banner->image).c_str(), service_.authorization().c_str(),
                      kMediaTimeoutMs, kMaxPictureSide);
    });
  }

 private:
  // Copies the decoded picture out of the page. The sides come first because they size the buffer:
  // 320 by 50 needs 320 * 50 * 4 = 64000 bytes. The picture and loaded_ are set before
  // ShowBannerPicture, which is given the banner itself to read from.
  void Arrived() {
    auto picture = std::make_shared<Pixels>();
    picture->width = PagePictureWidth(media_);
    picture->height = PagePictureHeight(media_);
    picture->rgba.resize(static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height) * 4);
    PageTakePicture(media_, picture->rgba.data());
    picture_ = std::move(picture);
    loaded_ = true;
    ShowBannerPicture(place_, *this);
  }

  void NotLoaded(const std::string& error) {
    if (Engine* engine = service_.engine()) engine->log().Error("Banner not loaded: {}", error);
  }

  BrowserAdService& service_;
  Ref<GameObject> place_;
  int media_ = 0;
};

// A rewarded video played by the page. loaded_ follows the page's "loaded" event and shown_ lets
// one object play once. claiming_ and closeWaiting_ hold "closed" back while the server is still
// being asked for the reward.
class BrowserRewardedAd : public RewardedAd {
 public:
  BrowserRewardedAd(BrowserAdService& service, std::string unitId) : RewardedAd(std::move(unitId)), service_(service) {}
  ~BrowserRewardedAd() override {
    if (media_ == 0) return;
    service_.Forget(media_);
    PageReleaseVideo(media_);  // its element and bytes go; a video still showing closes
  }

  void LoadAd(const AdRequest&) override {
    // Asked anew at each load, so the request carries the viewer of that moment. Without a viewer
    // function both fields stay empty.
    const AdViewer viewer = service_.options().viewer ? service_.options().viewer() : AdViewer{};
    web_api::Query query{{"unit", unitId_}};
    // User and session go together or not at all; with either one empty the request names just the
    // unit.
    if (!viewer.user.empty() && !viewer.session.empty()) {
      query.emplace_back("user", viewer.user);
      query.emplace_back(web_api::kSessionParam, viewer.session);
    }
    auto weak = Weak();
    service_.Get(web_api::RequestTarget("/ads/rewarded", query), [weak, this](BrowserAdService::Reply reply) {
      if (weak.expired()) return;
      std::string error;
      std::optional<RewardedReply> video;
      if (reply.status != 200) error = AdServerFailure(reply.status, reply.error, "rewarded video");
      else video = ParseRewardedReply(reply.body, &error);
      if (!video) {
        OnAdFailedToLoad.Raise(error);
        return;
      }
      // Kept past the load: Show needs its seconds and Claim its id.
      served_ = *video;
      if (media_ == 0) {
        media_ = service_.Listen([weak, this](const std::string& kind, const std::string& message) {
          if (!weak.expired()) OnMedia(kind, message);
        });
      }
      PageLoadVideo(media_, service_.Address(served_.video).c_str(), service_.authorization().c_str(), kMediaTimeoutMs);
    });
  }

  void Show() override {
    Engine* engine = service_.engine();
    // A refusal is posted rather than raised here, so the caller gets OnAdFailedToShow from a
    // dispatch and not in the middle of its own call to Show.
    if (!loaded_ || shown_ || !engine) {
      const std::string why = shown_ ? "The video was shown already" : "The video is not loaded";
      auto weak = Weak();
      service_.Post([weak, why, this] {
        if (!weak.expired()) OnAdFailedToShow.Raise(why);
      });
      return;
    }
    shown_ = true;
    PageShowVideo(media_, served_.seconds, engine->audio().masterVolume());
  }

 private:
  std::weak_ptr<RewardedAd> Weak() { return shared_from_this(); }

  // Turns the page's event kinds into the game's events. "watched" raises nothing itself but
  // starts the claim, and "closed" may have to wait for that claim. An unknown kind is ignored.
  void OnMedia(const std::string& kind, const std::string& message) {
    if (kind == "loaded") {
      loaded_ = true;
      OnAdLoaded.Raise();
    } else if (kind == "failedToLoad") {
      OnAdFailedToLoad.Raise(message);
    } else if (kind == "opening") {
      OnAdOpening.Raise();
    } else if (kind == "failedToShow") {
      OnAdFailedToShow.Raise(message);
    } else if (kind == "watched") {
      Claim(0);
    } else if (kind == "closed") {
      Closed();
    }
  }

  // The count-down has run out: ask the server for the reward. The server counts the watch
  // time from when it served the video, so it agrees at once unless the clocks disagree;
  // an early claim is tried again a little later.
  void Claim(int attempt) {
    claiming_ = true;
    auto weak = Weak();
    service_.Get(web_api::RequestTarget("/ads/reward", {{"id", served_.id}}), [weak, attempt, this](BrowserAdService::Reply reply) {
      if (weak.expired()) return;
      // Status 425 means "too early". With claimAttempts at 3, attempts 0 and 1 are followed by
      // another try, and a 425 on attempt 2 ends in the error below. claiming_ stays true across
      // the pauses, so a close in between still waits.
      if (reply.status == 425 && attempt + 1 < service_.options().claimAttempts) {
        service_.After(kClaimRetrySeconds, [weak, attempt, this] {
          if (!weak.expired()) Claim(attempt + 1);
        });
        return;
      }
      claiming_ = false;
      std::string error;
      std::optional<RewardReply> reward;
      if (reply.status == 200) reward = ParseRewardReply(reply.body, &error);
      else if (reply.status == 425) error = "the ad server kept the reward back too long";
      else error = AdServerFailure(reply.status, reply.error, "reward");
      if (reward) {
        OnUserEarnedReward.Raise(Reward{reward->rewardAmount, reward->rewardType, reward->token});
      } else if (Engine* engine = service_.engine()) {
        engine->log().Error("No reward for the video: {}", error);
      }
      // Raised with or without a reward, so a failed claim cannot swallow the close.
      if (closeWaiting_) OnAdClosed.Raise();
    });
  }

  void Closed() {
    // A claim in flight is answered first, so "closed" comes after the reward.
    if (claiming_) {
      closeWaiting_ = true;
      return;
    }
    OnAdClosed.Raise();
  }

  BrowserAdService& service_;
  RewardedReply served_;
  int media_ = 0;
  bool loaded_ = false;
  bool shown_ = false;
  bool claiming_ = false;
  bool closeWaiting_ = false;
};

}  // namespace

// http_ads.cpp defines the same function, so a program links one of the two files, and that choice
// decides which service it gets.
std::unique_ptr<AdService> MakeAdServerService(AdServerOptions options) {
  return std::make_unique<BrowserAdService>(std::move(options));
}

// authorization_ is built from options_, so options_ must stay declared before it. Slashes at the
// end of the url are dropped because Address joins it directly to paths that begin with one.
BrowserAdService::BrowserAdService(AdServerOptions options)
    : options_(std::move(options)),
      authorization_(options_.credential.empty() ? std::string() : web_api::BasicAuthorization(options_.credential)),
      requests_(std::chrono::milliseconds(0)) {
  while (!options_.url.empty() && options_.url.back() == '/') options_.url.pop_back();
}

void BrowserAdService::Initialize(std::function<void()> onComplete) {
  PageAdsInit();  // from now on the player's first tap lets videos sound
  if (onComplete) Post(std::move(onComplete));
}

// banners_ shares ownership, so a banner lives at least as long as its place in that list, even if
// the caller drops the handle.
std::shared_ptr<BannerView> BrowserAdService::CreateBanner(const std::string& unitId, AdSize size, AdPosition position) {
  auto banner = std::make_shared<BrowserBanner>(*this, unitId, size, position);
  banners_.push_back(banner);
  return banner;
}

// The service keeps no reference: the caller owns the video, and dropping it silences its
// callbacks and releases its media.
std::shared_ptr<RewardedAd> BrowserAdService::CreateRewardedAd(const std::string& unitId) {
  return std::make_shared<BrowserRewardedAd>(*this, unitId);
}

void BrowserAdService::Get(const std::string& pathAndQuery, std::function<void(Reply)> done) {
  std::vector<http::Header> headers;
  if (!authorization_.empty()) headers.emplace_back("Authorization", authorization_);
  requests_.Get(Address(pathAndQuery), std::move(headers), options_.timeout, [done = std::move(done)](http::HttpResult r) {
    done(Reply{r.status, std::move(r.body), std::move(r.error)});
  });
}

void BrowserAdService::After(double seconds, std::function<void()> work) {
  // emscripten_get_now counts milliseconds: at 12000 with a delay of 0.25 the work falls due at
  // 12.25 seconds.
  later_.push_back({emscripten_get_now() / 1000.0 + seconds, std::move(work)});
}

int BrowserAdService::Listen(std::function<void(const std::string&, const std::string&)> listener) {
  const int id = ++lastMediaId;
  Listeners().emplace(id, std::move(listener));
  return id;
}

void BrowserAdService::Forget(int id) { Listeners().erase(id); }

// Empties the page's queue, oldest event first. "7\twatched\t" has its tabs at 1 and 9, giving id
// 7, kind "watched" and an empty message. Only the first two tabs divide, so a message may contain
// tabs; an event with fewer is skipped.
void BrowserAdService::TakeMediaEvents() {
  while (char* raw = PageTakeEvent()) {
    const std::string event(raw);
    std::free(raw);
    const auto tab = event.find('\t');
    const auto tab2 = tab == std::string::npos ? std::string::npos : event.find('\t', tab + 1);
    if (tab2 == std::string::npos) continue;
    const int id = std::atoi(event.substr(0, tab).c_str());
    auto it = Listeners().find(id);
    if (it == Listeners().end()) continue;  // a banner or video the game has dropped
    const Listener listener = it->second;   // it may forget itself
    listener(event.substr(tab + 1, tab2 - tab - 1), event.substr(tab2 + 1));
  }
}

// Posted work runs last, so whatever the replies, media events and timers post is still handled in
// the same frame.
void BrowserAdService::Dispatch(Engine& engine) {
  requests_.Poll();
  TakeMediaEvents();
  const double now = emscripten_get_now() / 1000.0;
  // Due work is moved out before any of it runs, because it may call After, which adds to later_
  // and would upset the loop's iterator. Work added that way waits for a later Dispatch.
  std::vector<Timed> due;
  for (auto it = later_.begin(); it != later_.end();) {
    if (it->at <= now) {
      due.push_back(std::move(*it));
      it = later_.erase(it);
    } else {
      ++it;
    }
  }
  for (Timed& t : due) t.work();
  AdService::Dispatch(engine);
}

}  // namespace rumble::ads
