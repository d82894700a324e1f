/*
 * Plays clips and streams through one OpenAL device and context. One-shots share a fixed pool of
 * sources and a cache of buffers filled from WAV files on first use, while each stream owns its
 * source and buffers. The master volume sits on the listener, so it scales both. When the device
 * cannot be opened, MakeAudio falls back to the silent service.
 */
#include "platform/audio/openal_audio.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/audio/wav.h"
#include "platform/core/log.h"
#include "platform/resources/resources.h"

namespace rumble {

std::unique_ptr<OpenALAudio> OpenALAudio::Open(std::string soundsDir, Log* log, int sources, bool acceptNullDriver) {
  // OpenAL Soft reports every missing sound card on stderr unless told not to.
  setenv("ALSOFT_LOGLEVEL", "0", 0);
  // Checked before the device is opened, because the null driver would open like a real one and
  // hide the request for silence.
  if (const char* drivers = std::getenv("ALSOFT_DRIVERS"); drivers && std::strcmp(drivers, "null") == 0 && !acceptNullDriver)
    return nullptr;
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) {
    if (log) log->Info("No sound device; the game plays silently");
    return nullptr;
  }
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context || !alcMakeContextCurrent(context)) {
    // The context goes before its device, as a device cannot be closed while it still has
    // contexts.
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    if (log) log->Info("The sound device cannot be used; the game plays silently");
    return nullptr;
  }
  // The constructor is private, so make_unique cannot be used here.
  std::unique_ptr<OpenALAudio> audio(new OpenALAudio());
  audio->soundsDir_ = std::move(soundsDir);
  audio->log_ = log;
  audio->device_ = device;
  audio->context_ = context;
  // At least one source, even when zero or a negative number is asked for.
  audio->sources_.resize(static_cast<size_t>(std::max(1, sources)));
  alGenSources(static_cast<ALsizei>(audio->sources_.size()), audio->sources_.data());
  if (alGetError() != AL_NO_ERROR) {
    // The object is still returned; an empty pool makes PlayOneShot return early, and streams can
    // still try for a source of their own.
    audio->sources_.clear();
    if (log) log->Error("No sound sources could be made; the game plays silently");
  }
  alListenerf(AL_GAIN, audio->masterVolume_);
  return audio;
}

// The order matters: OpenAL will not delete a buffer that a source still uses, so sources go
// first, then buffers, then the context, and the device last.
OpenALAudio::~OpenALAudio() {
  if (!sources_.empty()) {
    alSourceStopv(static_cast<ALsizei>(sources_.size()), sources_.data());
    alDeleteSources(static_cast<ALsizei>(sources_.size()), sources_.data());
  }
  for (auto& [name, b] : buffers_) if (b) alDeleteBuffers(1, &b);
  alcMakeContextCurrent(nullptr);
  if (context_) alcDestroyContext(static_cast<ALCcontext*>(context_));
  if (device_) alcCloseDevice(static_cast<ALCdevice*>(device_));
}

