#pragma once
// Writes a WebM file with FFmpeg's libraries: VP8 video from RGBA frames and Vorbis sound
// from a mono wave, single-threaded so the same input always gives the same file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rumble::artgen {

struct Wave;

class WebmWriter {
 public:
  // Opens `path` for a video of width x height at `fps`, with sound at `sampleRate`.
  // Null (with a message on stderr) when the file or an encoder cannot be opened.
  static std::unique_ptr<WebmWriter> Open(const std::string& path, int width, int height, int fps, int sampleRate);
  ~WebmWriter();

  // One frame: width * height RGBA pixels, top row first.
  bool AddFrame(const std::vector<uint8_t>& rgba);
  // The whole sound track, -1..1, at the sample rate given to Open.
  bool AddSound(const Wave& wave);
  // Flushes the encoders and writes the trailer; false when anything failed on the way.
  bool Finish();

  struct Impl;

 private:
  WebmWriter() = default;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rumble::artgen
