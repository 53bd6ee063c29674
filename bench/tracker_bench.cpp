// Every candidate of every island reaches the session's solution tracker, so turning one away
// must be cheap and must scale over the search threads: a candidate the fronts dominate costs
// the shared pre-check only (its errors are given here, as add computes them outside every
// lock), and the search threads' cache lookup costs a hash and a probe under the cache mutex. Run from 1 and
// 8 threads on one tracker whose fronts hold 64 members each; compare items per second.

#include "evo/solution/solution_tracker.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using evo::Individual;
using evo::Safe_solution_tracker;
using evo::Solution;

Individual<Solution> member(int k) {
  Individual<Solution> x;
  math::Bytecode b;
  math::RegisterOp input(math::Op(math::op::INPUT_VARIABLE), 0, 0, 0);
  math::RegisterOp constant(math::Op(math::op::CONSTANT), 0, 0, 0);
  constant.op.real = k;
  b.ops = {input, constant, math::RegisterOp(math::Op(math::op::ADD), 0, 1, 0)};
  x.encoding.equations.push_back(b);
  x.age = k;
  return x;
}

// Members (k, 64 - k) in both two-objective views, all mutually non-dominated.
Safe_solution_tracker& shared_tracker() {
  static Safe_solution_tracker* tracker = [] {
    auto* t = new Safe_solution_tracker;
    for (int k = 0; k < 64; ++k)
      t->add_scored(member(k), {double(k), double(k), 64 - k, 0.0, 0.0}, [](const Solution&) { return 0.0; }, 0);
    return t;
  }();
  return *tracker;
}

void BM_tracker_turns_dominated_away(benchmark::State& state) {
  Safe_solution_tracker& t = shared_tracker();
  const Individual<Solution> x = member(1000);
  for (auto _ : state) {
    // (k + 1, 64 - k + 1): dominated in both fronts.
    const int k = static_cast<int>(state.iterations() % 64);
    benchmark::DoNotOptimize(
        t.add_scored(x, {k + 1.0, k + 1.0, 65 - k, 1.0, 1.0}, [](const Solution&) { return 0.0; }, 0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_tracker_turns_dominated_away)->Threads(1)->Threads(8)->UseRealTime();

void BM_tracker_cache_lookup(benchmark::State& state) {
  Safe_solution_tracker& t = shared_tracker();
  const Individual<Solution> x = member(3);
  for (auto _ : state) {
    bool flag = false;
    benchmark::DoNotOptimize(t.find_in_cache(x, flag));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_tracker_cache_lookup)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
