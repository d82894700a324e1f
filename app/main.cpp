// The game client: picks a subcommand and runs it.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands.h"
#include "platform/resources/resources.h"

namespace rumble::app {

namespace {
std::vector<Command>& Table() {
  static std::vector<Command> table;
  return table;
}
}  // namespace

const std::vector<Command>& Commands() { return Table(); }

const Command* FindCommand(const std::string& name) {
  for (auto& c : Table()) if (c.name == name) return &c;
  return nullptr;
}

CommandRegistrar::CommandRegistrar(const char* name, const char* summary, CommandFn run) {
  Table().push_back({name, summary, run});
}

}  // namespace rumble::app

namespace {

void PrintUsage() {
  std::printf("Rune Rumble: a small online arena game for 2-4 players.\n\nusage: rumble [COMMAND] [OPTIONS]\n\n");
  for (auto& c : rumble::app::Commands()) std::printf("  %-12s %s\n", c.name.c_str(), c.summary.c_str());
  std::printf("\n  rumble                             the menus in a window (as 'rumble play')\n");
  std::printf("  rumble --headless --frames N       step the game without a window\n");
  std::printf("  rumble --headless --screenshot FILE --at SECONDS\n\nRun 'rumble COMMAND --help' for a command's options.\n");
}

// Every command draws on the assets; without them a window of plain rectangles or a match
// that never begins would be all the user sees, so say where they were looked for instead.
bool AssetsFound() {
  const std::string assets = rumble::DefaultAssetsDir();
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::path(assets) / "Maps", ec)) return true;
  std::fprintf(stderr,
               "rumble: the game's assets are not at '%s' (it has no Maps folder); set RUMBLE_ASSETS to the "
               "assets folder\n",
               assets.c_str());
  return false;
}

bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

int Run(const std::string& name, int argc, char** argv) {
  const rumble::app::Command* c = rumble::app::FindCommand(name);
  if (!c) {
    std::fprintf(stderr, "rumble: the command '%s' is not part of this build\n", name.c_str());
    return 2;
  }
  if (!AsksForHelp(argc, argv) && !AssetsFound()) return 1;
  // The usage lines of a command's help name the program as it is typed.
  std::string shown = "rumble " + name;
  std::vector<char*> args(argv, argv + argc);
  args[0] = shown.data();
  args.push_back(nullptr);
  return c->run(argc, args.data());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "help") == 0)) {
    PrintUsage();
    return 0;
  }
  if (argc >= 2 && argv[1][0] != '-') return Run(argv[1], argc - 1, argv + 1);

  // Options only: headless runs (with or without a screenshot), else the menus in a window.
  bool headless = false, screenshot = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) headless = true;
    if (std::strcmp(argv[i], "--screenshot") == 0) screenshot = true;
  }
  std::vector<char*> args;
  static char headlessName[] = "headless", screenshotName[] = "screenshot", menusName[] = "play";
  args.push_back(!headless ? menusName : (screenshot ? screenshotName : headlessName));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  return Run(args[0], static_cast<int>(args.size()) - 1, args.data());
}
