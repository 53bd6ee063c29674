/*
 * Times single hv::random_int draws, with the generator constructed outside the measured loop.
 */
#include "utility/random.hpp"

#include <benchmark/benchmark.h>

static void BM_random_int(benchmark::State& state) {
  hv::Random_state g;
  for (auto _ : state) benchmark::DoNotOptimize(hv::random_int(g, 0, 1000));
}
BENCHMARK(BM_random_int);
