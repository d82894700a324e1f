// `rumble demo` as people run it, from a shell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace rumble::test {
namespace {

// Ctrl-C in the middle of a match: the demo says it stopped, ends by itself with the shell's
// code for an interrupt, and leaves none of the bots' profiles or the backend's database behind.
// (The room server and the backend run inside the program, so nothing else can stay running.)
TEST(DemoCommandTest, CtrlCInTheMiddleOfAMatchStopsItCleanly) {
  TempDir dir("demo-stop");
  const std::filesystem::path tmp = dir.path() / "tmp";
  std::filesystem::create_directories(tmp);
  std::vector<std::string> env = {"TMPDIR=" + tmp.string(), "HOME=" + dir.str(),
                                  "XDG_CONFIG_HOME=" + dir.str(), "XDG_DATA_HOME=" + dir.str(),
                                  "ALSOFT_DRIVERS=null", "SDL_AUDIODRIVER=dummy"};
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  // A long timed match, so that it is still being played when the signal comes.
  ChildProcess demo(RUMBLE_PROGRAM, {"demo", "--mode", "time", "--goal", "900", "--seed", "3"},
                    dir.path() / "demo.log", env);
  ASSERT_TRUE(demo.Started());
  ASSERT_TRUE(demo.WaitForLog("chooses a 900-second match", 60)) << demo.Log();
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::is_empty(tmp, ec)) << "the bots' profiles were not where the test looks";

  const int status = demo.Stop(SIGINT, 60);
  const std::string log = demo.Log();
  EXPECT_EQ(status, 128 + SIGINT) << log;
  EXPECT_NE(log.find("rumble demo: stopped before the match was over"), std::string::npos) << log;
  EXPECT_EQ(log.find("won on"), std::string::npos) << log;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(tmp, ec)) left.push_back(entry.path().filename());
  EXPECT_TRUE(left.empty()) << "left behind: " << ::testing::PrintToString(left);
}

}  // namespace
}  // namespace rumble::test
