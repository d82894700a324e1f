/*
 * Turns a WAV file held in memory into its raw PCM samples and their format. ParseWav checks the
 * header, walks the chunks and keeps "fmt " and "data", skipping others; the first broken rule
 * ends it with a message. The format limits it enforces are what the OpenAL code relies on to
 * choose a buffer format.
 */
#include "platform/audio/wav.h"

#include <cstring>

namespace rumble {

namespace {

// Little-endian, read as unsigned bytes so that values from 0x80 up do not turn negative: 44 AC 00
// 00 gives 44100.
uint32_t U32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
uint16_t U16(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

std::optional<WavClip> Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return std::nullopt;
}

}  // namespace

float WavClip::seconds() const {
  // Bytes per frame: 16-bit stereo gives 4, so 176400 bytes at 44100 Hz last one second.
  const int frame = channels * bitsPerSample / 8;
  return frame > 0 && sampleRate > 0 ? static_cast<float>(data.size()) / static_cast<float>(frame * sampleRate) : 0;
}

std::optional<WavClip> ParseWav(std::string_view bytes, std::string* error) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return Fail(error, "not a RIFF/WAVE file");
  WavClip clip;
  bool haveFormat = false, haveData = false;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const char* chunk = bytes.data() + at;
    const uint32_t size = U32(chunk + 4);
    // Compared with the bytes left rather than by adding to `at`, so a huge size cannot overflow;
    // the loop condition keeps the subtraction from going below zero.
    if (size > bytes.size() - at - 8) return Fail(error, "a chunk runs past the end of the file");
    const char* body = chunk + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) return Fail(error, "the format chunk is too short");
      if (U16(body) != 1) return Fail(error, "only PCM samples are supported");
      clip.channels = U16(body + 2);
      clip.sampleRate = static_cast<int>(U32(body + 4));
      clip.bitsPerSample = U16(body + 14);
      if (clip.channels < 1 || clip.channels > 2) return Fail(error, "only mono and stereo are supported");
      if (clip.bitsPerSample != 8 && clip.bitsPerSample != 16) return Fail(error, "only 8 and 16 bit samples are supported");
      if (clip.sampleRate < 1000 || clip.sampleRate > 192000) return Fail(error, "the sample rate is out of range");
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      clip.data.assign(reinterpret_cast<const uint8_t*>(body), reinterpret_cast<const uint8_t*>(body) + size);
      haveData = true;
    }
    // An odd size skips one more byte: a 5-byte chunk advances by 14.
    at += 8 + size + (size & 1);  // chunks are padded to even sizes
  }
  if (!haveFormat || !haveData) return Fail(error, "the format or data chunk is missing");
  const size_t frame = static_cast<size_t>(clip.channels * clip.bitsPerSample / 8);
  // Drops a trailing partial frame: 10 bytes of 16-bit stereo become 8. The checks on the format
  // chunk keep `frame` above zero.
  clip.data.resize(clip.data.size() - clip.data.size() % frame);
  return clip;
}

}  // namespace rumble
