// `rumble --headless --screenshot FILE --at SECONDS`: steps the game on the
// simulated clock to that moment and writes the frame as a PNG, drawn by the
// software renderer (no display needed).
#include <CLI/CLI.hpp>

#include <cstdio>

#include "app/commands.h"
#include "app/content.h"
#include "app/local_match.h"
#include "app/showcase_scene.h"
#include "platform/core/engine.h"
#include <memory>
#include "platform/render/offscreen.h"
#include "platform/render/renderer.h"
#include "platform/resources/resources.h"

namespace rumble::app {
namespace {

int RunScreenshot(int argc, char** argv) {
  CLI::App cli{"Writes one frame of the game, at a moment of its simulated clock, as a PNG."};
  bool headless = true;
  std::string file;
  float at = 2;
  float fps = 60;
  uint32_t seed = 1;
  int width = 1280, height = 720;
  std::string profile;
  bool showcase = false;
  ShowcaseOptions show;
  int players = 4;
  std::string map;
  bool timeMode = false;
  cli.add_flag("--headless", headless, "run without a window (the default here)");
  cli.add_option("--screenshot", file, "the PNG to write")->required();
  cli.add_option("--at", at, "seconds of game time at which to take the frame")->check(CLI::Range(0.0f, 3600.0f));
  cli.add_option("--fps", fps, "simulated frames per second")->check(CLI::Range(1.0f, 1000.0f));
  cli.add_option("--seed", seed, "seed of the random source");
  cli.add_option("--width", width, "image width in pixels")->check(CLI::Range(64, 7680));
  cli.add_option("--height", height, "image height in pixels")->check(CLI::Range(36, 4320));
  cli.add_option("--profile", profile, "profile folder (settings and data)");
  cli.add_option("--players", players, "participants of the match")->check(CLI::Range(2, 4));
  cli.add_option("--map", map, "the map (a name under assets/Maps)");
  cli.add_flag("--time-mode", timeMode, "a time-based match of 60 seconds instead of first to 5 kills");
  cli.add_flag("--showcase", showcase, "draw the showcase scene of the game's art instead of a match");
  cli.add_option("--center", show.centerText, "showcase: the centre line's text");
  cli.add_option("--center-panel", show.centerPanel, "showcase: the panel whose colour the centre line takes")
      ->check(CLI::Range(0, 3));
  CLI11_PARSE(cli, argc, argv);

  const float step = 1.0f / fps;
  std::unique_ptr<Engine> showcaseEngine;
  std::unique_ptr<LocalMatch> match;
  if (showcase) {
    EngineConfig config;
    config.name = "screenshot";
    config.seed = seed;
    config.profileDir = profile;
    config.logToConsole = false;
    showcaseEngine = std::make_unique<Engine>(config);
    RegisterShowcaseScene(*showcaseEngine, show);
    showcaseEngine->LoadScene("Showcase");
    while (showcaseEngine->Now() + step * 0.5f < at) showcaseEngine->Step(step);
  } else {
    // A local match of four scripted players; the frame is the host's view.
    LocalMatchOptions o;
    o.participants = players;
    o.map = map;
    o.gameMode = timeMode ? GameModeType::TimeBased : GameModeType::ScoreBased;
    o.gameModeProp = timeMode ? 60 : 5;
    o.seed = seed;
    o.hostProfileDir = profile;
    match = std::make_unique<LocalMatch>(o);
    if (!match->Start(step)) {
      std::fprintf(stderr, "rumble: the match did not start: %s\n", match->failure().c_str());
      return 1;
    }
    while (match->host().Now() + step * 0.5f < at) match->Step(step);
  }
  Engine& engine = showcase ? *showcaseEngine : match->host();
  if (engine.Now() == 0) engine.Step(step);

  OffscreenTarget target(width, height);
  if (!target.ok()) {
    std::fprintf(stderr, "rumble: cannot make a render target\n");
    return 1;
  }
  RendererSettings rs;
  rs.assetsDir = engine.resources().root();
  rs.log = &engine.log();
  rs.backdrop = LoadBackdrop(engine);
  Renderer renderer(target.renderer(), rs);
  {
    Engine::Scope scope(engine);
    renderer.DrawFrame(engine);
  }
  std::string error;
  if (!target.SavePng(file, &error)) {
    std::fprintf(stderr, "rumble: cannot write %s: %s\n", file.c_str(), error.c_str());
    return 1;
  }
  std::printf("wrote %s at %.2f s (%d sprites, %d particles, %d widgets)\n", file.c_str(), engine.Now(),
              renderer.lastFrame().sprites, renderer.lastFrame().particles, renderer.lastFrame().widgets);
  return 0;
}

}  // namespace

RUMBLE_COMMAND("screenshot", "write a frame of the game as a PNG (no display needed)", RunScreenshot);

}  // namespace rumble::app
