// Decoding the house rewarded video as the player does (VP8 and Vorbis to RGBA frames and
// 16-bit sound) on one thread: frames per second, against the video's own 24.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/ads/media.h"

namespace {

std::string Video() {
  std::ifstream in(std::string(RUMBLE_ASSETS_DIR) + "/Ads/rewarded_arena.webm", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void BM_DecodeWholeVideo(benchmark::State& state) {
  const std::string bytes = Video();
  int64_t frames = 0;
  for (auto _ : state) {
    std::string error;
    auto decoder = rumble::ads::VideoDecoder::Open(bytes, &error);
    if (!decoder) {
      state.SkipWithError(error.c_str());
      return;
    }
    rumble::ads::VideoFrame frame;
    std::vector<rumble::ads::SoundChunk> sound;
    while (decoder->NextFrame(frame, sound)) {
      benchmark::DoNotOptimize(frame.picture->rgba.data());
      ++frames;
      sound.clear();
    }
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeWholeVideo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
