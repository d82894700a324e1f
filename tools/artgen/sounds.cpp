// The game's sound effects, synthesised: short, soft-edged and a little toy-like, normalised a few
// decibels under full scale so overlapping one-shots stay clean.

#include <cmath>
#include <string>

#include "output.h"
#include "sheets.h"
#include "sound.h"

namespace rumble::artgen {

namespace {

// Finish scales the loudest sample to this, about 2 dB under full scale. The volumes below
// therefore only set the balance between the layers of one sound.
constexpr float kPeak = 0.8f;

// Twelve semitones double the frequency: Note(3) is about 523 Hz and Note(15) about 1047 Hz.
float Note(int semitonesFromA4) { return 440.0f * std::pow(2.0f, static_cast<float>(semitonesFromA4) / 12.0f); }

// The braces here and below fill Voice and NoiseBurst by position, so reordering those fields
// would change the sounds without a compile error. `pitch` must be above zero because it feeds
// Glide; 1.2 moves the sine's fall from 220-70 Hz to 264-84 Hz.
Wave Hit(float pitch, uint32_t seed) {
  Wave w = Silence(0.18f);
  AddVoice(w, {Osc::Sine, Glide(220 * pitch, 70 * pitch, 0.12f), 0, 0.16f, 0.9f, 0.002f, 2.0f});
  AddVoice(w, {Osc::Square, Glide(520 * pitch, 180 * pitch, 0.06f), 0, 0.07f, 0.25f, 0.001f, 2.5f});
  AddNoise(w, {0, 0.09f, 0.7f, 0.001f, 3.0f, Glide(3000 * pitch, 800, 0.08f), 0.5f, true, seed});
  Finish(w, kPeak);
  return w;
}

// The sine runs exactly an octave under the triangle, 260 to 55 Hz against 520 to 110, and only
// the triangle wobbles.
Wave Death(float pitch, uint32_t seed) {
  Wave w = Silence(0.55f);
  AddVoice(w, {Osc::Triangle, Glide(520 * pitch, 110 * pitch, 0.45f), 0, 0.5f, 0.6f, 0.01f, 1.2f, 7, 0.04f});
  AddVoice(w, {Osc::Sine, Glide(260 * pitch, 55 * pitch, 0.45f), 0, 0.5f, 0.5f, 0.01f, 1.2f});
  AddNoise(w, {0.02f, 0.4f, 0.45f, 0.03f, 2.0f, Glide(2500, 300, 0.4f), 0.3f, true, seed});
  Finish(w, kPeak);
  return w;
}

Wave CastFire() {
  Wave w = Silence(0.38f);
  AddNoise(w, {0, 0.36f, 0.9f, 0.04f, 1.6f, Glide(600, 2600, 0.3f), 0.55f, true, 3});
  // Crackle 0.5 throws in a grain about every 2 ms over the smooth roar of the first layer.
  AddNoise(w, {0, 0.3f, 0.35f, 0.01f, 1.5f, Constant(4000), 0.2f, true, 4, 0.5f});
  AddVoice(w, {Osc::Sine, Glide(140, 90, 0.3f), 0, 0.3f, 0.35f, 0.02f, 1.5f});
  Finish(w, kPeak);
  return w;
}

Wave CastIce() {
  Wave w = Silence(0.4f);
  const int notes[] = {15, 22, 27, 31};
  for (int i = 0; i < 4; ++i) {
    // Starts are 35 ms apart, so the last note would end at 0.405 s. The 0.4 s buffer cuts it when
    // it has almost died away.
    AddVoice(w, {Osc::Sine, Constant(Note(notes[i])), 0.035f * static_cast<float>(i), 0.3f, 0.35f, 0.002f, 2.5f});
    // A ratio of 2.76 is no whole multiple, which gives a bell-like ring. The highest partial,
    // Note(31) * 2.76, is near 7280 Hz and still below half the sample rate.
    AddVoice(w, {Osc::Sine, Constant(Note(notes[i]) * 2.76f), 0.035f * static_cast<float>(i), 0.12f, 0.1f, 0.001f, 3});
  }
  AddNoise(w, {0, 0.15f, 0.3f, 0.005f, 2, Glide(6000, 9000, 0.15f), 0.8f, true, 5});
  Finish(w, kPeak);
  return w;
}

Wave CastSpark() {
  Wave w = Silence(0.28f);
  const float steps[] = {900, 1400, 700, 1800, 1100, 1600};
  for (int i = 0; i < 6; ++i) {
    // Each 50 ms tone starts 40 ms after the one before, so neighbours overlap by 10 ms and leave
    // no gap.
    AddVoice(w, {Osc::Square, Constant(steps[i]), 0.04f * static_cast<float>(i), 0.05f, 0.3f, 0.001f, 1.2f});
  }
  AddNoise(w, {0, 0.26f, 0.5f, 0.002f, 1.5f, Constant(5000), 0.3f, true, 6, 0.8f});
  Finish(w, kPeak);
  return w;
}

Wave CastArcane() {
  Wave w = Silence(0.42f);
  AddVoice(w, {Osc::Sine, Glide(300, 900, 0.35f), 0, 0.4f, 0.5f, 0.03f, 1.3f, 9, 0.03f});
  // Tuned 1% above the first voice all the way, so the two beat slowly against each other: about 3
  // Hz apart at the start and 9 Hz at the end, before vibrato.
  AddVoice(w, {Osc::Triangle, Glide(303, 909, 0.35f), 0, 0.4f, 0.35f, 0.03f, 1.3f, 6, 0.02f});
  AddVoice(w, {Osc::Sine, Glide(600, 1800, 0.35f), 0.05f, 0.3f, 0.12f, 0.03f, 1.6f});
  Finish(w, kPeak);
  return w;
}

Wave CastHeal() {
  Wave w = Silence(0.55f);
  const int notes[] = {3, 7, 10, 15};  // C, E, G, C
  for (int i = 0; i < 4; ++i) {
    float t = 0.07f * static_cast<float>(i);
    // The length shrinks as the start moves on, so all four notes end together with the 0.55 s
    // wave; the last one lasts 0.34 s.
    AddVoice(w, {Osc::Sine, Constant(Note(notes[i])), t, 0.55f - t, 0.4f, 0.004f, 2.2f});
    AddVoice(w, {Osc::Triangle, Constant(Note(notes[i]) * 2), t, 0.25f, 0.08f, 0.004f, 2.5f});
  }
  Finish(w, kPeak);
  return w;
}

Wave CastBlink() {
  Wave w = Silence(0.22f);
  AddVoice(w, {Osc::Sine, Glide(400, 2000, 0.12f), 0, 0.2f, 0.6f, 0.003f, 1.8f});
  AddVoice(w, {Osc::Triangle, Glide(800, 3000, 0.1f), 0.03f, 0.15f, 0.2f, 0.003f, 2});
  AddNoise(w, {0, 0.12f, 0.25f, 0.01f, 2, Glide(2000, 8000, 0.12f), 0.6f, true, 7});
  Finish(w, kPeak);
  return w;
}

Wave CastNova() {
  Wave w = Silence(0.5f);
  AddVoice(w, {Osc::Sine, Glide(160, 40, 0.4f), 0, 0.48f, 1.0f, 0.003f, 1.5f});
  // With bandPass false this is a low-pass, which keeps the deep end of the noise under the
  // falling sine.
  AddNoise(w, {0, 0.45f, 0.8f, 0.002f, 2.2f, Glide(1800, 200, 0.4f), 0.2f, false, 8});
  AddNoise(w, {0, 0.2f, 0.3f, 0.001f, 2, Constant(5000), 0.3f, true, 9, 0.6f});
  Finish(w, kPeak);
  return w;
}

Wave CastGeneric() {
  Wave w = Silence(0.26f);
  AddNoise(w, {0, 0.24f, 0.9f, 0.05f, 1.8f, Glide(500, 3000, 0.2f), 0.6f, true, 10});
  AddVoice(w, {Osc::Sine, Glide(500, 800, 0.2f), 0, 0.22f, 0.2f, 0.03f, 2});
  Finish(w, kPeak);
  return w;
}

Wave CastRock() {
  Wave w = Silence(0.32f);
  AddVoice(w, {Osc::Sine, Glide(120, 60, 0.2f), 0, 0.25f, 0.9f, 0.002f, 2});
  AddNoise(w, {0, 0.2f, 0.7f, 0.002f, 2.5f, Constant(700), 0.4f, false, 11, 0.4f});
  // Starts 50 ms after the main thud, like loose bits following it.
  AddNoise(w, {0.05f, 0.25f, 0.3f, 0.002f, 2, Constant(1800), 0.5f, true, 12, 0.3f});
  Finish(w, kPeak);
  return w;
}

Wave CastWind() {
  Wave w = Silence(0.45f);
  // The centre swings between 0 and 1800 Hz, and AddNoise lifts the bottom to 20. At 14 radians
  // per second it makes nearly one full swing in 0.44 s, with the top at about 0.11 s.
  AddNoise(w, {0, 0.44f, 1.0f, 0.12f, 1.2f, [](float t) { return 900 + 900 * std::sin(t * 14); }, 0.85f, true, 13});
  Finish(w, kPeak);
  return w;
}

Wave CastGhost() {
  Wave w = Silence(0.5f);
  AddVoice(w, {Osc::Sine, Glide(700, 380, 0.45f), 0, 0.48f, 0.5f, 0.06f, 1.0f, 6, 0.05f});
  // Starts a fifth above the first voice. The different vibrato rates, 5 and 6 Hz, keep the two
  // from wobbling in step.
  AddVoice(w, {Osc::Sine, Glide(1050, 560, 0.45f), 0, 0.48f, 0.2f, 0.06f, 1.0f, 5, 0.05f});
  AddNoise(w, {0, 0.45f, 0.2f, 0.1f, 1.2f, Constant(3000), 0.7f, true, 14});
  Finish(w, kPeak);
  return w;
}

Wave CastNature() {
  Wave w = Silence(0.3f);
  AddVoice(w, {Osc::Sine, Glide(300, 700, 0.06f), 0, 0.1f, 0.6f, 0.002f, 1.5f});
  // The second chirp begins at 0.1 s, just as the first one ends.
  AddVoice(w, {Osc::Sine, Glide(450, 1000, 0.06f), 0.1f, 0.14f, 0.5f, 0.002f, 1.5f});
  AddNoise(w, {0, 0.25f, 0.25f, 0.02f, 2, Constant(2500), 0.6f, true, 15, 0.3f});
  Finish(w, kPeak);
  return w;
}

Wave CastBlood() {
  Wave w = Silence(0.35f);
  AddVoice(w, {Osc::Saw, Glide(200, 120, 0.3f), 0, 0.32f, 0.5f, 0.01f, 1.5f, 8, 0.06f});
  AddVoice(w, {Osc::Sine, Glide(400, 240, 0.3f), 0, 0.3f, 0.3f, 0.01f, 1.5f});
  AddNoise(w, {0, 0.2f, 0.3f, 0.005f, 2, Glide(1200, 400, 0.2f), 0.7f, true, 16});
  Finish(w, kPeak);
  return w;
}

Wave CastThunder() {
  Wave w = Silence(0.55f);
  AddNoise(w, {0, 0.08f, 0.8f, 0.001f, 1.5f, Constant(5000), 0.2f, true, 17, 0.9f});
  // The rumble starts 30 ms in, while the 80 ms crack still sounds, so the two run together.
  AddNoise(w, {0.03f, 0.5f, 1.0f, 0.01f, 1.6f, Glide(900, 150, 0.4f), 0.2f, false, 18, 0.3f});
  AddVoice(w, {Osc::Sine, Glide(90, 45, 0.4f), 0.03f, 0.5f, 0.6f, 0.01f, 1.5f});
  Finish(w, kPeak);
  return w;
}

Wave ButtonHover() {
  Wave w = Silence(0.06f);
  AddVoice(w, {Osc::Sine, Constant(1320), 0, 0.05f, 0.5f, 0.002f, 2.5f});
  AddVoice(w, {Osc::Sine, Constant(2640), 0, 0.03f, 0.12f, 0.001f, 3});
  // Lower than kPeak, so moving over buttons stays quieter than the game's other sounds.
  Finish(w, 0.5f);
  return w;
}

Wave ButtonClick() {
  Wave w = Silence(0.09f);
  AddVoice(w, {Osc::Sine, Glide(900, 450, 0.05f), 0, 0.08f, 0.7f, 0.001f, 2.5f});
  // Finish fades in over 3 ms, so that ramp shapes this onset more than the 0.5 ms attack does.
  AddNoise(w, {0, 0.015f, 0.5f, 0.0005f, 2, Constant(4000), 0.3f, true, 19});
  Finish(w, 0.6f);
  return w;
}

Wave Pickup() {
  Wave w = Silence(0.3f);
  AddVoice(w, {Osc::Square, Constant(Note(14)), 0, 0.09f, 0.35f, 0.002f, 1.2f});
  // Seven semitones above the first note, starting 10 ms before that one ends.
  AddVoice(w, {Osc::Square, Constant(Note(21)), 0.08f, 0.2f, 0.35f, 0.002f, 1.8f});
  AddVoice(w, {Osc::Sine, Constant(Note(33)), 0.08f, 0.2f, 0.15f, 0.002f, 2});
  Finish(w, kPeak);
  return w;
}

Wave Jump() {
  Wave w = Silence(0.16f);
  AddVoice(w, {Osc::Square, Glide(260, 620, 0.12f), 0, 0.15f, 0.4f, 0.003f, 1.6f});
  AddVoice(w, {Osc::Sine, Glide(130, 310, 0.12f), 0, 0.15f, 0.4f, 0.003f, 1.6f});
  Finish(w, 0.7f);
  return w;
}

Wave Countdown() {
  Wave w = Silence(0.22f);
  AddVoice(w, {Osc::Sine, Constant(880), 0, 0.2f, 0.6f, 0.004f, 1.4f});
  AddVoice(w, {Osc::Triangle, Constant(1760), 0, 0.12f, 0.12f, 0.004f, 2});
  Finish(w, kPeak);
  return w;
}

Wave Win() {
  Wave w = Silence(0.6f);
  const int notes[] = {3, 7, 10, 15};  // C E G C, the last one held
  for (int i = 0; i < 4; ++i) {
    float t = 0.09f * static_cast<float>(i);
    // The first three notes last 0.14 s at 0.09 s steps and so overlap; the last one fills the
    // rest, 0.6 - 0.27 = 0.33 s.
    float len = i == 3 ? 0.6f - t : 0.14f;
    // A depth of 0 makes AddVoice skip vibrato, so only the held note wavers.
    AddVoice(w, {Osc::Square, Constant(Note(notes[i])), t, len, 0.3f, 0.003f, i == 3 ? 1.0f : 1.5f, 5.5f,
                 i == 3 ? 0.008f : 0.0f});
    AddVoice(w, {Osc::Triangle, Constant(Note(notes[i] - 12)), t, len, 0.3f, 0.003f, 1.2f});
  }
  Finish(w, kPeak);
  return w;
}

}  // namespace

// Repeated sounds get their variants from pitch and seed alone. No two noise bursts here share a
// seed, so a new one should take an unused number to keep its hiss distinct.
void MakeSounds(Output& out) {
  out.Sound("hit_0", Hit(1.0f, 101));
  out.Sound("hit_1", Hit(1.2f, 102));
  out.Sound("hit_2", Hit(0.85f, 103));
  out.Sound("death_0", Death(1.0f, 104));
  out.Sound("death_1", Death(0.8f, 105));
  out.Sound("cast_fire", CastFire());
  out.Sound("cast_ice", CastIce());
  out.Sound("cast_spark", CastSpark());
  out.Sound("cast_arcane", CastArcane());
  out.Sound("cast_heal", CastHeal());
  out.Sound("cast_blink", CastBlink());
  out.Sound("cast_nova", CastNova());
  out.Sound("cast_generic", CastGeneric());
  out.Sound("cast_rock", CastRock());
  out.Sound("cast_wind", CastWind());
  out.Sound("cast_ghost", CastGhost());
  out.Sound("cast_nature", CastNature());
  out.Sound("cast_blood", CastBlood());
  out.Sound("cast_thunder", CastThunder());
  out.Sound("button_hover", ButtonHover());
  out.Sound("button_click", ButtonClick());
  out.Sound("pickup", Pickup());
  out.Sound("jump", Jump());
  out.Sound("countdown", Countdown());
  out.Sound("win", Win());
}

}  // namespace rumble::artgen
