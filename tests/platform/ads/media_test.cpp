// Decoding the house creatives with FFmpeg, and what a damaged file leads to: a message,
// never a crash. Only a few frames are decoded, to keep the test quick.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/ads/media.h"

namespace rumble::ads {
namespace {

std::string Shipped(const std::string& name) {
  std::ifstream in(std::string(RUMBLE_ASSETS_DIR) + "/Ads/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(MediaTest, TheRewardedVideoDecodesToFramesAndSound) {
  std::string error;
  auto video = VideoDecoder::Open(Shipped("rewarded_arena.webm"), &error);
  ASSERT_NE(video, nullptr) << error;
  EXPECT_EQ(video->width(), 320);
  EXPECT_EQ(video->height(), 180);
  EXPECT_NEAR(video->frameRate(), 24, 0.01);
  EXPECT_NEAR(video->duration(), 12, 0.2);
  ASSERT_TRUE(video->hasSound());
  EXPECT_EQ(video->channels(), 1);

  std::vector<SoundChunk> sound;
  double last = -1;
  for (int i = 0; i < 5; ++i) {
    VideoFrame frame;
    ASSERT_TRUE(video->NextFrame(frame, sound));
    ASSERT_NE(frame.picture, nullptr);
    EXPECT_EQ(frame.picture->rgba.size(), 320u * 180u * 4u);
    EXPECT_GT(frame.time, last);
    last = frame.time;
    // Not a blank frame: the sky's top is dark blue, the ground near the bottom green.
    const uint8_t* top = &frame.picture->rgba[(2 * 320 + 160) * 4];
    const uint8_t* ground = &frame.picture->rgba[(170 * 320 + 20) * 4];
    EXPECT_GT(top[2], top[1]);
    EXPECT_GT(ground[1], ground[0]);
  }
  size_t samples = 0;
  for (const auto& c : sound) samples += c.samples.size();
  EXPECT_GT(samples, 0u) << "the sound comes with the pictures";
}

TEST(MediaTest, DamagedOrForeignBytesAreRefusedWithAReason) {
  const std::string video = Shipped("rewarded_arena.webm");
  struct Case { const char* name; std::string bytes; };
  const Case notVideos[] = {{"empty", ""}, {"text", "not a video at all"}, {"a picture", Shipped("banner_1.png")}};
  for (const Case& c : notVideos) {
    std::string error;
    EXPECT_EQ(VideoDecoder::Open(c.bytes, &error), nullptr) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // Cut short: it opens (or not), and then simply ends early.
  std::string error;
  if (auto cut = VideoDecoder::Open(video.substr(0, video.size() / 20), &error)) {
    std::vector<SoundChunk> sound;
    VideoFrame frame;
    int frames = 0;
    while (frames < 400 && cut->NextFrame(frame, sound)) ++frames;
    EXPECT_LT(frames, 100);
  }
}

TEST(MediaTest, BannerPicturesDecodeAndOthersAreRefused) {
  std::string error;
  auto banner = DecodePicture(Shipped("banner_1.png"), &error);
  ASSERT_TRUE(banner.has_value()) << error;
  EXPECT_EQ(banner->width, 320);
  EXPECT_EQ(banner->height, 50);
  EXPECT_EQ(banner->rgba.size(), 320u * 50u * 4u);
  for (const std::string& bytes : {std::string(), std::string("GIF89a"), Shipped("banner_1.png").substr(0, 60)}) {
    EXPECT_FALSE(DecodePicture(bytes, &error).has_value());
  }
}

}  // namespace
}  // namespace rumble::ads
