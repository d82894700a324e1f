// The CPU cost of one login: an argon2id check at the backend's default cost.
#include <benchmark/benchmark.h>

#include "backend/passwords.h"

namespace {

void BM_LoginCheck(benchmark::State& state) {
  if (!rumble::backend::InitPasswords()) state.SkipWithError("libsodium cannot start");
  const rumble::backend::PasswordCost cost;
  const auto hash = rumble::backend::HashPassword("correct horse battery", cost);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rumble::backend::VerifyPassword(*hash, "correct horse battery"));
  }
  state.SetLabel("argon2id opslimit " + std::to_string(cost.opslimit) + ", memlimit " +
                 std::to_string(cost.memlimit >> 20) + " MiB");
}
BENCHMARK(BM_LoginCheck)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
