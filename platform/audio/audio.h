#pragma once
// Sound: a service that plays clips once (overlapping) at a pitch, with a
// master volume, and the AudioSource component that game objects play through.
// The silent service is the default; the OpenAL one replaces it where sound is wanted.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/core/component.h"

namespace rumble {

using AudioClip = std::string;  // a sound's name under assets/Sounds, without extension

// Sound made while it plays (a video's track): samples play in the order they are queued.
class AudioStream {
 public:
  virtual ~AudioStream() = default;  // stops the sound
  // Queues `count` interleaved 16-bit samples (count is a multiple of the channel count).
  virtual void Queue(const int16_t* /*samples*/, size_t count) { queued_ += count; }
  // Samples queued so far, all channels counted.
  uint64_t queuedSamples() const { return queued_; }

 protected:
  uint64_t queued_ = 0;
};

class AudioService {
 public:
  virtual ~AudioService() = default;
  // A stream of 16-bit sound at `sampleRate` with 1 or 2 channels; the default plays nothing.
  virtual std::unique_ptr<AudioStream> OpenStream(int /*sampleRate*/, int /*channels*/) {
    return std::make_unique<AudioStream>();
  }
  // Plays the clip once; earlier sounds keep playing.
  virtual void PlayOneShot(const AudioClip& clip, float pitch, float volume) = 0;
  virtual void SetMasterVolume(float volume) { masterVolume_ = volume < 0 ? 0 : (volume > 1 ? 1 : volume); }
  float masterVolume() const { return masterVolume_; }

 protected:
  float masterVolume_ = 1;
};

// Plays nothing; remembers the last plays so tests can see what would be heard.
class SilentAudio : public AudioService {
 public:
  struct Played { AudioClip clip; float pitch; float volume; };
  void PlayOneShot(const AudioClip& clip, float pitch, float volume) override {
    if (played_.size() >= 256) played_.pop_front();
    played_.push_back({clip, pitch, volume});
  }
  const std::deque<Played>& played() const { return played_; }

 private:
  std::deque<Played> played_;
};

class AudioSource : public Component {
 public:
  float pitch = 1;
  float volume = 1;
  // Plays the clip once at this source's pitch; no new source per sound.
  void PlayOneShot(const AudioClip& clip);
};

}  // namespace rumble
