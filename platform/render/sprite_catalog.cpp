/*
 * Turns the catalogue's JSON into three maps keyed by name, then answers lookups from them. A look
 * leads to an animation name, the animation to a frame name, and the frame to a sprite. These
 * links are plain names that Parse does not check against each other, so a dangling one shows up
 * as a null lookup. Find, FindAnimation and LookAnimation return pointers into the maps, which the
 * next Parse clears.
 */
#include "platform/render/sprite_catalog.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"

namespace rumble {

using nlohmann::json;

namespace {

void Complain(Log* log, const std::string& text) {
  if (log) log->Error(text);
}

// Fills `out` as it goes, so a false return can leave it half written; Parse then drops it.
bool ReadSprite(const json& j, SpriteInfo& out) {
  if (!j.is_object() || !j.contains("file") || !j["file"].is_string()) return false;
  out.file = j["file"].get<std::string>();
  out.width = j.value("width", 0);
  out.height = j.value("height", 0);
  out.pixelsPerUnit = j.value("pixelsPerUnit", 32.0f);
  // A missing width or height defaults to 0 and is refused here, so both are required. The negated
  // comparison also refuses NaN.
  if (out.width <= 0 || out.height <= 0 || !(out.pixelsPerUnit > 0)) return false;
  if (auto p = j.find("pivot"); p != j.end()) {
    if (!p->is_array() || p->size() != 2 || !(*p)[0].is_number() || !(*p)[1].is_number()) return false;
    out.pivot = {(*p)[0].get<float>(), (*p)[1].get<float>()};
  }
  if (auto s = j.find("slice"); s != j.end()) {
    if (!s->is_array() || s->size() != 4) return false;
    for (int i = 0; i < 4; ++i) {
      if (!(*s)[static_cast<size_t>(i)].is_number_integer()) return false;
      // A negative border counts as none.
      out.slice[i] = std::max(0, (*s)[static_cast<size_t>(i)].get<int>());
    }
  }
  for (auto [key, flag] : {std::pair{"smooth", &out.smooth}, std::pair{"glow", &out.glow}}) {
    if (auto f = j.find(key); f != j.end()) {
      if (!f->is_boolean()) return false;
      *flag = f->get<bool>();
    }
  }
  if (auto p = j.find("pressed"); p != j.end()) {
    if (!p->is_string()) return false;
    out.pressed = p->get<std::string>();
  }
  return true;
}

}  // namespace

const std::string* AnimationInfo::FrameAt(float t) const {
  if (frames.empty()) return nullptr;
  const int n = static_cast<int>(frames.size());
  // At 8 fps, t = 0.5 gives index 4. With three frames, a looping animation then shows frame 1 and
  // a non-looping one stays on frame 2. A time or rate that is not positive gives frame 0.
  int index = fps > 0 && t > 0 ? static_cast<int>(std::floor(t * fps)) : 0;
  index = loop ? index % n : std::min(index, n - 1);
  return &frames[static_cast<size_t>(index)];
}

bool SpriteCatalog::Parse(std::string_view text, Log* log) {
  // Cleared before parsing, so a failed reload leaves an empty catalogue instead of the old
  // entries.
  sprites_.clear();
  animations_.clear();
  looks_.clear();
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("sprites") || !doc["sprites"].is_object()) {
    Complain(log, "The sprite catalogue is not readable; sprites are drawn as plain rectangles");
    return false;
  }
  for (auto& [name, entry] : doc["sprites"].items()) {
    SpriteInfo info;
    if (ReadSprite(entry, info)) sprites_.emplace(name, std::move(info));
    else Complain(log, "Sprite catalogue: skipping the malformed sprite " + name);
  }
  if (auto a = doc.find("animations"); a != doc.end() && a->is_object()) {
    for (auto& [name, entry] : a->items()) {
      AnimationInfo anim;
      if (entry.is_object() && entry.contains("frames") && entry["frames"].is_array()) {
        for (auto& f : entry["frames"]) if (f.is_string()) anim.frames.push_back(f.get<std::string>());
        anim.fps = entry.value("fps", 8.0f);
        anim.loop = entry.value("loop", true);
      }
      // Animations without a frame are never stored, so one found by name has a frame to show.
      if (anim.frames.empty()) Complain(log, "Sprite catalogue: the animation " + name + " has no frames");
      else animations_.emplace(name, std::move(anim));
    }
  }
  if (auto l = doc.find("looks"); l != doc.end() && l->is_object()) {
    for (auto& [name, entry] : l->items()) {
      std::vector<std::string> states;
      if (entry.is_object() && entry.contains("states") && entry["states"].is_array())
        for (auto& s : entry["states"]) if (s.is_string()) states.push_back(s.get<std::string>());
      // Stored looks have at least one state, which LookAnimation relies on when it falls back to
      // index 0.
      if (states.empty()) Complain(log, "Sprite catalogue: the look " + name + " has no animations");
      else looks_.emplace(name, std::move(states));
    }
  }
  // Skipped entries do not count as failure, and "animations" and "looks" may be absent.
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
  // With three states, 2 picks the third, while -1 or 7 picks the first.
  const size_t i = state >= 0 && static_cast<size_t>(state) < states.size() ? static_cast<size_t>(state) : 0;
  // Also null when the look names an animation that was not stored.
  return FindAnimation(states[i]);
}

}  // namespace rumble
