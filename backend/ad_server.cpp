/*
 * Serves ads over HTTP and pays for watched videos in two steps that meet in the storage. Start
 * must succeed before requests arrive, since it sets the signer that Reward dereferences; Route
 * then binds the handlers to this object. Rewarded records a view under a random id, and Reward
 * later claims that id and signs what the record says. The inventory is only read after
 * construction, while the rotation counter and the sweep time are atomics shared by the handlers.
 */
#include "backend/ad_server.h"

#include <nlohmann/json.hpp>
#include <sodium.h>
#include <spdlog/spdlog.h>

#include "backend/sessions.h"
#include "backend/text.h"
#include "base/text.h"
#include "protocol/web_api.h"

namespace rumble::backend {
namespace {

constexpr int64_t kMillisPerDay = 24 * 3600 * 1000;
constexpr int64_t kSweepEveryMs = 10 * 1000;

// A unit id or user name fit to count and sign.
bool Acceptable(const std::string& text) { return IsStorableName(text); }

// 16 random bytes become 32 hex digits, and the buffer's 33rd byte holds the terminating zero. The
// id is all a claim presents, so it has to be impossible to guess.
std::string NewViewId() {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

}  // namespace

AdServer::AdServer(Storage& storage, AdInventory inventory, std::function<int64_t()> clockMs,
                   std::function<int64_t()> sessionClock, AdLimits limits)
    : storage_(storage),
      inventory_(std::move(inventory)),
      clockMs_(std::move(clockMs)),
      sessionClock_(std::move(sessionClock)),
      banners_(limits.bannersPerMinute),
      videos_(limits.videosPerMinute) {}

bool AdServer::Start(std::string* error) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure. It comes before the first secret or view id is drawn.
  if (sodium_init() < 0) {
    *error = "libsodium cannot start";
    return false;
  }
  // A new secret is offered on each start, but the one the storage hands back is used, so tokens
  // signed before a restart still verify.
  const auto stored = storage_.SigningKey(reward::RewardSigner::NewSecret());
  if (!stored.ok()) {
    *error = "cannot read or store the ad server's signing key";
    return false;
  }
  signer_ = reward::RewardSigner::FromSecret(stored.value);
  if (!signer_) {
    *error = "the ad server's stored signing key is damaged";
    return false;
  }
  publicKey_ = signer_->PublicKey();
  spdlog::info("ads: {} banners and {} rewarded videos; reward tokens signed by {}",
               inventory_.banners().size(), inventory_.videos().size(), publicKey_);
  return true;
}

void AdServer::Route(Router& routes) {
  // The handlers capture this, so the server must outlive the router.
  routes.Get("/ads/banner", [this](const HttpRequest& req, HttpReply& res) { Banner(req, res); });
  routes.Get("/ads/rewarded", [this](const HttpRequest& req, HttpReply& res) { Rewarded(req, res); });
  routes.GetUnder("/ads/creative/", [this](const HttpRequest& req, HttpReply& res) { Creative(req, res); });
  routes.Get("/ads/reward", [this](const HttpRequest& req, HttpReply& res) { Reward(req, res); });
  routes.Get("/ads/key", [this](const HttpRequest& req, HttpReply& res) { Key(req, res); });
}

// Whole days since the Unix epoch, so the count changes row at midnight UTC: 1,700,000,000,000 ms
// gives day 19675.
int64_t AdServer::Day() const { return clockMs_() / kMillisPerDay; }

void AdServer::Count(const std::string& unit, AdEvent event) {
  // A count that cannot be written is logged by the storage; the ad is served regardless.
  // Any text is a unit id to a caller: one row a day for each unit the inventory names,
  // and one for all the others.
  storage_.CountAdEvent(inventory_.Names(unit) ? unit : kOtherUnits, Day(), event);
}

// Rewarded calls this with false and is throttled: with a last sweep at 100,000 ms, a call at
// 105,000 ms returns at once. Reward passes true, because its claim relies on expired records
// being gone.
void AdServer::Sweep(bool now) {
  const int64_t at = clockMs_();
  int64_t last = lastSweepMs_.load();
  if (!now && at - last < kSweepEveryMs) return;
  // Of several requests that read the same last time, one wins the exchange and goes on to the
  // delete.
  if (!now && !lastSweepMs_.compare_exchange_strong(last, at)) return;  // another request sweeps
  if (now) lastSweepMs_ = at;
  storage_.ExpireServedVideos(at - kClaimWindowMs);
}

// When this returns false the reply is already complete, so the caller must return without
// touching it.
bool AdServer::MayServe(PerMinuteCap& cap, const HttpRequest& req, HttpReply& res) {
  // The cap is given seconds, hence the division of the millisecond clock.
  if (cap.Take(req.remoteAddress, clockMs_() / 1000)) return true;
  refused_.Count();
  res.headers.emplace("Retry-After", "60");
  Reply(res, 429, "too many ads served to this address; try again in a minute");
  return false;
}

void AdServer::Banner(const HttpRequest& req, HttpReply& res) {
  const std::string unit = req.Param("unit");
  if (unit.empty() || !Acceptable(unit)) return Reply(res, 400, "a unit id is required");
  const auto banners = inventory_.BannersFor(unit);
  if (banners.empty()) return Reply(res, 404, "no banner for this unit");
  // Checked after the 400 and 404 cases, so a request that could not be served anyway uses up none
  // of the address's share.
  if (!MayServe(banners_, req, res)) return;
  // The list is known to be non-empty here, so the modulo is defined. One counter turns for
  // banners and videos of all units: at 7 with three candidates, index 1 is served.
  const BannerCreative& b = *banners[rotation_++ % banners.size()];
  Count(unit, AdEvent::BannerImpression);
  Reply(res, 200,
        Json({{"id", b.id}, {"image", "/ads/creative/" + b.image}, {"width", b.width}, {"height", b.height},
              {"click", b.click}}),
        kJsonType);
}

// Three outcomes: a name, an empty string for an anonymous view, or nullopt, which Rewarded
// answers with a 500. Only a storage failure stops the video; a bad name or session merely makes
// it anonymous.
std::optional<std::string> AdServer::Viewer(const std::string& user, const std::string& session) {
  if (user.empty()) return std::string();
  // Every game carries the backend's credential, so a name alone proves nothing: without
  // its login's session the video is served to nobody in particular, which still earns the
  // reward (a stale session must not keep a player out of a game).
  const char* why = nullptr;
  if (!Acceptable(user)) why = "the name is too long to sign or not UTF-8";
  else if (session.empty()) why = "no session came with it";
  if (why == nullptr) {
    // The storage is asked with the token's hash, not the token itself. Expiry is judged by the
    // session clock in seconds, not by clockMs_.
    switch (storage_.ConfirmSession(user, SessionTokenHash(session), sessionClock_())) {
      case StoreStatus::Ok: return user;
      case StoreStatus::Denied: why = "the session is not this user's or has expired"; break;
      default: return std::nullopt;
    }
  }
  // Never the session: a refused token may still be someone's live one.
  spdlog::warn("ads: a rewarded video for \"{}\" is served to nobody in particular: {}", Printable(user.substr(0, kMaxNameBytes)), why);
  return std::string();
}

void AdServer::Rewarded(const HttpRequest& req, HttpReply& res) {
  const std::string unit = req.Param("unit");
  if (unit.empty() || !Acceptable(unit)) return Reply(res, 400, "a unit id is required");
  const auto videos = inventory_.VideosFor(unit);
  if (videos.empty()) return Reply(res, 404, "no rewarded video for this unit");
  if (!MayServe(videos_, req, res)) return;
  Sweep(false);
  const auto user = Viewer(req.Param("user"), req.Param(web_api::kSessionParam));
  if (!user) return Reply(res, 500, "database error");
  const RewardedCreative& v = *videos[rotation_++ % videos.size()];
  // The watch time, amount and type are copied into the record, and Reward pays from that copy
  // instead of looking the creative up again. A 30-second video is stored with 30,000 ms.
  ServedVideo served{NewViewId(), unit, *user, v.id, clockMs_(), int64_t{v.seconds} * 1000, v.rewardAmount,
                     v.rewardType, 0};
  // The record must exist before the id is sent, or the client would hold an id that cannot be
  // claimed. A failed write is not counted as an impression either.
  if (storage_.RecordServedVideo(served) != StoreStatus::Ok) return Reply(res, 500, "database error");
  Count(unit, AdEvent::VideoImpression);
  Reply(res, 200,
        Json({{"id", served.id}, {"video", "/ads/creative/" + v.video}, {"seconds", v.seconds},
              {"rewardAmount", v.rewardAmount}, {"rewardType", v.rewardType}}),
        kJsonType);
}

void AdServer::Creative(const HttpRequest& req, HttpReply& res) {
  // The path was percent-decoded before routing, so a slash sent as %2F is caught here too.
  if (req.rest.find('/') != std::string::npos) {
    res.status = 404;  // creatives are one name each, with no folders: no such route
    return;
  }
  const AdCreativeFile* file = inventory_.File(req.rest);
  if (!file) return Reply(res, 404, "no such creative");
  Reply(res, 200, file->bytes, file->contentType.c_str());
}

void AdServer::Reward(const HttpRequest& req, HttpReply& res) {
  const std::string id = req.Param("id");
  if (id.empty()) return Reply(res, 400, "a video id is required");
  // What is past its window goes first, so a late claim finds nothing to claim.
  Sweep(true);
  const int64_t now = clockMs_();
  // The storage alone decides whether the claim succeeds; the same `now` is used below for the
  // remaining wait, so the two agree.
  const auto claim = storage_.ClaimReward(id, now);
  switch (claim.status) {
    case StoreStatus::Ok: break;
    case StoreStatus::NotFound: return Reply(res, 404, "no such video");
    case StoreStatus::Conflict: return Reply(res, 409, "this video was rewarded already");
    case StoreStatus::TooEarly: {
      // A refused early claim still carries the record's times. Served at 1,000,000 with 30,000 to
      // watch and claimed at 1,012,500, it has 17,500 ms left; adding 999 rounds that up to 18
      // seconds, so a client that waits as told is not early again.
      const int64_t wait = claim.value.servedAtMs + claim.value.watchMs - now;
      res.headers.emplace("Retry-After", std::to_string((wait + 999) / 1000));
      return Reply(res, 425, "the video has not been watched long enough");
    }
    default: return Reply(res, 500, "database error");
  }
  const ServedVideo& v = claim.value;
  // Both events are counted only after a successful claim, so repeated or early claims do not
  // inflate them.
  Count(v.unit, AdEvent::CompletedView);
  Count(v.unit, AdEvent::Reward);
  const std::string token =
      signer_->Sign({v.id, v.unit, v.user, v.rewardAmount, v.rewardType, v.rewardedAtMs});
  Reply(res, 200, Json({{"rewardAmount", v.rewardAmount}, {"rewardType", v.rewardType}, {"token", token}}),
        kJsonType);
}

void AdServer::Key(const HttpRequest&, HttpReply& res) {
  // The string is filled by Start, together with the signer it belongs to.
  Reply(res, 200, Json({{"publicKey", publicKey_}}), kJsonType);
}

}  // namespace rumble::backend
