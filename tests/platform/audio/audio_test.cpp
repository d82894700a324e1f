// Sound: the WAV reader on good and broken files, and the OpenAL service on
// OpenAL Soft's null driver (real sources and buffers, no sound card).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/audio/openal_audio.h"
#include "platform/audio/wav.h"
#include "platform/core/log.h"
#include "platform/resources/resources.h"

namespace rumble {
namespace {

// Before any test opens a device: no ALSA probing, no noise on the console.
const bool kQuiet = [] {
  // The last argument replaces a value already in the environment. This runs as a static
  // initialiser, so both variables are in place before gtest starts a test.
  setenv("ALSOFT_DRIVERS", "null", 1);
  setenv("ALSOFT_LOGLEVEL", "0", 1);
  return true;
}();

// Builds a WAV file in memory with each size taken from the real content. The fmt block is 16
// bytes, so the samples start at byte 44 and the RIFF size is 36 plus the data length.
std::string Wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, std::string data) {
  // RIFF numbers are stored lowest byte first, whatever the host's own order: 22050 (0x5622)
  // becomes 22 56 00 00.
  auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  // Bytes per second, then bytes per frame: 22050 Hz, 2 channels and 16 bits give 88200 and 4.
  std::string fmt = u16(format) + u16(channels) + u32(rate) + u32(rate * channels * bits / 8) +
                    u16(static_cast<uint16_t>(channels * bits / 8)) + u16(bits);
  std::string body = "WAVE" + std::string("fmt ") + u32(static_cast<uint32_t>(fmt.size())) + fmt + "data" +
                     u32(static_cast<uint32_t>(data.size())) + data;
  return "RIFF" + u32(static_cast<uint32_t>(body.size())) + body;
}

TEST(Wav, ReadsTheShippedClipsAndRefusesBrokenOnes) {
  std::ifstream in(DefaultAssetsDir() + "/Sounds/hit_0.wav", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  auto clip = ParseWav(bytes.str());
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->channels, 1);
  EXPECT_EQ(clip->bitsPerSample, 16);
  EXPECT_GT(clip->seconds(), 0.01f);

  // Eleven data bytes at 4 bytes per frame hold two whole frames, so 8 bytes remain.
  auto good = ParseWav(Wav(1, 2, 22050, 16, std::string(8, '\1') + "xyz"));  // a ragged tail is cut to whole frames
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->data.size(), 8u);

  // The header still promises 100 data bytes after the cut, but only 90 follow.
  std::string truncated = Wav(1, 1, 22050, 16, std::string(100, '\0'));
  truncated.resize(truncated.size() - 10);
  // Each entry fails for one reason. The last keeps 36 bytes, which is the 12-byte RIFF header and
  // the 24-byte fmt chunk, so the data chunk is absent altogether.
  const struct { const char* why; std::string bytes; } bad[] = {
      {"empty", ""},
      {"not riff", std::string(64, 'x')},
      {"float samples", Wav(3, 1, 22050, 32, std::string(8, '\0'))},
      {"24 bits", Wav(1, 1, 22050, 24, std::string(6, '\0'))},
      {"six channels", Wav(1, 6, 22050, 16, std::string(12, '\0'))},
      {"silly rate", Wav(1, 1, 5, 16, std::string(2, '\0'))},
      {"chunk past the end", truncated},
      {"no data", Wav(1, 1, 22050, 16, "").substr(0, 36)},
  };
  for (auto& b : bad) {
    std::string error;
    EXPECT_FALSE(ParseWav(b.bytes, &error).has_value()) << b.why;
    EXPECT_FALSE(error.empty()) << b.why;
  }
}

TEST(OpenALAudio, OneShotsOverlapOnAFixedPoolAndBadClipsAreRefused) {
  Log log("audio", false);
  auto audio = OpenALAudio::Open(DefaultAssetsDir() + "/Sounds", &log, 4, true);
  // A machine without the driver skips the test instead of failing it.
  if (!audio) GTEST_SKIP() << "OpenAL Soft's null driver is not available";
  // Three sounds from two clips: both plays of hit_0 share one cached clip, whatever their other
  // arguments.
  audio->PlayOneShot("hit_0", 1.0f, 1.0f);
  audio->PlayOneShot("hit_0", 1.2f, 0.5f);
  audio->PlayOneShot("death_0", 0.9f, 1.0f);
  EXPECT_EQ(audio->playing(), 3);  // the earlier sounds keep playing
  EXPECT_EQ(audio->cachedClips(), 2u);
  // With the three sounds above this would make thirteen if each sound got its own source.
  for (int i = 0; i < 10; ++i) audio->PlayOneShot("cast_fire", 1, 1);
  EXPECT_LE(audio->playing(), 4);  // no source per sound: the pool is reused

  // A missing clip and names that lead out of the sounds folder must end in the same logged error.
  // The log is cleared on each pass so that an earlier error cannot stand in for the current one.
  for (const char* clip : {"no_such_clip", "../Maps/Meadow", "/etc/passwd"}) {
    log.Clear();
    audio->PlayOneShot(clip, 1, 1);
    EXPECT_TRUE(log.Contains("Cannot play the sound", LogLevel::Error)) << clip;
  }
  // Volumes outside 0 to 1 are clamped to the nearer end, not ignored: 3 is read back as 1, and -1
  // as 0.
  audio->SetMasterVolume(3);
  EXPECT_FLOAT_EQ(audio->masterVolume(), 1);
  audio->SetMasterVolume(-1);
  EXPECT_FLOAT_EQ(audio->masterVolume(), 0);
}

TEST(OpenALAudio, NullDriverMeansTheSilentService) {
  Log log("audio", false);
  // Here the null driver does not count as a usable device. The caller still gets an object, so it
  // can play sounds without checking for null.
  auto audio = MakeAudio(DefaultAssetsDir(), &log);
  ASSERT_NE(audio, nullptr);
  EXPECT_NE(dynamic_cast<SilentAudio*>(audio.get()), nullptr);
  audio->PlayOneShot("hit_0", 1, 1);
}

}  // namespace
}  // namespace rumble
