#pragma once
// Sound: a service that plays clips once (overlapping) at a pitch, with a
// master volume, and the AudioSource component that game objects play through.
// The silent service is the default; the OpenAL one replaces it where sound is wanted.
#include <deque>
#include <string>

#include "platform/core/component.h"

namespace rumble {

using AudioClip = std::string;  // a sound's name under assets/Sounds, without extension

class AudioService {
 public:
  virtual ~AudioService() = default;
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
