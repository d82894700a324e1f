// Checks the committed art and sound against their catalogue: what the renderer and the audio
// code will load by name must exist, have the size it is said to have, and decode as expected.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

// Loads the JSON catalogues and the raw bytes of the PNG and WAV files under RUMBLE_ASSETS_DIR,
// then compares what the catalogues promise with what lies on disk. The sprite tests share a
// fixture that parses sprites.json afresh before each one, while the particle and sound tests load
// what they need themselves. Binary headers are read at fixed offsets through small byte-order
// helpers, so a size check has to come before the reads. ASSERT guards the facts that later lines
// index by; EXPECT lets the remaining checks go on and report more than one fault.
const fs::path kAssets = RUMBLE_ASSETS_DIR;
const fs::path kSprites = kAssets / "Sprites";

// A file that cannot be opened gives an empty vector rather than an error, so callers check the
// size before they index into it.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// PNG numbers are big-endian: bytes 00 00 01 40 give 320. Each high byte is widened to 32 bits
// unsigned before its shift, as a byte of 0x80 or more shifted by 24 would not fit a signed int.
// The caller makes sure that at + 3 is inside the buffer.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
// WAV numbers are little-endian: bytes 44 AC 00 00 give 44100.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// With exceptions turned off by the last argument, a missing or malformed file comes back as a
// discarded value, which is_discarded() reports.
nlohmann::json Load(const fs::path& path) {
  std::ifstream f(path);
  return nlohmann::json::parse(f, nullptr, false);
}

class ArtSpriteCatalogue : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes the framework skip the test body, so the tests can look into
  // doc_ without checking again that it parsed.
  void SetUp() override {
    doc_ = Load(kSprites / "sprites.json");
    ASSERT_FALSE(doc_.is_discarded()) << "sprites.json does not parse";
  }
  bool HasSprite(const std::string& name) const { return doc_["sprites"].contains(name); }
  nlohmann::json doc_;
};

TEST_F(ArtSpriteCatalogue, EverySpriteIsAPngOfItsStatedSize) {
  // Paths are stored in canonical form, because the catalogue's spelling and the directory walk's
  // spelling of one file may differ and would not compare equal otherwise.
  std::set<fs::path> listed;
  for (const auto& [name, s] : doc_["sprites"].items()) {
    fs::path file = kSprites / s["file"].get<std::string>();
    listed.insert(fs::weakly_canonical(file));
    std::vector<uint8_t> png = ReadFile(file);
    // The first 24 bytes hold all that is read below: 8 of signature, 4 of chunk length, 4 of
    // chunk type, then width at 16 and height at 20.
    ASSERT_GE(png.size(), 24u) << name << ": " << file << " is missing or truncated";
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(signature, signature + 8, png.begin())) << name << " is not a PNG";
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR") << name;
    EXPECT_EQ(Be32(png, 16), s["width"].get<uint32_t>()) << name;
    EXPECT_EQ(Be32(png, 20), s["height"].get<uint32_t>()) << name;
    EXPECT_GT(s["pixelsPerUnit"].get<double>(), 0) << name;
    // A pivot is a fraction of the picture, not a pixel position, hence 0 to 1 on both axes.
    for (double v : s["pivot"]) EXPECT_TRUE(v >= 0 && v <= 1) << name << " pivot " << v;
  }
  // No stale picture lies around unlisted, where nobody would notice it going out of date.
  for (const auto& entry : fs::recursive_directory_iterator(kSprites)) {
    if (entry.path().extension() == ".png") {
      EXPECT_TRUE(listed.count(fs::weakly_canonical(entry.path()))) << entry.path() << " is not in sprites.json";
    }
  }
}

