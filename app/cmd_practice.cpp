// Playing on this machine: `rumble practice --bots 1..3 [--map NAME] [--mode score|time]`.
// A local room service runs in-process, the player and the bots join it, and the
// match plays in the window; at the end the player can start another match (Enter)
// or quit (Escape).
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include "app/commands.h"
#include "app/content.h"
#include "app/game_client.h"
#include "app/local_match.h"
#include "app/table_backend.h"
#include "match/game_manager.h"
#include "menu/after_match_prompt.h"
#include "platform/audio/openal_audio.h"
#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/net/network.h"
#include "platform/render/window.h"
#include "platform/resources/resources.h"
#include "platform/ui/widgets.h"

namespace rumble::app {

// --- the commands ---------------------------------------------------------------------

namespace {

int PlayLocal(int bots, BotLevel level, const std::string& map, GameModeType mode, int prop, bool mobile, const std::string& profile,
              bool software) {
  ::setenv("ALSOFT_LOGLEVEL", "0", 0);
  auto keys = std::make_shared<ScriptedInput>();  // replaced by the window's keyboard
  LocalMatchOptions o;
  o.participants = bots + 1;
  o.botLevel = level;
  o.map = map;
  o.gameMode = mode;
  o.gameModeProp = prop;
  o.hostProfileDir = profile;
  o.hostInput = keys;
  o.hostMobileControls = mobile;
  o.seed = RandomSeed();
  TableBackend table(profile);
  o.backend = table.endpoint();
  LocalMatch match(o);
  Engine& me = match.host();
  WindowSettings ws;
  ws.software = software;
  ws.backdrop = LoadBackdrop(me);
  GameWindow* window = nullptr;
  {
    Engine::Scope scope(me);
    window = GameWindow::Open(me, ws);
    if (!window) {
      std::fprintf(stderr, "rumble: no window can be opened here; try `rumble --headless`\n");
      return 1;
    }
    me.SetAudio(MakeAudio(me.resources().root(), &me.log()));
  }
  if (!match.Start(1.0f / 60)) {
    std::fprintf(stderr, "rumble: the practice match could not start: %s\n", match.failure().c_str());
    return 1;
  }
  Ref<AfterMatchPrompt> prompt;  // the offer in the lobby of the menu loaded last
  using clock = std::chrono::steady_clock;
  auto last = clock::now();
  while (!window->closed() && !me.quitRequested()) {
    const auto now = clock::now();
    const float dt = std::clamp(std::chrono::duration<float>(now - last).count(), 0.001f, 0.05f);
    last = now;
    match.Step(dt);
    // Back in the menu after a match: its lobby offers another one (the offer goes with
    // the scene, so each menu gets its own).
    if (!prompt && me.sceneName() == "Menu" && !me.sceneLoadPending()) {
      Engine::Scope scope(me);
      prompt = Ref<AfterMatchPrompt>(AddAfterMatchPrompt(me, [&match] { match.StartAgain(); }, mobile));
    }
    const float spent = std::chrono::duration<float>(clock::now() - now).count();
    if (spent < 1.0f / 120) std::this_thread::sleep_for(std::chrono::duration<float>(1.0f / 120 - spent));
  }
  return 0;
}

int RunPractice(int argc, char** argv) {
  CLI::App cli{"Plays a match against bots in a window, on this machine."};
  int bots = 3;
  std::string map, mode = "score";
  int prop = 0;
  bool mobile = false, software = false;
  std::string profile;
  std::string level = "easy";
  cli.add_option("--bots", bots, "how many bots join you")->check(CLI::Range(1, 3));
  cli.add_option("--level", level, "how well the bots play")->check(CLI::IsMember({"easy", "hard"}));
  cli.add_option("--map", map, "the map (a name under assets/Maps)");
  cli.add_option("--mode", mode, "score: first to a number of kills; time: most kills when the time is up")
      ->check(CLI::IsMember({"score", "time"}));
  cli.add_option("--goal", prop, "kills to win, or seconds of a time match (default 5 kills, 120 s)")
      ->check(CLI::Range(1, 3600));
  cli.add_flag("--touch", mobile, "play with the four on-screen buttons (mouse or touch) instead of the keys");
  cli.add_flag("--software", software, "draw with the software renderer");
  cli.add_option("--profile", profile, "profile folder (settings and data)");
  CLI11_PARSE(cli, argc, argv);
  const GameModeType gameMode = mode == "time" ? GameModeType::TimeBased : GameModeType::ScoreBased;
  if (prop == 0) prop = gameMode == GameModeType::TimeBased ? 120 : 5;
  return PlayLocal(bots, level == "hard" ? BotLevel::Hard : BotLevel::Easy, map, gameMode, prop, mobile, profile,
                   software);
}

}  // namespace

RUMBLE_COMMAND("practice", "play a match against 1-3 bots in a window", RunPractice);

}  // namespace rumble::app
