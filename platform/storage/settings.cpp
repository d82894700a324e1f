/*
 * Keeps settings in memory and mirrors them to a JSON file. The constructor loads the file once;
 * from then on reads are answered from the map alone, and each set, or delete that removes
 * something, rewrites the whole file. A failed write is logged and not returned to the caller, and
 * the new value stays in memory.
 */
#include "platform/storage/settings.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/storage/profile.h"

namespace rumble {

Settings::Settings(std::string path, Log& log) : path_(std::move(path)), log_(log) { Load(); }

void Settings::Load() {
  std::ifstream in(path_);
  if (!in) return;  // first run
  std::stringstream ss;
  ss << in.rdbuf();
  // The last argument turns exceptions off, so broken text comes back as a discarded value for the
  // next check.
  auto doc = nlohmann::json::parse(ss.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    log_.Error("Stored settings in '{}' are unreadable; starting with defaults", path_);
    return;
  }
  // Booleans, nulls, arrays and objects are passed over, so the next Save leaves them out of the
  // file. Integers become floats, which are exact only up to 16777216.
  for (auto& [key, value] : doc.items()) {
    if (value.is_string()) values_[key] = value.get<std::string>();
    else if (value.is_number()) values_[key] = value.get<float>();
  }
}

void Settings::Save() {
  nlohmann::json doc = nlohmann::json::object();
  for (auto& [key, value] : values_) {
    if (auto* s = std::get_if<std::string>(&value)) doc[key] = *s;
    else doc[key] = std::get<float>(value);
  }
  // 0600 lets only the owner read or write the new file.
  if (!WriteFileAtomically(path_, doc.dump(2) + "\n", 0600)) log_.Error("Cannot write stored settings to '{}'", path_);
}

std::string Settings::GetString(const std::string& key, const std::string& fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  if (auto* s = std::get_if<std::string>(&it->second)) return *s;
  return fallback;
}

float Settings::GetFloat(const std::string& key, float fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  if (auto* f = std::get_if<float>(&it->second)) return *f;
  return fallback;
}

void Settings::SetString(const std::string& key, const std::string& value) { values_[key] = value; Save(); }
void Settings::SetFloat(const std::string& key, float value) { values_[key] = value; Save(); }
void Settings::DeleteKey(const std::string& key) { if (values_.erase(key)) Save(); }

}  // namespace rumble
