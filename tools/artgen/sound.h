#pragma once
// Sound synthesis for the generator: oscillators, noise, envelopes and filters writing into a
// float buffer that is normalised and stored as 16-bit mono PCM.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rumble::artgen {

inline constexpr int kSampleRate = 22050;

struct Wave {
  int sampleRate = kSampleRate;
  std::vector<float> samples;  // -1..1
};

enum class Osc { Sine, Triangle, Square, Saw };

// Makes a silent wave of `seconds`.
Wave Silence(float seconds);
// Frequency (Hz) as a function of the time (s) since the voice began.
using Curve = std::function<float(float)>;
Curve Constant(float value);
// Exponential glide from `from` to `to` over `seconds`, then holds.
Curve Glide(float from, float to, float seconds);

struct Voice {
  Osc osc = Osc::Sine;
  Curve frequency = Constant(440);
  float start = 0;     // seconds into the wave
  float length = 0.2f;  // seconds
  float volume = 0.5f;
  float attack = 0.005f;  // seconds
  float decayPower = 1.5f;  // how fast it fades: the envelope is (1 - t/length)^decayPower
  float vibratoHz = 0, vibratoDepth = 0;  // depth as a fraction of the frequency
};
// Adds one oscillator note.
void AddVoice(Wave& wave, const Voice& voice);

struct NoiseBurst {
  float start = 0, length = 0.1f, volume = 0.5f;
  float attack = 0.002f, decayPower = 2.0f;
  // A band-pass whose centre glides; lowCut 0 makes it a plain low-pass at `centre`.
  Curve centre = Constant(2000);
  float resonance = 0.7f;  // 0 (wide) .. 0.95 (narrow)
  bool bandPass = true;
  uint32_t seed = 1;
  float crackle = 0;  // 0..1: chance per millisecond of a loud grain
};
void AddNoise(Wave& wave, const NoiseBurst& noise);

// Scales the wave so its loudest sample reaches `peak` (below 1, so nothing clips) and fades the
// first and last few milliseconds so there are no clicks.
void Finish(Wave& wave, float peak);

// Writes a RIFF/WAVE file, 16-bit PCM, one channel. False when the file cannot be written.
bool WriteWav(const std::string& path, const Wave& wave);

}  // namespace rumble::artgen
