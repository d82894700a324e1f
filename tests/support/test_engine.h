#pragma once
// Engines for tests: each gets a fresh profile folder under the system's temp
// directory, removed when the fixture goes, and keeps its log off the console.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/core/engine.h"

namespace rumble::test {

class TempDir {
 public:
  explicit TempDir(const std::string& tag = "rr") {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            (tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::error_code ec; std::filesystem::remove_all(path_, ec); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string str() const { return path_.string(); }
  std::filesystem::path path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline EngineConfig ConfigIn(const TempDir& dir, const std::string& name = "test", uint32_t seed = 1) {
  EngineConfig c;
  c.name = name;
  c.seed = seed;
  c.profileDir = dir.str();
  c.logToConsole = false;
  return c;
}

// Steps an engine `frames` times at 60 frames per second.
inline void StepFrames(Engine& e, int frames, float dt = 1.0f / 60.0f) {
  for (int i = 0; i < frames; ++i) e.Step(dt);
}

}  // namespace rumble::test
