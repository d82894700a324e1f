/*
 * Writes a small resource tree into a temporary directory and reads it back through Resources,
 * checking text loading, the sorted extensionless listing and the paths that must yield no value.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/resources/resources.h"
#include "tests/support/temp_dir.h"

namespace rumble {
namespace {

TEST(ResourcesTest, TextByPathListingAndRefusedPaths) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "Maps");
  std::ofstream(dir.path() / "Maps" / "Tower.json") << "{\"mapName\":\"Tower\"}";
  std::ofstream(dir.path() / "Maps" / "Arena.json") << "{}";
  std::ofstream(dir.path() / "secret.json") << "no";
  Resources res(dir.str());
  ASSERT_TRUE(res.LoadText("Maps/Tower").has_value());
  EXPECT_EQ(*res.LoadText("Maps/Tower"), "{\"mapName\":\"Tower\"}");
  EXPECT_EQ(res.List("Maps"), (std::vector<std::string>{"Arena", "Tower"}));
  // secret.json does exist under the root, so the first entry is refused for its .. step, not for
  // want of a file.
  for (const char* bad : {"Maps/../secret", "/etc/passwd", "Maps//Tower", "", "Maps/Missing"}) {
    EXPECT_FALSE(res.LoadText(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace rumble
