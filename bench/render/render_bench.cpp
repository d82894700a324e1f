// A frame of a four-character match: drawn at 1280x720 by the software target,
// and stepped headless (no drawing) for comparison.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/content.h"
#include "app/showcase_scene.h"
#include "platform/core/engine.h"
#include "platform/render/offscreen.h"
#include "platform/render/renderer.h"
#include "platform/render/sprite.h"
#include "platform/resources/resources.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace rumble;

std::unique_ptr<Engine> MakeMatch() {
  EngineConfig c;
  c.name = "bench";
  c.logToConsole = false;
  static const test::TempDir dir("rumble-render-bench");
  c.profileDir = dir.str();
  auto e = std::make_unique<Engine>(c);
  app::ShowcaseOptions o;
  o.centerText = "3";
  app::RegisterShowcaseScene(*e, o);
  e->LoadScene("Showcase");
  for (int i = 0; i < 10; ++i) e->Step(1.0f / 60);
  return e;
}

void BM_RenderedFrame(benchmark::State& state) {
  auto engine = MakeMatch();
  OffscreenTarget target(1280, 720);
  RendererSettings rs;
  rs.assetsDir = engine->resources().root();
  if (state.range(0) != 0) rs.backdrop = app::LoadBackdrop(*engine);
  rs.drawUi = state.range(1) != 0;
  Renderer renderer(target.renderer(), rs);
  renderer.DrawFrame(*engine);  // loads the pictures and glyphs once
  long frame = 0;
  for (auto _ : state) {
    // Keep an effect going, as a match with deaths and spawns has.
    if (frame++ % 40 == 0) {
      Engine::Scope scope(*engine);
      GameObject& fx = engine->CreateObject("Effect");
      fx.SetPosition(engine->Find("Player0")->position());
      auto& effect = fx.AddComponent<ParticleEffect>();
      effect.effect = frame % 80 == 1 ? "playerDeath" : "playerTeleport";
      engine->Destroy(&fx, 1.2f);
    }
    engine->Step(1.0f / 60);
    Engine::Scope scope(*engine);
    renderer.DrawFrame(*engine);
  }
  state.counters["sprites"] = renderer.lastFrame().sprites;
  state.counters["particles"] = renderer.lastFrame().particles;
  state.counters["widgets"] = renderer.lastFrame().widgets;
}
// Arguments: backdrop on/off, UI on/off; the full frame is 1/1.
BENCHMARK(BM_RenderedFrame)->ArgNames({"backdrop", "ui"})->Args({1, 1})->Args({0, 1})->Args({1, 0})->Args({0, 0})
    ->Unit(benchmark::kMillisecond);

void BM_HeadlessFrame(benchmark::State& state) {
  auto engine = MakeMatch();
  for (auto _ : state) engine->Step(1.0f / 60);
}
BENCHMARK(BM_HeadlessFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
