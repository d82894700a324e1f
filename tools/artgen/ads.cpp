// The house ads the game's own ad server shows: three banners of 320 x 50 pixels and a
// rewarded video of twelve seconds with music, all drawn and composed here, and the
// inventory that lists them (assets/Ads/).

#include <SDL.h>
#include <SDL_ttf.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "output.h"
#include "sheets.h"
#include "sound.h"
#include "webm_writer.h"

namespace rumble::artgen {

namespace {

// Draws the house banners, renders the rewarded video frame by frame, synthesises its music and
// lists the results in a JSON inventory. MakeAds drives it: each Banner is saved as a PNG, then a
// WebM writer takes one VideoFrame per time step, then the sound, and is finished last. A frame
// depends just on its time and on text canvases rendered beforehand, so no state passes from one
// frame to the next. Picture and music are matched only through shared timing: the video length
// and a fireball every two seconds. Write failures caught here are reported through Output::Fail.
constexpr float kPi = std::numbers::pi_v<float>;
constexpr int kVideoWidth = 320, kVideoHeight = 180, kFps = 24;
constexpr float kVideoSeconds = 12;
const char* const kFonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                              "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};

// Text rendered with the DejaVu font into a canvas of its own size.
Canvas Text(const std::string& text, int size, Rgba colour) {
  // A function-local static, so SDL_ttf is initialised once, on the first call, and later calls
  // reuse the result.
  static bool ready = TTF_Init() == 0;
  TTF_Font* font = nullptr;
  // The first font that opens wins, so the bold face is preferred and the regular one is the
  // fallback.
  for (const char* path : kFonts) {
    if (ready && (font = TTF_OpenFont(path, size))) break;
  }
  if (!font) {
    std::fprintf(stderr, "artgen: no DejaVu font for the ads' text\n");
    // A one-pixel canvas stands in for the text, so callers can measure and paste the result
    // without a check.
    return Canvas(1, 1);
  }
  SDL_Surface* s = TTF_RenderUTF8_Blended(font, text.c_str(), SDL_Color{255, 255, 255, 255});
  TTF_CloseFont(font);
  if (!s) return Canvas(1, 1);
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(s);
  Canvas out(rgba->w, rgba->h);
  for (int y = 0; y < rgba->h; ++y) {
    // Step by pitch, not by width * 4, because SDL may pad the rows.
    const auto* row = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch;
    // The glyphs were rendered in white, so only their alpha, byte 3 of RGBA32, matters: it is the
    // coverage that scales the requested colour's alpha. With colour.a 0.8 and coverage 128 the
    // pixel gets about 0.4.
    for (int x = 0; x < rgba->w; ++x) out.Set(x, y, WithAlpha(colour, colour.a * row[x * 4 + 3] / 255.0f));
  }
  SDL_FreeSurface(rgba);
  return out;
}

// Text with a dark outline, centred on (cx, cy).
void Caption(Canvas& c, const std::string& text, int size, float cx, float cy, Rgba colour, float opacity = 1) {
  // The text needs a canvas of its own, since OutlineSilhouette works around everything already
  // drawn; on the target it would outline the whole picture instead of the letters.
  Canvas t = Text(text, size, colour);
  t.OutlineSilhouette(Hex(0x1a1030, 0.9f), 1.6f);
  c.Paste(t, static_cast<int>(std::lround(cx - t.Width() * 0.5f)), static_cast<int>(std::lround(cy - t.Height() * 0.5f)),
          opacity);
}

// Only the star turns, by `turn` radians about the centre. Its tips reach 0.72 r, which keeps them
// inside the ring.
void Rune(Canvas& c, float cx, float cy, float r, float turn, Rgba colour) {
  c.Fill(Ring(cx, cy, r, r * 0.12f), colour);
  c.Fill(Rotate(Star(cx, cy, r * 0.72f, r * 0.3f, 5), cx, cy, turn), WithAlpha(colour, colour.a * 0.8f));
}

// `ground` is the y of the robe's hem. As y grows downwards, a positive bob lifts the whole
// figure. The parts are painted from the robe up, so the hat's brim covers the top of the head.
void Wizard(Canvas& c, float x, float ground, Rgba robe, bool facingRight, float bob) {
  const float y = ground - bob;
  c.FillOutlined(Polygon({{x - 11, y}, {x + 11, y}, {x + 4, y - 26}, {x - 4, y - 26}}), robe, Hex(0x1a1030), 1.5f);
  c.FillOutlined(Circle(x, y - 31, 7), Hex(0xf2c9a0), Hex(0x1a1030), 1.5f);
  c.FillOutlined(Polygon({{x - 10, y - 34}, {x + 10, y - 34}, {x + (facingRight ? 6 : -6), y - 54}}), Scale(robe, 0.8f),
                 Hex(0x1a1030), 1.5f);
  const float hand = facingRight ? 12 : -12;
  c.FillOutlined(Capsule(x, y - 18, x + hand, y - 24, 2.5f), Scale(robe, 1.1f), Hex(0x1a1030), 1.2f);
}

// `which` indexes the colour and text tables directly, so it must be 0, 1 or 2.
Canvas Banner(int which) {
  Canvas c(320, 50);
  const Rgba tops[] = {Hex(0x3b2a8a), Hex(0x0f5c6e), Hex(0x7a2440)};
  const Rgba bottoms[] = {Hex(0x1c1445), Hex(0x0a2a38), Hex(0x3a0e24)};
  c.Fill(RoundRect(0, 0, 320, 50, 0), Linear(tops[which], bottoms[which], {0, 0}, {0, 50}));
  for (int i = 0; i < 9; ++i) {
    const float x = 20.0f + 37.0f * static_cast<float>(i), y = 8.0f + static_cast<float>((i * 7) % 34);
    c.Fill(Circle(x, y, 1.2f), Hex(0xffffff, 0.35f));
  }
  // Subtracting the inner rectangle from the outer one leaves a gold frame two pixels wide.
  c.FillOutlined(Subtract(RoundRect(0.5f, 0.5f, 319.5f, 49.5f, 6), RoundRect(2.5f, 2.5f, 317.5f, 47.5f, 5)),
                 Hex(0xffd65a, 0.9f), Hex(0xffd65a, 0.0f), 0.1f);
  Rune(c, 28, 25, 17, 0.3f * static_cast<float>(which), Hex(0xffd65a, 0.95f));
  const char* lines[][2] = {{"RUNE RUMBLE", "Cast spells with your friends!"},
                            {"New maps to conquer", "Meadow, Spire and Sinkholes"},
                            {"Climb the leaderboard", "Win matches, earn points"}};
  Caption(c, lines[which][0], 17, 182, 16, Hex(0xffe9a8));
  Caption(c, lines[which][1], 12, 182, 35, Hex(0xffffff));
  return c;
}

// One frame of the rewarded video at `t` seconds: two wizards trading fireballs under a
// turning rune, with the words of the ad fading in and out.
std::vector<uint8_t> VideoFrame(float t, const Canvas& title, const Canvas& line1, const Canvas& line2,
                                const Canvas& line3) {
  // Layers are painted from back to front: sky, stars, hills, grass, rune, fireball, wizards,
  // words.
  Canvas c(kVideoWidth, kVideoHeight);
  const float W = kVideoWidth, H = kVideoHeight;
  c.Fill(RoundRect(0, 0, W, H, 0), Linear(Hex(0x2b1e6e), Hex(0xe07a5f), {0, 0}, {0, H}));
  for (int i = 0; i < 14; ++i) {
    // Stars drift right at 6 pixels a second and wrap at the edge: star 13 at t = 5 is at 299 + 30
    // = 329, so x = 9.
    const float x = std::fmod(23.0f * static_cast<float>(i) + t * 6, W), y = 10.0f + static_cast<float>((i * 13) % 60);
    c.Fill(Circle(x, y, 1), Hex(0xffffff, 0.3f + 0.3f * std::sin(t * 3 + static_cast<float>(i))));
  }
  const float hills = std::sin(t * 0.4f) * 6;
  c.Fill(Union(Circle(60 + hills, 210, 90), Circle(250 - hills, 220, 100)), Hex(0x3c2a5a));
  c.Fill(RoundRect(-5, 150, W + 5, H + 5, 0), Hex(0x2a6a4a));
  c.Fill(RoundRect(-5, 150, W + 5, 155, 0), Hex(0x58b26b));
  Rune(c, W * 0.5f, 70, 34, t * 0.8f, Hex(0xffd65a, 0.35f + 0.25f * std::sin(t * 2)));

  // A fireball every two seconds, from one side to the other and back.
  const float phase = std::fmod(t, 2.0f) / 2.0f;
  // Even two-second slots fly left to right, odd ones back. At t = 3 the slot is 1 and phase is
  // 0.5, so the ball is at x = 250 - 90 = 160 and at the top of its arc, y = 122 - 40 = 82.
  const bool fromLeft = static_cast<int>(t / 2) % 2 == 0;
  const float x0 = 70, x1 = 250;
  const float fx = fromLeft ? x0 + (x1 - x0) * phase : x1 - (x1 - x0) * phase;
  const float fy = 122 - std::sin(phase * kPi) * 40;
  // The trail is drawn from its far end, so brighter puffs cover fainter ones. For a ball from the
  // left, k = 5 lies about 7.9 pixels behind with radius 1.5 and opacity 0.1; k = 1 about 1.6
  // behind with 4.3 and 0.5.
  for (int k = 5; k >= 1; --k) {
    const float back = static_cast<float>(k) * 0.035f * (fromLeft ? -1.0f : 1.0f) * (x1 - x0);
    c.Fill(Circle(fx + back * 0.25f, fy + static_cast<float>(k), 5.0f - static_cast<float>(k) * 0.7f),
           Hex(0xff9a3c, 0.5f / static_cast<float>(k)));
  }
  c.Fill(Circle(fx, fy, 7), Hex(0xffdd66));
  c.Fill(Circle(fx, fy, 4), Hex(0xffffff));
  // The absolute sine makes the wizards hop up to two pixels and never sink below the ground line;
  // the offset of 1 keeps the two out of step.
  Wizard(c, 60, 151, Hex(0x4a6cf0), true, std::abs(std::sin(t * 5)) * 2);
  Wizard(c, 260, 151, Hex(0xe04a6a), false, std::abs(std::sin(t * 5 + 1)) * 2);

  // Opacity ramps over half a second at both ends of the interval and is clamped to 0 outside it.
  auto fade = [&](float from, float to) {
    return std::clamp(std::min(t - from, to - t) / 0.5f, 0.0f, 1.0f);
  };
  auto centred = [&](const Canvas& text, float cy, float opacity) {
    if (opacity > 0) c.Paste(text, static_cast<int>(W * 0.5f - text.Width() * 0.5f), static_cast<int>(cy - text.Height() * 0.5f), opacity);
  };
  // The intervals overlap by half a second, so the lines cross-fade: at t = 4.25 title and line1
  // are both at 0.5. The last interval ends after the video does, so line2 is still fully shown in
  // the final frame.
  centred(title, 34, fade(0, 4.5f));
  centred(line1, 34, fade(4, 8.5f));
  centred(line2, 34, fade(8, 12.5f));
  centred(line3, 168, 1);

  std::vector<uint8_t> rgba(static_cast<size_t>(kVideoWidth * kVideoHeight) * 4);
  for (int y = 0; y < kVideoHeight; ++y) {
    for (int x = 0; x < kVideoWidth; ++x) {
      const Rgba p = c.Get(x, y);
      uint8_t* o = &rgba[(static_cast<size_t>(y) * kVideoWidth + x) * 4];
      // Clamping before scaling keeps the rounded value within 0 to 255, so the cast to a byte
      // cannot wrap.
      o[0] = static_cast<uint8_t>(std::lround(std::clamp(p.r, 0.0f, 1.0f) * 255));
      o[1] = static_cast<uint8_t>(std::lround(std::clamp(p.g, 0.0f, 1.0f) * 255));
      o[2] = static_cast<uint8_t>(std::lround(std::clamp(p.b, 0.0f, 1.0f) * 255));
      o[3] = 255;
    }
  }
  return rgba;
}

// Twelve seconds of music: a bass line, an arpeggio over it and a whoosh for each fireball.
Wave VideoMusic() {
  Wave w = Silence(kVideoSeconds);
  // Six bars of four half-second beats fill exactly the twelve seconds; changing the beat, the
  // bars or kVideoSeconds alone breaks that fit.
  const float beat = 0.5f;
  const float roots[] = {110.0f, 87.31f, 130.81f, 98.0f};  // A2 F2 C3 G2
  for (int bar = 0; bar < 6; ++bar) {
    const float root = roots[bar % 4];
    for (int b = 0; b < 4; ++b) {
      const float at = static_cast<float>(bar * 4 + b) * beat;
      AddVoice(w, {Osc::Triangle, Constant(root), at, beat * 0.9f, 0.35f, 0.01f, 1.2f});
      const float steps[] = {2.0f, 2.5198f, 3.0f, 4.0f};  // octave, minor/major third, fifth
      // The square voice plays off the beat, the sine on it and two steps ahead in the pattern. On
      // the first beat of a 110 Hz bar they sound 440 Hz and 660 Hz.
      AddVoice(w, {Osc::Square, Constant(root * steps[b] * 2), at + beat * 0.5f, beat * 0.45f, 0.08f, 0.005f, 2.0f});
      AddVoice(w, {Osc::Sine, Constant(root * steps[(b + 2) % 4] * 2), at, beat * 0.45f, 0.12f, 0.005f, 2.0f});
    }
  }
  for (int i = 0; i < 6; ++i) {
    NoiseBurst whoosh;
    // Each whoosh starts as a fireball is launched in VideoFrame, so the two-second spacing must
    // change in both places.
    whoosh.start = static_cast<float>(i) * 2.0f;
    whoosh.length = 1.6f;
    whoosh.volume = 0.25f;
    whoosh.attack = 0.3f;
    whoosh.centre = Glide(600, 2400, 1.2f);
    whoosh.seed = static_cast<uint32_t>(40 + i);
    AddNoise(w, whoosh);
  }
  // Normalise last, once all voices and bursts have been summed, so the peak applies to the full
  // mix.
  Finish(w, 0.8f);
  return w;
}

}  // namespace

void MakeAds(Output& out) {
  const std::filesystem::path dir = out.Root() / "Ads";
  std::error_code ec;
  // The error code overload does not throw on a failed creation; the saves below then report the
  // failure.
  std::filesystem::create_directories(dir, ec);
  nlohmann::ordered_json banners = nlohmann::ordered_json::array();
  const char* ids[] = {"house-banner-rumble", "house-banner-maps", "house-banner-leaderboard"};
  for (int i = 0; i < 3; ++i) {
    const std::string file = "banner_" + std::to_string(i + 1) + ".png";
    if (!Banner(i).SavePng((dir / file).string())) out.Fail();
    banners.push_back({{"id", ids[i]}, {"image", file}, {"width", 320}, {"height", 50}, {"click", ""}});
  }

  const std::string video = "rewarded_arena.webm";
  auto writer = WebmWriter::Open((dir / video).string(), kVideoWidth, kVideoHeight, kFps, kSampleRate);
  if (!writer) {
    out.Fail();
    // Returning here leaves the inventory unwritten, so no new one lists a video that could not be
    // opened.
    return;
  }
  // Rendered once and reused, as Text opens a font on each call and the loop below runs 12 * 24 =
  // 288 times.
  const Canvas title = Text("RUNE RUMBLE", 26, Hex(0xffe9a8));
  const Canvas line1 = Text("Meet your friends in the arena", 15, Hex(0xffffff));
  const Canvas line2 = Text("Create a room, share the code", 15, Hex(0xffffff));
  const Canvas line3 = Text("A house ad of Rune Rumble", 10, Hex(0xffffff, 0.8f));
  const int frames = static_cast<int>(kVideoSeconds * kFps);
  for (int f = 0; f < frames; ++f) {
    if (!writer->AddFrame(VideoFrame(static_cast<float>(f) / kFps, title, line1, line2, line3))) break;
  }
  if (!writer->AddSound(VideoMusic()) || !writer->Finish()) out.Fail();

  // The sizes and the 12 seconds in these entries are literals, so keep them in step with Banner
  // and kVideoSeconds. File names are relative to the Ads folder.
  nlohmann::ordered_json inventory = {
      {"banners", banners},
      {"rewarded",
       {{{"id", "house-video-arena"}, {"video", video}, {"seconds", 12}, {"rewardAmount", 1}, {"rewardType", "game"}}}}};
  std::ofstream(dir / "inventory.json") << inventory.dump(2) << "\n";
}

}  // namespace rumble::artgen
