#pragma once
// Sound through OpenAL Soft: clips (assets/Sounds/<name>.wav) loaded on first
// use and kept, a fixed pool of sources so one-shots overlap without a new
// source per sound, pitch and volume per play, and the master volume as the
// listener's gain.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/audio/audio.h"

namespace rumble {

class Log;

class OpenALAudio : public AudioService {
 public:
  // Opens the default device; null when there is none, or when ALSOFT_DRIVERS=null
  // asks for silence and `acceptNullDriver` is false, so the caller keeps the
  // silent service. Tests accept the null driver to run the real code silently.
  static std::unique_ptr<OpenALAudio> Open(std::string soundsDir, Log* log, int sources = 16,
                                           bool acceptNullDriver = false);
  ~OpenALAudio() override;

  void PlayOneShot(const AudioClip& clip, float pitch, float volume) override;
  void SetMasterVolume(float volume) override;
  std::unique_ptr<AudioStream> OpenStream(int sampleRate, int channels) override;

  // Sources playing right now (for tests and the debug overlay).
  int playing() const;
  // The gain OpenAL applies to everything heard: the master volume as the device has it.
  float listenerGain() const;
  size_t cachedClips() const { return buffers_.size(); }

 private:
  OpenALAudio() = default;
  unsigned Buffer(const AudioClip& clip);  // 0 when the clip cannot be loaded

  std::string soundsDir_;
  Log* log_ = nullptr;
  void* device_ = nullptr;
  void* context_ = nullptr;
  std::vector<unsigned> sources_;
  size_t next_ = 0;
  std::unordered_map<std::string, unsigned> buffers_;  // 0: failed once, not retried
};

// The audio the client should use: OpenAL when a device opens, else silence.
std::unique_ptr<AudioService> MakeAudio(const std::string& assetsDir, Log* log);

}  // namespace rumble
