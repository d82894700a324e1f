/*
 * Loads a JSON catalogue of sprites, animations and looks into three maps and answers lookups by
 * name. A look is a list of animation names indexed by a state number, so LookAnimation goes from
 * look to name to animation, and FrameAt then picks the frame's name for a time. Only a missing or
 * unreadable sprites object fails the whole parse; a bad entry elsewhere is logged and skipped.
 * Lookups return pointers into the maps, which the next Parse invalidates.
 */
#include "platform/render/sprite_catalog.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "platform/core/log.h"

namespace rumble {

using nlohmann::json;

namespace {

void Complain(Log* log, const std::string& text) {
  if (log) log->Error(text);
}

void ReadSprite(JsonObjectReader& r, SpriteInfo& out) {
  r.Require("file");
  r.String("file", &out.file);
  r.Int("width", &out.width, 1);
  r.Int("height", &out.height, 1);
  r.Require("width");
  r.Require("height");
  r.Float("pixelsPerUnit", &out.pixelsPerUnit);
  if (!(out.pixelsPerUnit > 0)) r.Fail("\"pixelsPerUnit\" must be above 0");
  float pivot[2] = {out.pivot.x, out.pivot.y};
  r.Floats("pivot", pivot);
  out.pivot = {pivot[0], pivot[1]};
  r.Ints("slice", out.slice);
  // Negative borders are raised to 0 without failing the sprite.
  for (int& border : out.slice) border = std::max(0, border);
  r.Bool("smooth", &out.smooth);
  r.Bool("glow", &out.glow);
  r.String("pressed", &out.pressed);
}

}  // namespace

// Null only when there are no frames. With 4 frames at 10 fps, t = 0.95 gives index 9: a looping
// animation wraps to frame 1, a non-looping one holds the last, frame 3. A time or fps at or below
// 0 shows frame 0.
const std::string* AnimationInfo::FrameAt(float t) const {
  if (frames.empty()) return nullptr;
  const int n = static_cast<int>(frames.size());
  int index = fps > 0 && t > 0 ? static_cast<int>(std::floor(t * fps)) : 0;
  index = loop ? index % n : std::min(index, n - 1);
  return &frames[static_cast<size_t>(index)];
}

bool SpriteCatalog::Parse(std::string_view text, Log* log, std::string_view file) {
  sprites_.clear();
  animations_.clear();
  looks_.clear();
  // With exceptions turned off, malformed text yields a discarded value, which the next check
  // catches.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("sprites") || !doc["sprites"].is_object()) {
    Complain(log, "The sprite catalogue " + std::string(file) + " is not readable; sprites are drawn as plain rectangles");
    return false;
  }
  for (auto& [name, entry] : doc["sprites"].items()) {
    SpriteInfo info;
    std::string error;
    JsonObjectReader reader(entry, std::string(file) + ": sprite \"" + name + "\"", &error);
    ReadSprite(reader, info);
    if (!reader.Failed()) sprites_.emplace(name, std::move(info));
    else Complain(log, error + "; the sprite is skipped");
  }
  if (auto a = doc.find("animations"); a != doc.end() && a->is_object()) {
    for (auto& [name, entry] : a->items()) {
      AnimationInfo anim;
      std::string error;
      JsonObjectReader reader(entry, std::string(file) + ": animation \"" + name + "\"", &error);
      // Entries that are not strings are dropped silently, so later frames move up; a list left
      // with none is reported below.
      if (const json* frames = reader.Value("frames"); frames && frames->is_array())
        for (auto& f : *frames) if (f.is_string()) anim.frames.push_back(f.get<std::string>());
      reader.Float("fps", &anim.fps);
      reader.Bool("loop", &anim.loop);
      if (reader.Failed()) Complain(log, error + "; the animation is skipped");
      else if (anim.frames.empty()) Complain(log, std::string(file) + ": the animation " + name + " has no frames");
      else animations_.emplace(name, std::move(anim));
    }
  }
  // The names in a look are not checked against the animations here; one that was skipped or never
  // defined makes LookAnimation return null.
  if (auto l = doc.find("looks"); l != doc.end() && l->is_object()) {
    for (auto& [name, entry] : l->items()) {
      std::vector<std::string> states;
      if (entry.is_object() && entry.contains("states") && entry["states"].is_array())
        for (auto& s : entry["states"]) if (s.is_string()) states.push_back(s.get<std::string>());
      if (states.empty()) Complain(log, std::string(file) + ": the look " + name + " has no animations");
      else looks_.emplace(name, std::move(states));
    }
  }
  return true;
}

const SpriteInfo* SpriteCatalog::Find(std::string_view name) const {
  auto it = sprites_.find(name);
  return it == sprites_.end() ? nullptr : &it->second;
}

const AnimationInfo* SpriteCatalog::FindAnimation(std::string_view name) const {
  auto it = animations_.find(name);
  return it == animations_.end() ? nullptr : &it->second;
}

const AnimationInfo* SpriteCatalog::LookAnimation(std::string_view look, int state) const {
  auto it = looks_.find(look);
  if (it == looks_.end()) return nullptr;
  const auto& states = it->second;
  // A state outside the list falls back to the first: with 3 states, both 5 and -1 pick index 0.
  // That index exists because Parse stores no look with an empty list.
  const size_t i = state >= 0 && static_cast<size_t>(state) < states.size() ? static_cast<size_t>(state) : 0;
  return FindAnimation(states[i]);
}

}  // namespace rumble
