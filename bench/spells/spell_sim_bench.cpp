// The cost of the simulation in a match: one client's frame with four
// characters and 30 projectiles in flight, and whole bot matches (four full
// clients stepped in turn) in simulated frames per wall second.
#include <benchmark/benchmark.h>

#include "app/demo_match.h"
#include "player/player_attack.h"
#include "spells/spell_projectile.h"
#include "tests/support/match_harness.h"

namespace rumble {
namespace {

constexpr int kProjectiles = 30;

int Flying(Engine& e) {
  int n = 0;
  for (const auto& o : e.objects()) {
    if (o->GetComponent<SpellProjectile>() && !o->destroyRequested()) ++n;
  }
  return n;
}

// Keeps 30 projectiles in flight across the map on the host, each a cast of the
// sine-wave spell that goes through tiles, so they stay in the air and keep
// meeting tiles and characters.
void BM_FrameWithFourCharactersAnd30Projectiles(benchmark::State& state) {
  test::HarnessOptions o;
  o.clients = 4;
  test::MatchHarness h(o);
  if (!h.ReachPlaying("Meadow", GameModeType::TimeBased, 3600)) {
    state.SkipWithError("the match did not start");
    return;
  }
  Engine& host = *h.clients[0].engine;
  Engine::Scope scope(host);
  SpellRef spell = SpellManager::inst()->GetSpell("Sleet Ripple");
  uint32_t k = 0;
  auto refill = [&] {
    for (int n = Flying(host); n < kProjectiles; ++n, ++k) {
      const float y = -3.0f + static_cast<float>(k % 9);
      const float dir = k % 2 ? 1.0f : -1.0f;
      GameObject* p = host.Instantiate(spell->projectileTemplate, {-12.0f * dir, y, 0});
      // A caster id of nobody's: it reports nothing, like a copy on a bystander's client.
      p->GetComponent<SpellProjectile>()->Initiate(SpellProjectileData(-1, false, spell, {spell->projectileSpeed * dir, 0}));
    }
  };
  refill();
  for (auto _ : state) {
    host.Step(1.0f / 60.0f);
    state.PauseTiming();
    refill();
    state.ResumeTiming();
  }
  state.counters["projectiles"] = Flying(host);
  state.counters["objects"] = static_cast<double>(host.objectCount());
}
BENCHMARK(BM_FrameWithFourCharactersAnd30Projectiles)->Unit(benchmark::kMicrosecond);

// A whole first-to-5 match of four bots over the in-memory service.
void BM_FourBotMatchInMemory(benchmark::State& state) {
  double frames = 0, wall = 0, simulated = 0;
  uint32_t seed = 1;
  for (auto _ : state) {
    app::DemoOptions o;
    o.bots = 4;
    o.seed = seed++;
    o.overEnet = false;
    o.backend = false;
    const app::DemoResult r = app::DemoMatch(o).Run();
    if (!r.ok) {
      state.SkipWithError(r.failure.c_str());
      return;
    }
    frames += static_cast<double>(r.frames);
    wall += r.secondsWall;
    simulated += r.secondsSimulated;
  }
  state.counters["sim_frames_per_s"] = frames / wall;
  state.counters["sim_s_per_wall_s"] = simulated / wall;
}
BENCHMARK(BM_FourBotMatchInMemory)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace rumble

BENCHMARK_MAIN();
