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
#include "backend/storage.h"
#include "protocol/reward_token.h"


namespace rumble::backend {

class AdServer {
 public:
  // `storage` must outlive the server; `clockMs` gives Unix milliseconds, `sessionClock` the
  // seconds that login sessions expire by.
  AdServer(Storage& storage, AdInventory inventory, std::function<int64_t()> clockMs,
           std::function<int64_t()> sessionClock);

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
};

}  // namespace rumble::backend
