/*
 * Plays one-shot sound effects on the manager's own source or on one the caller passes, whose
 * pitch is then overwritten.
 */
#include "fx/audio_manager.h"

#include "platform/core/engine.h"

namespace rumble {

void AudioManager::Awake() { ClaimSlot(); }

void AudioManager::Play(const AudioClip& sfx) {
  // With no default source to get, the sound is silently dropped.
  if (AudioSource* src = defaultAudioSource.get()) src->PlayOneShot(sfx);
}

void AudioManager::Play(AudioSource& audioSource, const AudioClip& sfx, bool randomPitch) {
  // The 1 undoes a random pitch left on this source by an earlier call.
  audioSource.pitch = randomPitch ? engine().random().Range(minRandomPitch_, maxRandomPitch_) : 1.0f;
  audioSource.PlayOneShot(sfx);
}

void AudioManager::Play(AudioSource& audioSource, const std::vector<AudioClip>& sfxArray, bool randomPitch) {
  if (sfxArray.empty()) return;  // nothing to choose from; the scene lists the clips
  // Pitch is drawn before the clip, both from the engine's one random source.
  audioSource.pitch = randomPitch ? engine().random().Range(minRandomPitch_, maxRandomPitch_) : 1.0f;
  audioSource.PlayOneShot(sfxArray[static_cast<size_t>(engine().random().Index(static_cast<int>(sfxArray.size())))]);
}

}  // namespace rumble
