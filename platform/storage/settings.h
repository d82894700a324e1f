#pragma once
// Stored settings of the device: a string or a float per key, kept across runs
// in a JSON file of the profile, rewritten atomically on every change.
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace rumble {

class Log;

class Settings {
 public:
  Settings(std::string path, Log& log);

  bool HasKey(const std::string& key) const { return values_.count(key) > 0; }
  // The stored string, or `fallback` when the key is missing or holds a float.
  std::string GetString(const std::string& key, const std::string& fallback = "") const;
  float GetFloat(const std::string& key, float fallback = 0) const;
  void SetString(const std::string& key, const std::string& value);
  void SetFloat(const std::string& key, float value);
  void DeleteKey(const std::string& key);

  const std::string& path() const { return path_; }

 private:
  void Load();
  void Save();
  std::string path_;
  Log& log_;
  std::map<std::string, std::variant<std::string, float>> values_;
};

}  // namespace rumble
