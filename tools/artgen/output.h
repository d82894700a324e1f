#pragma once
// Where the generator's pictures and sounds go, and the catalogue that describes them
// (assets/Sprites/sprites.json), so the renderer can load every sprite by name.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "canvas.h"

namespace rumble::artgen {

struct Wave;

// Rounds a float to four decimals so the JSON reads 0.94 rather than 0.9399999976.
double Tidy(float value);

class Output {
 public:
  // `root` is the assets folder; Sprites/ and Sounds/ are made below it.
  explicit Output(std::filesystem::path root);

  // Writes Sprites/<folder>/<name>.png and records it. Pivot is in 0..1 of the picture, from the
  // top-left; pixelsPerUnit says how many pixels make one world unit (one tile).
  void Sprite(const std::string& name, const std::string& folder, const Canvas& canvas, P pivot,
              float pixelsPerUnit);
  // Marks a recorded sprite as nine-slice with the same border (pixels) on every side.
  void SetSlice(const std::string& name, int border);
  // Marks a recorded sprite as painted art that is scaled smoothly (pixel art stays crisp).
  void SetSmooth(const std::string& name);
  // Marks a recorded particle sprite as drawn additively.
  void SetGlow(const std::string& name);
  // Names the recorded sprite that a pressed button shows in place of this one.
  void SetPressed(const std::string& name, const std::string& pressed);
  // Records an animation whose frames are recorded sprites.
  void Animation(const std::string& name, const std::vector<std::string>& frames, float fps, bool loop);
  // Records a character look: its animation for each value of the "State" parameter, 0..4.
  void Look(const std::string& look, const std::vector<std::string>& animationsByState);
  // Records a spell element name (it has proj_, icon_ and maybe remains_ sprites).
  void Element(const std::string& element);

  // Writes Sounds/<name>.wav as 16-bit mono PCM.
  void Sound(const std::string& name, const Wave& wave);
  // Writes a JSON file below Sprites/.
  void Json(const std::string& fileName, const nlohmann::ordered_json& document);
  // Writes Sprites/sprites.json from everything recorded.
  void WriteCatalogue();

  // False once any write has failed.
  bool Ok() const { return ok_; }
  // The assets folder, for sheets that write files of their own.
  const std::filesystem::path& Root() const { return root_; }
  // Records a write that failed elsewhere.
  void Fail() { ok_ = false; }
  int SpriteCount() const { return static_cast<int>(sprites_.size()); }
  int SoundCount() const { return soundCount_; }

 private:
  std::filesystem::path root_;
  nlohmann::ordered_json sprites_ = nlohmann::ordered_json::object();
  nlohmann::ordered_json animations_ = nlohmann::ordered_json::object();
  nlohmann::ordered_json looks_ = nlohmann::ordered_json::object();
  nlohmann::ordered_json elements_ = nlohmann::ordered_json::array();
  int soundCount_ = 0;
  bool ok_ = true;
};

}  // namespace rumble::artgen