TEST_F(ArtSpriteCatalogue, AnimationsAndLooksAreComplete) {
  for (const auto& [name, a] : doc_["animations"].items()) {
    ASSERT_FALSE(a["frames"].empty()) << name;
    EXPECT_GT(a["fps"].get<double>(), 0) << name;
    for (const auto& frame : a["frames"]) EXPECT_TRUE(HasSprite(frame.get<std::string>())) << name << ": " << frame;
  }
  // State 0..4 is Idle, Moving, InAir, Stunned, Dead; each has a frame-count range that reads well.
  const std::pair<size_t, size_t> frameRange[5] = {{2, 4}, {4, 6}, {1, 2}, {2, 2}, {1, 2}};
  // Follows each look to its states, from a state to its animation, and from there to the number
  // of frames. The position in the states array picks the range: entry 0 needs 2 to 4 frames,
  // entry 3 exactly 2.
  for (int look = 0; look < 4; ++look) {
    std::string name = "char" + std::to_string(look);
    ASSERT_TRUE(doc_["looks"].contains(name)) << name;
    const auto& states = doc_["looks"][name]["states"];
    // Has to stop the test on a mismatch, since the loop below indexes states up to 4.
    ASSERT_EQ(states.size(), 5u) << name;
    for (size_t s = 0; s < 5; ++s) {
      std::string anim = states[s].get<std::string>();
      ASSERT_TRUE(doc_["animations"].contains(anim)) << anim;
      size_t frames = doc_["animations"][anim]["frames"].size();
      EXPECT_GE(frames, frameRange[s].first) << anim;
      EXPECT_LE(frames, frameRange[s].second) << anim;
    }
  }
}

TEST_F(ArtSpriteCatalogue, NamedSpritesTheGameLoadsExist) {
  const char* required[] = {
      "Grass", "Dirt", "Stone", "Brick", "pickup_health", "pickup_spell", "pickup_spell_random", "heart_full",
      "heart_empty", "panel", "btn_left", "btn_right", "btn_jump", "btn_attack", "button", "button_pressed",
      "cooldown", "spark", "smoke", "star", "ring", "plus", "sky", "hills_far", "hills_near", "cloud_0", "cloud_1",
      "cloud_2", "tree_0", "tree_1", "remains_fire", "remains_ice", "remains_rune"};
  for (const char* name : required) EXPECT_TRUE(HasSprite(name)) << name;
  // The four map tiles must be exactly 32 pixels square, not merely present.
  for (const char* tile : {"Grass", "Dirt", "Stone", "Brick"}) {
    EXPECT_EQ(doc_["sprites"][tile]["width"], 32);
    EXPECT_EQ(doc_["sprites"][tile]["height"], 32);
  }
  ASSERT_GE(doc_["spellElements"].size(), 10u);
  for (const auto& element : doc_["spellElements"]) {
    std::string e = element.get<std::string>();
    // Sprite names are built from the element's name, so a new entry in spellElements needs both a
    // proj_ and an icon_ picture. The icon check is fatal because its width is read next.
    EXPECT_TRUE(HasSprite("proj_" + e)) << e;
    ASSERT_TRUE(HasSprite("icon_" + e)) << e;
    EXPECT_EQ(doc_["sprites"]["icon_" + e]["width"], 64) << e;
  }
}

TEST_F(ArtSpriteCatalogue, SpellListIconsExist) {
  nlohmann::json spells = Load(kAssets / "Spells" / "spells.json");
  // Without a usable spell list there is nothing to compare, so the test counts as skipped rather
  // than failed.
  if (spells.is_discarded() || !spells.contains("spells")) GTEST_SKIP() << "no spell list";
  for (const auto& spell : spells["spells"]) {
    // Both icon and castSfx are optional; a spell is held to them only where it names them.
    if (spell.contains("icon")) {
      EXPECT_TRUE(HasSprite(spell["icon"].get<std::string>())) << spell["icon"];
    }
    if (spell.contains("castSfx")) {
      EXPECT_TRUE(fs::exists(kAssets / "Sounds" / (spell["castSfx"].get<std::string>() + ".wav"))) << spell["castSfx"];
    }
  }
}

