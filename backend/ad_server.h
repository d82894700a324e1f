// The ad server inside the backend: house banners and rewarded videos from an inventory,
// served behind the backend's authentication, with a reward granted once per served video
// and only after its watch time, signed so that another program can check it.
//
//   GET /ads/banner?unit=U            {"id", "image", "width", "height", "click"}; 404: nothing to serve
//   GET /ads/rewarded?unit=U[&user=N&session=S]
//                                     {"id", "video", "seconds", "rewardAmount", "rewardType"};
//                                     the reward names the user only when S is a live
//                                     session of N's login, and nobody otherwise
//   GET /ads/creative/NAME            the file, image/png or video/webm
//   GET /ads/reward?id=ID             {"rewardAmount", "rewardType", "token"}; 425 before the
//                                     watch time (Retry-After), 409 when already rewarded, 404 unknown
//   GET /ads/key                      {"publicKey"}: the Ed25519 key that signs the tokens
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backend/ads_inventory.h"
#include "backend/http_message.h"
#include "backend/http_serving.h"
#include "backend/rate_limit.h"
#include "backend/storage.h"
#include "protocol/reward_token.h"


namespace rumble::backend {

struct AdLimits {
  int bannersPerMinute = 120;  // per address; the game asks for five at each menu start
  int videosPerMinute = 20;    // per address; each takes seconds to watch
};

class AdServer {
 public:
  // A served video's reward may be claimed this long after it was served (the longest
  // watch time is 120 s); then its record goes.
  static constexpr int64_t kClaimWindowMs = 15 * 60 * 1000;
  // Counts of units the inventory does not name are kept under this one unit id, which no
  // request can name (a unit id is never empty).
  static constexpr const char* kOtherUnits = "";

  // `storage` must outlive the server; `clockMs` gives Unix milliseconds, `sessionClock` the
  // seconds that login sessions expire by.
  AdServer(Storage& storage, AdInventory inventory, std::function<int64_t()> clockMs,
           std::function<int64_t()> sessionClock, AdLimits limits = {});

  // Reads the signing key from the database, making it on the first start.
  bool Start(std::string* error);
  // Adds the /ads/ routes.
  void Route(Router& routes);

  const std::string& publicKey() const { return publicKey_; }

 private:
  void Banner(const HttpRequest& req, HttpReply& res);
  void Rewarded(const HttpRequest& req, HttpReply& res);
  void Creative(const HttpRequest& req, HttpReply& res);
  void Reward(const HttpRequest& req, HttpReply& res);
  void Key(const HttpRequest& req, HttpReply& res);
  int64_t Day() const;
  // Deletes the served videos past their claim window; at most every few seconds unless `now`.
  void Sweep(bool now);
  // False (with a 429 set) when the address has been served its minute's share.
  bool MayServe(PerMinuteCap& cap, const HttpRequest& req, HttpReply& res);
  void Count(const std::string& unit, AdEvent event);
  // The user a rewarded video is served to: `user` when `session` proves that login, ""
  // (nobody in particular) otherwise; nullopt when the database cannot tell.
  std::optional<std::string> Viewer(const std::string& user, const std::string& session);

  Storage& storage_;
  AdInventory inventory_;
  std::function<int64_t()> clockMs_;
  std::function<int64_t()> sessionClock_;
  std::optional<reward::RewardSigner> signer_;
  std::string publicKey_;
  std::atomic<uint64_t> rotation_{0};
  std::atomic<int64_t> lastSweepMs_{0};
  PerMinuteCap banners_;
  PerMinuteCap videos_;
  RefusalCounter refused_{"ads over the per-address cap refused"};
};

}  // namespace rumble::backend
