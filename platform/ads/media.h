#pragma once
// Decoding of the ad server's creatives with FFmpeg's libraries: a banner's PNG into RGBA
// pixels, and a WebM rewarded video into RGBA frames and 16-bit sound, read from memory.
// The bytes come from the network, so every failure is a message, never a crash.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/pixels.h"

namespace rumble::ads {

// Largest picture or video frame taken, per side.
constexpr int kMaxMediaSide = 4096;

// A PNG (or any still picture FFmpeg reads) as RGBA; empty with `error` set otherwise.
std::optional<Pixels> DecodePicture(std::string_view bytes, std::string* error);

struct VideoFrame {
  double time = 0;  // seconds from the start
  std::shared_ptr<Pixels> picture;
};

struct SoundChunk {
  double time = 0;
  std::vector<int16_t> samples;  // interleaved, `channels` per frame
};

class VideoDecoder {
 public:
  // Opens a video held in `bytes` (the decoder keeps them). Null with `error` set when it is
  // not a video FFmpeg can decode, or its frames are larger than kMaxMediaSide.
  static std::unique_ptr<VideoDecoder> Open(std::string bytes, std::string* error);
  ~VideoDecoder();

  int width() const;
  int height() const;
  double frameRate() const;  // frames per second
  double duration() const;   // seconds; 0 when the file does not say
  bool hasSound() const;
  int sampleRate() const;    // of the sound chunks; 0 without sound
  int channels() const;      // 1 or 2; 0 without sound

  // Decodes on until the next picture; sound decoded on the way is appended to `sound`.
  // False at the end of the video or when the rest cannot be decoded.
  bool NextFrame(VideoFrame& frame, std::vector<SoundChunk>& sound);

  struct Impl;

 private:
  VideoDecoder();
  std::unique_ptr<Impl> impl_;
};

}  // namespace rumble::ads