// Looks the clip up in the cache, else loads it. A failure is cached as 0, so a missing file is
// read and logged once rather than on every play.
unsigned OpenALAudio::Buffer(const AudioClip& clip) {
  if (auto it = buffers_.find(clip); it != buffers_.end()) return it->second;
  unsigned buffer = 0;
  // The reason that holds if the path check below fails; later steps replace it with their own.
  std::string why = "the name is not a plain sound name";
  if (Resources::IsSafePath(clip)) {
    std::ifstream in(soundsDir_ + "/" + clip + ".wav", std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    if (!in) why = "the file is missing";
    else if (auto wav = ParseWav(bytes.str(), &why)) {
      // ParseWav lets through only 1 or 2 channels and 8 or 16 bits, so these four formats cover
      // every case.
      const ALenum format = wav->channels == 1 ? (wav->bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                               : (wav->bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
      alGenBuffers(1, &buffer);
      // OpenAL copies the samples, so the parsed file can go when this block ends.
      alBufferData(buffer, format, wav->data.data(), static_cast<ALsizei>(wav->data.size()), wav->sampleRate);
      if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        buffer = 0;
        why = "OpenAL refused the samples";
      }
    }
  }
  if (!buffer && log_) log_->Error("Cannot play the sound {}: {}", clip, why);
  buffers_[clip] = buffer;
  return buffer;
}

void OpenALAudio::PlayOneShot(const AudioClip& clip, float pitch, float volume) {
  if (clip.empty() || sources_.empty()) return;
  const unsigned buffer = Buffer(clip);
  if (!buffer) return;
  // The next idle source, else the one that started longest ago.
  size_t pick = next_;
  // The search starts at next_ and wraps round. With 4 sources, next_ at 2, source 2 busy and 3
  // idle, it picks 3 and next_ becomes 0. If all are busy, pick stays at next_ and that sound is
  // cut off.
  for (size_t i = 0; i < sources_.size(); ++i) {
    const size_t k = (next_ + i) % sources_.size();
    ALint state = 0;
    alGetSourcei(sources_[k], AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) { pick = k; break; }
  }
  next_ = (pick + 1) % sources_.size();
  const ALuint s = sources_[pick];
  // A source must not be playing or paused when its buffer is changed.
  alSourceStop(s);
  alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
  // Keeps the pitch above zero, which OpenAL requires, and within two octaves either way.
  alSourcef(s, AL_PITCH, std::clamp(pitch, 0.25f, 4.0f));
  alSourcef(s, AL_GAIN, std::clamp(volume, 0.0f, 1.0f));
  alSourcePlay(s);
}

void OpenALAudio::SetMasterVolume(float volume) {
  // The base class clamps to 0..1 first; the listener then gets the clamped value, not the
  // argument.
  AudioService::SetMasterVolume(volume);
  alListenerf(AL_GAIN, masterVolume_);
}

float OpenALAudio::listenerGain() const {
  // Stays -1, which no real gain can be, if the query fails.
  ALfloat gain = -1;
  alGetListenerf(AL_GAIN, &gain);
  return gain;
}

// Counts only the one-shot pool; streams have sources of their own and are not included.
int OpenALAudio::playing() const {
  int n = 0;
  for (ALuint s : sources_) {
    ALint state = 0;
    alGetSourcei(s, AL_SOURCE_STATE, &state);
    n += state == AL_PLAYING;
  }
  return n;
}

namespace {

// A source of its own fed with a queue of buffers; played buffers are taken back and reused.
class OpenALStream : public AudioStream {
 public:
  OpenALStream(int sampleRate, int channels) : rate_(sampleRate), format_(channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16) {
    alGenSources(1, &source_);
    // Source 0 marks a stream that cannot play; Queue then only counts samples.
    if (alGetError() != AL_NO_ERROR) source_ = 0;
  }
  ~OpenALStream() override {
    if (source_ == 0) return;
    alSourceStop(source_);
    // Detaching releases the whole queue, so the buffers can be deleted below. free_ needs no
    // deletion of its own, since all_ lists its buffers too.
    alSourcei(source_, AL_BUFFER, 0);
    alDeleteSources(1, &source_);
    if (!all_.empty()) alDeleteBuffers(static_cast<ALsizei>(all_.size()), all_.data());
  }

  void Queue(const int16_t* samples, size_t count) override {
    // Counted before any early return, so queuedSamples() also advances when nothing can be heard.
    AudioStream::Queue(samples, count);
    if (source_ == 0 || count == 0) return;
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    // Played buffers must leave the queue: restarting a stopped source begins at the head of its
    // queue and would repeat them.
    while (processed-- > 0) {
      ALuint b = 0;
      alSourceUnqueueBuffers(source_, 1, &b);
      free_.push_back(b);
    }
    ALuint buffer = 0;
    if (!free_.empty()) {
      buffer = free_.back();
      free_.pop_back();
    } else {
      alGenBuffers(1, &buffer);
      if (alGetError() != AL_NO_ERROR) return;
      all_.push_back(buffer);
    }
    // The size is in bytes: 1024 stereo frames are 2048 samples, or 4096 bytes.
    alBufferData(buffer, format_, samples, static_cast<ALsizei>(count * sizeof(int16_t)), rate_);
    alSourceQueueBuffers(source_, 1, &buffer);
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    // A stream that ran dry stopped itself: start it again with what is queued now.
    if (state != AL_PLAYING) alSourcePlay(source_);
  }

 private:
  ALuint source_ = 0;
  int rate_;
  ALenum format_;
  std::vector<ALuint> free_;  // played and taken back
  std::vector<ALuint> all_;   // every buffer made, deleted with the stream
};

}  // namespace

std::unique_ptr<AudioStream> OpenALAudio::OpenStream(int sampleRate, int channels) {
  // Unusable values get the base class's soundless stream, so the caller still receives an object
  // to queue into.
  if (sampleRate <= 0 || (channels != 1 && channels != 2)) return AudioService::OpenStream(sampleRate, channels);
  return std::make_unique<OpenALStream>(sampleRate, channels);
}

std::unique_ptr<AudioService> MakeAudio(const std::string& assetsDir, Log* log) {
  if (auto audio = OpenALAudio::Open(assetsDir + "/Sounds", log)) return audio;
  return std::make_unique<SilentAudio>();
}

}  // namespace rumble
