/*
 * Passes a clip to the engine's audio with the component's pitch and volume.
 */
#include "platform/audio/audio.h"
#include "platform/core/engine.h"

namespace rumble {

void AudioSource::PlayOneShot(const AudioClip& clip) {
  if (clip.empty()) return;
  engine().audio().PlayOneShot(clip, pitch, volume);
}

}  // namespace rumble
