// Sound files are read from the installation and may be damaged or replaced: the reader
// refuses what it cannot play and must never crash or read past the bytes it is given.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/audio/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const auto clip = rumble::ParseWav({reinterpret_cast<const char*>(data), size}, &error);
  if (clip) {
    if (clip->channels < 1 || clip->sampleRate <= 0 || (clip->bitsPerSample != 8 && clip->bitsPerSample != 16))
      std::abort();
    if (clip->data.size() > size) std::abort();
    (void)clip->seconds();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
