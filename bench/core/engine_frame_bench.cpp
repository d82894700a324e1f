// One headless frame of a scene of 1,000 objects with three components each:
// a mover that walks its object, a spinner that eases its rotation, and a
// counter that ticks in the fixed step — the shape of a busy match.
#include <benchmark/benchmark.h>

#include "platform/core/engine.h"
#include "tests/support/temp_dir.h"

namespace rumble {
namespace {

class Mover : public Component {
 public:
  Vec3 velocity{1, 0, 0};
  void Update() override {
    Vec3 p = gameObject().localPosition() + velocity * engine().DeltaTime();
    if (p.x > 20) p.x = -20;
    gameObject().SetLocalPosition(p);
  }
};
class Spinner : public Component {
 public:
  void LateUpdate() override { gameObject().SetLocalRotation(gameObject().localRotation() + 30 * engine().DeltaTime()); }
};
class Ticker : public Component {
 public:
  int ticks = 0;
  void FixedUpdate() override { ++ticks; }
};

void BM_HeadlessFrame(benchmark::State& state) {
  const test::TempDir dir("rumble-bench-engine");
  EngineConfig config;
  config.name = "bench";
  config.profileDir = dir.str();
  config.logToConsole = false;
  Engine engine(config);
  {
    Engine::Scope scope(engine);
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
      GameObject& o = engine.CreateObject("obj");
      o.SetLocalPosition({static_cast<float>(i % 40) - 20, static_cast<float>(i / 40), 0});
      o.AddComponent<Mover>();
      o.AddComponent<Spinner>();
      o.AddComponent<Ticker>();
    }
  }
  engine.Step(1.0f / 60);
  for (auto _ : state) engine.Step(1.0f / 60);
  state.counters["us_per_frame"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
      benchmark::Counter::kIs1000);
}
BENCHMARK(BM_HeadlessFrame)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rumble

BENCHMARK_MAIN();
