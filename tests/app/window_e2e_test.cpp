// The game window under Xvfb: keys pressed in the window move the character on screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(WindowE2E, KeysMoveTheCharacterOnScreen) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const std::string cmd = std::string("SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null timeout 60 ") +
                          "xvfb-run -a -s '-screen 0 1280x800x24' '" + RUMBLE_WINDOW_PROBE + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  const int status = pclose(p);
  ASSERT_EQ(status, 0) << out;
  float before = -1, after = -1;
  const size_t at = out.rfind("before ");
  ASSERT_NE(at, std::string::npos) << out;
  ASSERT_EQ(std::sscanf(out.c_str() + at, "before %f after %f", &before, &after), 2) << out;
  EXPECT_GT(before, 0) << "the character was not seen: " << out;
  // Half a second at 6 units a second is 3 units: well over 40 window pixels at this size.
  EXPECT_GT(after, before + 40) << out;
}

}  // namespace
