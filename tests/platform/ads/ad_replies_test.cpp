// The ad server's replies as the client reads them: all fields with their types and
// ranges, or nothing.
#include <gtest/gtest.h>

#include "platform/ads/ad_replies.h"

namespace rumble::ads {
namespace {

TEST(AdRepliesTest, WellFormedRepliesAreRead) {
  std::string error;
  // An empty click address is accepted here, so an empty string in that field does not count as a
  // missing one.
  auto banner = ParseBannerReply(R"({"id":"b","image":"/ads/creative/b_1.png","width":320,"height":50,"click":""})", &error);
  ASSERT_TRUE(banner) << error;
  EXPECT_EQ(banner->image, "/ads/creative/b_1.png");
  auto video = ParseRewardedReply(
      R"({"id":"x","video":"/ads/creative/v.webm","seconds":12,"rewardAmount":2.5,"rewardType":"game"})", &error);
  ASSERT_TRUE(video) << error;
  EXPECT_EQ(video->seconds, 12);
  // An exact comparison is fine because 2.5 has an exact binary form.
  EXPECT_EQ(video->rewardAmount, 2.5);
  auto reward = ParseRewardReply(R"({"rewardAmount":1,"rewardType":"game","token":"abc"})", &error);
  ASSERT_TRUE(reward) << error;
  EXPECT_EQ(reward->token, "abc");
}

TEST(AdRepliesTest, AnythingOffIsRefusedWhole) {
  // Bodies that are not a JSON object come first. After them, each entry spoils one thing in a
  // good reply: the image missing, on another host or climbing out with "..", the width sent as a
  // string, the height zero.
  const char* banners[] = {
      "", "[]", "not json", R"({"id":"b","width":320,"height":50,"click":""})",
      R"({"id":"b","image":"http://elsewhere/b.png","width":320,"height":50,"click":""})",
      R"({"id":"b","image":"/ads/creative/../../etc","width":320,"height":50,"click":""})",
      R"({"id":"b","image":"/ads/creative/b.png","width":"320","height":50,"click":""})",
      R"({"id":"b","image":"/ads/creative/b.png","width":320,"height":0,"click":""})",
  };
  for (const char* body : banners) {
    // Declared afresh on each pass, so a message left by the previous body cannot satisfy the
    // check below.
    std::string error;
    EXPECT_FALSE(ParseBannerReply(body, &error)) << body;
    EXPECT_FALSE(error.empty()) << body;
  }
  // 1e400 is beyond the range of a double, so it has to be refused before it is turned into whole
  // seconds. The last body shows that an id must be non-empty, not merely present.
  const char* videos[] = {
      R"({"id":"x","video":"/ads/creative/v.webm","seconds":-1,"rewardAmount":1,"rewardType":"g"})",
      R"({"id":"x","video":"/ads/creative/v.webm","seconds":1e400,"rewardAmount":1,"rewardType":"g"})",
      R"({"id":"","video":"/ads/creative/v.webm","seconds":5,"rewardAmount":1,"rewardType":"g"})",
  };
  for (const char* body : videos) {
    std::string error;
    EXPECT_FALSE(ParseRewardedReply(body, &error)) << body;
  }
  std::string error;
  EXPECT_FALSE(ParseRewardReply(R"({"rewardAmount":1,"rewardType":"game"})", &error));
}

}  // namespace
}  // namespace rumble::ads
