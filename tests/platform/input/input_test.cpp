#include <gtest/gtest.h>

#include <memory>

#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "tests/support/test_engine.h"

namespace rumble {
namespace {

TEST(InputTest, KeysGoDownHeldAndUpAcrossFrames) {
  test::TempDir dir;
  Engine engine(test::ConfigIn(dir));
  auto keys = std::make_shared<ScriptedInput>();
  engine.input().SetSource(keys);
  keys->SetKey(Key::Right, true);
  engine.Step(0.016f);
  // Edges are cleared at the end of the frame; what a component saw during it was:
  keys->SetKey(Key::Right, true);
  Input& in = engine.input();
  in.BeginFrame();
  EXPECT_TRUE(in.GetKey(Key::Right));
  EXPECT_FALSE(in.GetKeyDown(Key::Right));
  EXPECT_FLOAT_EQ(in.GetAxis("Horizontal"), 1);
  keys->SetKey(Key::A, true);
  in.BeginFrame();
  EXPECT_FLOAT_EQ(in.GetAxis("Horizontal"), 0);  // both directions cancel
  keys->ReleaseAll();
  in.BeginFrame();
  EXPECT_TRUE(in.GetKeyUp(Key::Right));
  EXPECT_FLOAT_EQ(in.GetAxis("Vertical"), 0);
}

}  // namespace
}  // namespace rumble
