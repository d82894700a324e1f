#pragma once
// The subcommands of the `rumble` program. Each command lives in its own
// cmd_*.cpp file and registers itself with RUMBLE_COMMAND; main() picks one.
//
//   rumble                      the menus in a window ("play")
//   rumble play [...]           the menus in a window: accounts, rooms, friends' rooms ("play")
//   rumble demo [...]           four bots play a match headless ("demo")
//   rumble practice [...]       play against bots in a window ("practice")
//   rumble bot [...]            one computer player on a room server, hosting or joining ("bot")
//   rumble --headless [...]     step the game headless ("headless", or "screenshot" with --screenshot)
#include <string>
#include <vector>

namespace rumble::app {

// argv[0] is the command's name; the rest are its own arguments.
using CommandFn = int (*)(int argc, char** argv);

struct Command {
  std::string name;
  std::string summary;
  CommandFn run;
};

const std::vector<Command>& Commands();
const Command* FindCommand(const std::string& name);

struct CommandRegistrar {
  CommandRegistrar(const char* name, const char* summary, CommandFn run);
};

}  // namespace rumble::app

#define RUMBLE_COMMAND_CONCAT2(a, b) a##b
#define RUMBLE_COMMAND_CONCAT(a, b) RUMBLE_COMMAND_CONCAT2(a, b)
#define RUMBLE_COMMAND(name, summary, fn) \
  static ::rumble::app::CommandRegistrar RUMBLE_COMMAND_CONCAT(rumbleCommand_, __LINE__)(name, summary, fn)
