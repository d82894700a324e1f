#pragma once
// The ad server's JSON replies, read strictly: every field present with its type and in
// its range, or the whole reply is refused with a reason.
#include <optional>
#include <string>
#include <string_view>

namespace rumble::ads {

struct BannerReply {
  std::string id;
  std::string image;  // a path on the ad server, "/ads/creative/..."
  int width = 0, height = 0;
  std::string click;
};

struct RewardedReply {
  std::string id;
  std::string video;  // a path on the ad server
  double seconds = 0;
  double rewardAmount = 0;
  std::string rewardType;
};

struct RewardReply {
  double rewardAmount = 0;
  std::string rewardType;
  std::string token;
};

std::optional<BannerReply> ParseBannerReply(std::string_view body, std::string* error);
std::optional<RewardedReply> ParseRewardedReply(std::string_view body, std::string* error);
std::optional<RewardReply> ParseRewardReply(std::string_view body, std::string* error);

// Why a request for `what` ("banner", "video file"...) gave nothing to show, for the failure
// events and the log: `status` 0 is no reply at all, with the transport's `error`.
std::string AdServerFailure(int status, const std::string& error, const char* what);

}  // namespace rumble::ads
