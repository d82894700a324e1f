/*
 * Reads the ad server's JSON replies into plain structs and words its failures. Each parser builds
 * a Fields over the body, reads its members one after another and tests ok() once at the end.
 * After a failure the readers return blanks, so a half-filled struct is dropped and the caller
 * gets nullopt with the first reason in error.
 */
#include "platform/ads/ad_replies.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace rumble::ads {

namespace {

constexpr size_t kMaxText = 2048;  // a reward token is a few hundred bytes

// Reads fields of one JSON object; the first missing or wrong field sticks as the error.
class Fields {
 public:
  Fields(std::string_view body, std::string* error) : error_(error) {
    // With exceptions off, a malformed body parses to a discarded value, which is no object, so it
    // fails the same way as a body like [1].
    json_ = nlohmann::json::parse(body, nullptr, false);
    if (!json_.is_object()) Fail("the reply is not a JSON object");
  }
  std::string Text(const char* key, bool allowEmpty = false) {
    const auto* v = Find(key);
    if (!v) return {};
    if (!v->is_string() || v->get_ref<const std::string&>().size() > kMaxText ||
        (!allowEmpty && v->get_ref<const std::string&>().empty())) {
      Fail(std::string("\"") + key + "\" is not a usable text");
      return {};
    }
    return v->get<std::string>();
  }
  // Both ends of the range are allowed, and the 0 returned on failure can lie outside it, so only
  // ok() tells whether the number counts.
  double Number(const char* key, double lo, double hi) {
    const auto* v = Find(key);
    if (!v) return 0;
    if (!v->is_number() || !std::isfinite(v->get<double>()) || v->get<double>() < lo || v->get<double>() > hi) {
      Fail(std::string("\"") + key + "\" is out of range");
      return 0;
    }
    return v->get<double>();
  }
  // A path on the ad server: absolute, plain characters only, no way up.
  std::string Path(const char* key) {
    std::string p = Text(key);
    // /ads/creative/a.png passes, /ads/creative/../a.png stops at the two dots, and a ? or % fails
    // the character list.
    if (ok() && (p.rfind("/ads/creative/", 0) != 0 || p.find("..") != std::string::npos ||
                 p.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/_-.") !=
                     std::string::npos)) {
      Fail(std::string("\"") + key + "\" is not a creative's path");
    }
    return p;
  }
  bool ok() const { return ok_; }

 private:
  const nlohmann::json* Find(const char* key) {
    if (!ok_) return nullptr;
    auto it = json_.find(key);
    if (it == json_.end()) {
      Fail(std::string("\"") + key + "\" is missing");
      return nullptr;
    }
    return &*it;
  }
  // Writes through error_ unchecked, so callers must pass a real string; on success that string is
  // left untouched.
  void Fail(std::string why) {
    if (!ok_) return;
    ok_ = false;
    *error_ = std::move(why);
  }
  nlohmann::json json_;
  std::string* error_;
  bool ok_ = true;
};

}  // namespace

std::optional<BannerReply> ParseBannerReply(std::string_view body, std::string* error) {
  Fields f(body, error);
  BannerReply r;
  r.id = f.Text("id");
  r.image = f.Path("image");
  // The range is checked before the cast, so the value fits an int; a fraction is cut, 300.7
  // becoming 300.
  r.width = static_cast<int>(f.Number("width", 1, 4096));
  r.height = static_cast<int>(f.Number("height", 1, 4096));
  r.click = f.Text("click", true);
  if (!f.ok()) return std::nullopt;
  return r;
}

std::optional<RewardedReply> ParseRewardedReply(std::string_view body, std::string* error) {
  Fields f(body, error);
  RewardedReply r;
  r.id = f.Text("id");
  r.video = f.Path("video");
  r.seconds = f.Number("seconds", 0, 120);
  r.rewardAmount = f.Number("rewardAmount", -1e9, 1e9);
  r.rewardType = f.Text("rewardType", true);
  if (!f.ok()) return std::nullopt;
  return r;
}

std::optional<RewardReply> ParseRewardReply(std::string_view body, std::string* error) {
  Fields f(body, error);
  RewardReply r;
  r.rewardAmount = f.Number("rewardAmount", -1e9, 1e9);
  r.rewardType = f.Text("rewardType", true);
  r.token = f.Text("token");
  if (!f.ok()) return std::nullopt;
  return r;
}

// Only status 0 uses error; for a banner, 404 gives "No fill: the ad server has no banner for this
// unit".
std::string AdServerFailure(int status, const std::string& error, const char* what) {
  if (status == 0) return std::string("the ad server cannot be reached for ") + what + ": " + error;
  if (status == 404) return std::string("No fill: the ad server has no ") + what + " for this unit";
  return std::string("the ad server refused the ") + what + " request (HTTP " + std::to_string(status) + ")";
}

}  // namespace rumble::ads
