// `rumble bot` as people run it: one bot hosts a room on a real rumble-server, another joins
// it by the code the first printed, they play the match and both name the same winner; and
// what it is given wrong is refused at once with a word.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace rumble::test {
namespace {

std::vector<std::string> Environment(const TempDir& dir) {
  std::vector<std::string> env = {"HOME=" + dir.str(), "XDG_CONFIG_HOME=" + dir.str(), "XDG_DATA_HOME=" + dir.str()};
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  return env;
}

// What follows `prefix` in `log` up to the end of its line; empty when it is not there.
std::string After(const std::string& log, const std::string& prefix) {
  const size_t at = log.find(prefix);
  if (at == std::string::npos) return {};
  const size_t from = at + prefix.size();
  return log.substr(from, log.find('\n', from) - from);
}

TEST(BotCommandTest, AHostAndAJoinerByTheCodePlayTheMatchAndAgreeOnItsWinner) {
  TempDir dir("bot-command");
  ChildProcess server(RUMBLE_SERVER_PROGRAM, {"--bind", "127.0.0.1", "--port", "0", "--threads", "1"},
                      dir.path() / "server.log");
  ASSERT_TRUE(server.WaitForLog("listening on 127.0.0.1:", 30)) << server.Log();
  const std::string line = After(server.Log(), "listening on 127.0.0.1:");
  const auto port = text::ParseInteger<uint16_t>(line.substr(0, line.find_first_not_of("0123456789")));
  ASSERT_TRUE(port.has_value()) << server.Log();
  const std::string front = "127.0.0.1:" + std::to_string(*port);

  const std::vector<std::string> env = Environment(dir);
  ChildProcess host(RUMBLE_PROGRAM, {"bot", "--server", front, "--host", "2", "--mode", "time", "--goal", "5",
                                     "--name", "Hosty", "--seconds", "120"},
                    dir.path() / "host.log", env);
  ASSERT_TRUE(host.WaitForLog("room ", 30)) << host.Log();
  const std::string code = After(host.Log(), "room ");
  ASSERT_EQ(code.size(), 5u) << host.Log();
  ChildProcess guest(RUMBLE_PROGRAM, {"bot", "--server", front, "--join", code, "--name", "Guesty", "--level", "easy",
                                      "--seconds", "120"},
                     dir.path() / "guest.log", env);
  EXPECT_EQ(host.Wait(), 0) << host.Log();
  EXPECT_EQ(guest.Wait(), 0) << guest.Log();
  EXPECT_NE(host.Log().find("started with 2 players"), std::string::npos) << host.Log();
  EXPECT_NE(guest.Log().find("joined " + code), std::string::npos) << guest.Log();
  const std::string winner = After(host.Log(), "winner ");
  EXPECT_TRUE(winner == "Hosty" || winner == "Guesty") << host.Log();
  EXPECT_EQ(After(guest.Log(), "winner "), winner) << guest.Log();
}

TEST(BotCommandTest, WhatItIsGivenWrongIsRefusedWithAWord) {
  TempDir dir("bot-refusals");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"bot", "--server", "127.0.0.1:7777"}, "give --host PLAYERS or --join CODE"},
      {{"bot", "--server", "nowhere", "--join", "ABCDE"}, "--server takes HOST:PORT"},
      {{"bot", "--server", "127.0.0.1:7777", "--host", "2", "--map", "NoSuchMap"}, "there is no map 'NoSuchMap'"},
      {{"bot", "--server", "127.0.0.1:7777", "--host", "2", "--join", "ABCDE"}, "excludes"},
      // Nobody listens on the discard port's UDP: no room service answers within its deadline.
      {{"bot", "--server", "127.0.0.1:9", "--join", "ABCDE"}, "the room server 127.0.0.1:9 did not answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    ChildProcess bot(RUMBLE_PROGRAM, c.args, dir.path() / "bot.log", Environment(dir));
    EXPECT_NE(bot.Wait(), 0);
    EXPECT_NE(bot.Log().find(c.says), std::string::npos) << bot.Log();
  }
}

}  // namespace
}  // namespace rumble::test
