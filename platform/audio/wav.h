#pragma once
// A reader for the RIFF/WAVE files the game ships: PCM, 8 or 16 bits, mono or stereo.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rumble {

struct WavClip {
  int channels = 1;
  int sampleRate = 44100;
  int bitsPerSample = 16;
  std::vector<uint8_t> data;  // the samples as stored
  float seconds() const;
};

// The clip in `bytes`, or empty with the reason in `error` (files are outside input).
std::optional<WavClip> ParseWav(std::string_view bytes, std::string* error = nullptr);

}  // namespace rumble
