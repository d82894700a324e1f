#pragma once
// The fixture of a test with one engine of its own, in scope for the whole test.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/engine.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_engine.h"

namespace rumble::test {

class OneEngineTest : public ::testing::Test {
 protected:
  // `name` names the engine (its log lines, its profile folder's files).
  explicit OneEngineTest(const std::string& name) : engine(ConfigIn(dir, name)) {}
  TempDir dir;
  Engine engine;
  Engine::Scope scope{engine};
};

}  // namespace rumble::test