TEST(ArtParticleEffects, FiveEffectsWithUsableSettings) {
  nlohmann::json sprites = Load(kSprites / "sprites.json");
  nlohmann::json doc = Load(kSprites / "particles.json");
  ASSERT_FALSE(doc.is_discarded());
  for (const char* name : {"playerSpawn", "playerDeath", "playerHeal", "playerTeleport", "pickupSpawn"}) {
    ASSERT_TRUE(doc["effects"].contains(name)) << name;
    const auto& e = doc["effects"][name];
    EXPECT_TRUE(sprites["sprites"].contains(e["texture"].get<std::string>())) << name;
    EXPECT_TRUE(e["mode"] == "burst" || e["mode"] == "continuous") << name;
    EXPECT_GT(e["count"].get<int>(), 0) << name;
    EXPECT_GT(e["duration"].get<double>(), 0) << name;
    // Lifetime and speed are pairs of lowest and highest value. Equal ends pass, which allows a
    // fixed value.
    EXPECT_LE(e["lifetime"][0].get<double>(), e["lifetime"][1].get<double>()) << name;
    EXPECT_LE(e["speed"][0].get<double>(), e["speed"][1].get<double>()) << name;
    EXPECT_EQ(e["colorStart"].size(), 4u) << name;
    EXPECT_EQ(e["colorEnd"].size(), 4u) << name;
  }
}

TEST(ArtSounds, EveryClipIsShortCleanMono16BitPcm) {
  const char* required[] = {"hit_0", "hit_1", "hit_2", "death_0", "death_1", "cast_fire", "cast_ice", "cast_spark",
                            "cast_arcane", "cast_heal", "cast_blink", "cast_nova", "cast_generic", "button_hover",
                            "button_click", "pickup", "jump", "countdown", "win"};
  for (const char* name : required) EXPECT_TRUE(fs::exists(kAssets / "Sounds" / (std::string(name) + ".wav"))) << name;

  // Looks at every .wav in the folder, not just the required ones, so a newly added clip must meet
  // the same limits. Subfolders are not entered.
  for (const auto& entry : fs::directory_iterator(kAssets / "Sounds")) {
    if (entry.path().extension() != ".wav") continue;
    std::string name = entry.path().filename().string();
    std::vector<uint8_t> b = ReadFile(entry.path());
    // A plain header takes 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk and 8 for the
    // head of the data chunk. The offsets below hold only for that layout, so an extra chunk
    // before the data fails the check at byte 36.
    ASSERT_GE(b.size(), 44u) << name;
    ASSERT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF") << name;
    ASSERT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ") << name;
    // The RIFF length leaves out the eight bytes of its own tag and length field.
    EXPECT_EQ(Le32(b, 4), b.size() - 8) << name;
    EXPECT_EQ(Le16(b, 20), 1) << name << ": not PCM";
    EXPECT_EQ(Le16(b, 22), 1) << name << ": not mono";
    uint32_t rate = Le32(b, 24);
    EXPECT_TRUE(rate == 22050 || rate == 44100) << name << ": " << rate << " Hz";
    EXPECT_EQ(Le16(b, 34), 16) << name;
    ASSERT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data") << name;
    uint32_t bytes = Le32(b, 40);
    // The samples must run to the very end of the file, with no chunk after them. The duration and
    // the peak below both rely on this.
    ASSERT_EQ(bytes, b.size() - 44) << name;
    // Two bytes make one mono sample, so 22050 bytes at 22050 Hz last 0.5 seconds.
    double seconds = bytes / 2.0 / rate;
    EXPECT_GE(seconds, 0.05) << name;
    EXPECT_LE(seconds, 0.6) << name;
    int peak = 0;
    // The cast to int16_t brings back the sign that Le16 drops. Widening to int before abs matters
    // for -32768, whose absolute value does not fit in 16 bits.
    for (size_t i = 44; i + 1 < b.size(); i += 2) peak = std::max(peak, std::abs(int{static_cast<int16_t>(Le16(b, i))}));
    // Full scale is 32767, so the loudest sample has to stay a little below it, yet above 3000 to
    // be heard.
    EXPECT_LT(peak, 32000) << name << " clips";
    EXPECT_GT(peak, 3000) << name << " is nearly silent";
  }
}

}  // namespace
