// `rumble --headless`: steps the game on a simulated clock as fast as the
// machine allows, for a number of frames or until the game quits.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>

#include "base/option_checks.h"
#include "app/commands.h"
#include "app/sample_scene.h"
#include "platform/core/engine.h"

namespace rumble::app {
namespace {

// The run is frame-based, not time-based: 600 frames at 60 fps are 10 simulated seconds, however
// long the machine takes over them.
int RunHeadless(int argc, char** argv) {
  CLI::App cli{"Steps the game without a window, on a simulated clock."};
  bool headless = true;
  long frames = 600;
  float fps = 60;
  uint32_t seed = 1;
  std::string profile;
  cli.add_flag("--headless", headless, "run without a window (the default here)");
  cli.add_option("--frames", frames, "frames to step (0: until the game quits)")->check(rumble::options::FiniteNonNegative());
  cli.add_option("--fps", fps, "simulated frames per second")->check(rumble::options::FiniteRange(1, 1000));
  cli.add_option("--seed", seed, "seed of the random source");
  cli.add_option("--profile", profile, "profile folder (settings and data)");
  // On a parse error or --help this macro returns from the function with CLI11's exit code, so no
  // engine is built for bad arguments.
  CLI11_PARSE(cli, argc, argv);

  EngineConfig config;
  config.name = "headless";
  config.seed = seed;
  config.profileDir = profile;
  Engine engine(config);
  RegisterSampleScene(engine);
  engine.LoadScene("Sample");
  const auto start = std::chrono::steady_clock::now();
  long stepped = 0;
  // With --frames 0 the first test is true on every pass and only a quit request ends the loop.
  // The test comes before the step, so a game that has asked to quit is not stepped again.
  while ((frames == 0 || stepped < frames) && !engine.quitRequested()) {
    engine.Step(1.0f / fps);
    ++stepped;
  }
  // The wall time is taken before the report is built, so it covers the stepping alone.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s\n", SampleSceneReport(engine).c_str());
  std::printf("stepped %ld frames: %.1f s simulated in %.3f s of wall time\n", stepped, engine.Now(), wall);
  return 0;
}

}  // namespace

RUMBLE_COMMAND("headless", "step the game without a window", RunHeadless);

}  // namespace rumble::app
