/*
 * Builds each sound as a float buffer and stores it as a WAV file. Silence fixes the length, then
 * AddVoice and AddNoise mix oscillators and filtered noise into the same samples by addition,
 * reading their Curve once for every sample. The sum may pass 1 on the way, so Finish has to run
 * once, after the last layer, to scale and fade it. WriteWav then turns the result into 16-bit
 * integers. Noise comes from a seeded Rng, so equal settings give equal samples.
 */
#include "sound.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "random.h"

namespace rumble::artgen {

namespace {

constexpr float kTau = 6.2831853f;

// Expects a phase in [0, 1), counted in whole cycles; AddVoice wraps it. The triangle starts at
// its peak: phase 0 gives 1, phase 0.5 gives -1.
float Shape(Osc osc, float phase) {
  switch (osc) {
    case Osc::Sine: return std::sin(phase * kTau);
    case Osc::Triangle: return 4.0f * std::abs(phase - 0.5f) - 1.0f;
    // Square and saw are softened a little so they buzz without harshness.
    case Osc::Square: return std::tanh(4.0f * std::sin(phase * kTau)) * 0.8f;
    case Osc::Saw: return (2.0f * phase - 1.0f) * 0.7f;
  }
  return 0.0f;
}

// The range check also keeps the base of pow above zero. Attack and decay multiply, so the top
// stays a little under 1: with attack 0.002, length 0.16 and power 2 it is about 0.975.
float Envelope(float t, float length, float attack, float decayPower) {
  if (t < 0 || t >= length) return 0.0f;
  float a = attack > 0 ? std::min(1.0f, t / attack) : 1.0f;
  return a * std::pow(1.0f - t / length, decayPower);
}

// WAV fields are little-endian, so the low byte goes first whatever the host's byte order: 0x1234
// becomes 34 12.
void Put16(std::ofstream& f, uint16_t v) {
  char b[2] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
  f.write(b, 2);
}

void Put32(std::ofstream& f, uint32_t v) {
  Put16(f, static_cast<uint16_t>(v & 0xffff));
  Put16(f, static_cast<uint16_t>(v >> 16));
}

}  // namespace

Wave Silence(float seconds) {
  Wave w;
  // The count is truncated: 0.55 s gives 12127 samples. Later layers never lengthen the buffer, so
  // whatever runs past its end is cut.
  w.samples.assign(static_cast<size_t>(seconds * static_cast<float>(w.sampleRate)), 0.0f);
  return w;
}

Curve Constant(float value) {
  return [value](float) { return value; };
}

// Equal times give equal pitch ratios: 220 to 70 passes about 124 at half time, not 145. Both ends
// must be above zero, and so must `seconds`.
Curve Glide(float from, float to, float seconds) {
  return [=](float t) {
    float k = std::clamp(t / seconds, 0.0f, 1.0f);
    return from * std::pow(to / from, k);
  };
}

void AddVoice(Wave& wave, const Voice& v) {
  float dt = 1.0f / static_cast<float>(wave.sampleRate);
  float phase = 0;
  size_t first = static_cast<size_t>(v.start * static_cast<float>(wave.sampleRate));
  for (size_t i = first; i < wave.samples.size(); ++i) {
    float t = static_cast<float>(i - first) * dt;
    if (t >= v.length) break;
    float f = v.frequency(t);
    if (v.vibratoDepth > 0) f *= 1.0f + v.vibratoDepth * std::sin(kTau * v.vibratoHz * t);
    // Summing f * dt keeps the wave continuous while the pitch moves; f * t would jump whenever f
    // changes.
    phase += f * dt;
    phase -= std::floor(phase);
    wave.samples[i] += v.volume * Envelope(t, v.length, v.attack, v.decayPower) * Shape(v.osc, phase);
  }
}

void AddNoise(Wave& wave, const NoiseBurst& n) {
  Rng rng(n.seed);
  float dt = 1.0f / static_cast<float>(wave.sampleRate);
  // Trapezoidal state-variable filter: stable at every centre frequency, unlike the classic form.
  float ic1 = 0, ic2 = 0;
  // The clamp keeps the damping k at 0.1 or more, so the filter cannot ring without end.
  float k = 2.0f * (1.0f - std::clamp(n.resonance, 0.0f, 0.95f));
  float grain = 0;
  size_t first = static_cast<size_t>(n.start * static_cast<float>(wave.sampleRate));
  for (size_t i = first; i < wave.samples.size(); ++i) {
    float t = static_cast<float>(i - first) * dt;
    if (t >= n.length) break;
    float x = rng.Range(-1.0f, 1.0f);
    if (n.crackle > 0) {
      // Turns the chance per millisecond into one per sample: crackle 0.5 gives about 0.023 at
      // 22050 Hz. These extra draws shift the random sequence, so turning crackle on also changes
      // the hiss beneath it.
      if (rng.Range(0, 1) < n.crackle * 1000.0f * dt) grain = rng.Range(0.5f, 1.0f) * (rng.Below(2) ? 1.f : -1.f);
      x = x * 0.4f + grain * 2.0f;
      grain *= 0.9f;
    }
    // The upper limit, 9922.5 Hz at this rate, stays below half the sample rate, where the tan
    // below would run off to infinity.
    float fc = std::clamp(n.centre(t), 20.0f, static_cast<float>(wave.sampleRate) * 0.45f);
    float g = std::tan(3.14159265f * fc / static_cast<float>(wave.sampleRate));
    float a1 = 1.0f / (1.0f + g * (g + k)), a2 = g * a1, a3 = g * a2;
    float v3 = x - ic2;
    float v1 = a1 * ic1 + a2 * v3;
    float v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2 * v1 - ic1;
    ic2 = 2 * v2 - ic2;
    float y = n.bandPass ? v1 : v2;
    wave.samples[i] += n.volume * Envelope(t, n.length, n.attack, n.decayPower) * y;
  }
}

void Finish(Wave& wave, float peak) {
  float loudest = 0;
  for (float& s : wave.samples) {
    assert(std::isfinite(s) && "a synthesised sound went out of range");
    loudest = std::max(loudest, std::abs(s));
  }
  // A silent wave keeps gain 1 instead of dividing by zero.
  float gain = loudest > 0 ? peak / loudest : 1.0f;
  size_t fade = static_cast<size_t>(0.003f * static_cast<float>(wave.sampleRate));
  size_t n = wave.samples.size();
  for (size_t i = 0; i < n; ++i) {
    float g = gain;
    if (i < fade) g *= static_cast<float>(i) / static_cast<float>(fade);
    // The fade is 66 samples at 22050 Hz and brings the first and last sample to exactly zero.
    // Since n - 1 - i cannot go below zero, the unsigned subtraction does not wrap.
    if (n - 1 - i < fade) g *= static_cast<float>(n - 1 - i) / static_cast<float>(fade);
    wave.samples[i] *= g;
  }
}

bool WriteWav(const std::string& path, const Wave& wave) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) {
    std::fprintf(stderr, "artgen: cannot write %s\n", path.c_str());
    return false;
  }
  uint32_t dataBytes = static_cast<uint32_t>(wave.samples.size() * 2);
  f.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data header make 36.
  Put32(f, 36 + dataBytes);
  f.write("WAVEfmt ", 8);
  Put32(f, 16);
  Put16(f, 1);  // PCM
  Put16(f, 1);  // mono
  Put32(f, static_cast<uint32_t>(wave.sampleRate));
  Put32(f, static_cast<uint32_t>(wave.sampleRate) * 2);
  Put16(f, 2);
  Put16(f, 16);
  f.write("data", 4);
  Put32(f, dataBytes);
  for (float s : wave.samples) {
    // Clamping first keeps the value inside int16_t; 0.8 becomes 26214.
    long v = std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f);
    Put16(f, static_cast<uint16_t>(static_cast<int16_t>(v)));
  }
  if (!f) std::fprintf(stderr, "artgen: cannot write %s\n", path.c_str());
  return static_cast<bool>(f);
}

}  // namespace rumble::artgen
