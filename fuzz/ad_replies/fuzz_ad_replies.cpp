// Every reply of the ad server into the three readers: each takes the reply whole, with its
// fields in range, or refuses it with a reason, and never crashes.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ads/ad_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (auto banner = rumble::ads::ParseBannerReply(body, &error)) {
    if (banner->width < 1 || banner->height < 1 || banner->image.rfind("/ads/creative/", 0) != 0 ||
        banner->image.find("..") != std::string::npos)
      std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  error.clear();
  if (auto video = rumble::ads::ParseRewardedReply(body, &error)) {
    if (!(video->seconds >= 0 && video->seconds <= 120) || video->id.empty()) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  error.clear();
  if (auto reward = rumble::ads::ParseRewardReply(body, &error)) {
    if (reward->token.empty() || !std::isfinite(reward->rewardAmount)) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
