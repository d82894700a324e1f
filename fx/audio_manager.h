#pragma once
// The single sound-effect player: button sounds on its own source, character
// sounds on a source the caller gives, with an optional random pitch.
#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/singleton.h"

namespace rumble {

class AudioManager : public Component, public Singleton<AudioManager> {
 public:
  Ref<AudioSource> defaultAudioSource;
  AudioClip buttonHover;
  AudioClip buttonClick;
  std::vector<AudioClip> playerHit;
  std::vector<AudioClip> playerDeath;

  // Once on defaultAudioSource, its pitch left alone.
  void Play(const AudioClip& sfx);
  // Sets the source's pitch (random in [0.9, 1.2] or exactly 1), then plays once on it.
  void Play(AudioSource& audioSource, const AudioClip& sfx, bool randomPitch);
  // As above with one clip of the list drawn uniformly; an empty list plays nothing.
  void Play(AudioSource& audioSource, const std::vector<AudioClip>& sfxArray, bool randomPitch);

  void Awake() override;

 private:
  float minRandomPitch_ = 0.9f;
  float maxRandomPitch_ = 1.2f;
};

}  // namespace rumble
