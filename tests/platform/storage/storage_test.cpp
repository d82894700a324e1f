/*
 * Runs engines over a temporary directory to check that settings written by one are read by the
 * next, and that a damaged settings file gives an empty store and a logged error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/engine.h"
#include "platform/resources/resources.h"
#include "platform/storage/profile.h"
#include "platform/storage/settings.h"
#include "tests/support/test_engine.h"

namespace rumble {
namespace {

TEST(StorageTest, StoredSettingsSurviveARestartOfTheEngine) {
  test::TempDir dir;
  {
    // The inner block destroys this engine before the second one opens the same directory, so the
    // values have to come from disk and not from a live object.
    Engine e(test::ConfigIn(dir));
    EXPECT_FALSE(e.settings().HasKey("PlayerName"));
    e.settings().SetString("PlayerName", "Player417");
    e.settings().SetFloat("Volume", 0.25f);
  }
  Engine again(test::ConfigIn(dir));
  EXPECT_TRUE(again.settings().HasKey("PlayerName"));
  EXPECT_EQ(again.settings().GetString("PlayerName"), "Player417");
  EXPECT_FLOAT_EQ(again.settings().GetFloat("Volume"), 0.25f);
  EXPECT_EQ(again.settings().GetString("Volume", "none"), "none");  // a float is not a string
  EXPECT_FALSE(std::filesystem::exists(again.settings().path() + ".tmp"));
}

TEST(StorageTest, CorruptSettingsFileStartsEmptyWithAnError) {
  test::TempDir dir;
  { Engine e(test::ConfigIn(dir)); e.settings().SetString("PlayerName", "x"); }
  { std::ofstream(Profile(dir.str(), *std::make_unique<Log>("t", false)).SettingsPath()) << "{not json"; }
  // The bad text must be in place before this engine is built, since the test expects construction
  // to survive it.
  Engine e(test::ConfigIn(dir));
  EXPECT_FALSE(e.settings().HasKey("PlayerName"));
  EXPECT_TRUE(e.log().Contains("unreadable", LogLevel::Error));
}

}  // namespace
}  // namespace rumble
