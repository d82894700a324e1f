#pragma once
// Engines for tests: each gets a fresh profile folder under the system's temp
// directory, removed when the fixture goes, and keeps its log off the console.
#include <cstdint>
#include <string>

#include "platform/core/engine.h"
#include "tests/support/temp_dir.h"

namespace rumble::test {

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
