// What the search computes for every candidate it breeds: the solution's hash (the key of the
// solution caches), the nesting check, and the complexity with the three weights 0 (the
// default; relation t = f0(x, y, z)). Each runs over 256 random solutions of one 32-instruction equation, with their
// live flags fresh as the search keeps them. Reported per call: the time, and the heap
// allocations (allocation_counter.hpp), which must be 0. Then the breeding loop over data: the
// fitness on a 32-entry predictor and conform (both without allocation once the scratch has
// grown), and one child (crossover, mutation, conform) at the rates 0 and 1.

#include "allocation_counter.hpp"
#include "evo/engine/fitness_predictor.hpp"
#include "evo/solution/fitness_context.hpp"
#include "evo/solution/solution.hpp"
#include "search_bench_support.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using search_bench::equation_context;

constexpr int solution_count = 256;

std::vector<evo::Solution> random_solutions() {
  const math::Context ctx = equation_context();
  hv::Random_state g(42);
  std::vector<evo::Solution> out(solution_count);
  for (evo::Solution& s : out) {
    s.equations.resize(1);
    s.equations[0].randomize(32, g, ctx);
    s.equations[0].update_live();
  }
  return out;
}

// Runs `call` on every solution per iteration; counts allocations over the calls only.
template <class Call>
void per_solution(benchmark::State& state, const std::vector<evo::Solution>& solutions, Call call) {
  std::uint64_t counted = 0;
  for (auto _ : state) {
    const std::uint64_t before = plx_bench::allocation_count();
    for (const evo::Solution& s : solutions) benchmark::DoNotOptimize(call(s));
    counted += plx_bench::allocation_count() - before;
  }
  const double calls = static_cast<double>(state.iterations()) * solution_count;
  state.SetItemsProcessed(static_cast<std::int64_t>(calls));
  state.counters["allocs_per_call"] = static_cast<double>(counted) / calls;
}

void BM_solution_hash(benchmark::State& state) {
  const std::vector<evo::Solution> solutions = random_solutions();
  per_solution(state, solutions, [](const evo::Solution& s) { return s.hash_value(); });
}
BENCHMARK(BM_solution_hash);

void BM_solution_nesting_check(benchmark::State& state) {
  const std::vector<evo::Solution> solutions = random_solutions();
  per_solution(state, solutions, [](const evo::Solution& s) { return evo::has_illegal_nesting(s.equations[0]); });
}
BENCHMARK(BM_solution_nesting_check);

void BM_solution_complexity(benchmark::State& state) {
  const std::vector<evo::Solution> solutions = random_solutions();
  evo::Desktop_settings settings;
  search_bench::describe_relation(settings);
  per_solution(state, solutions, [&](const evo::Solution& s) { return s.complexity(settings); });
}
BENCHMARK(BM_solution_complexity);

// The breeding loop's settings: t = f0(x, y, z) over 256 rows, 32-entry fitness predictor,
// the default metric (mean absolute error) and the operators of equation_context().
struct Breeding {
  hv::Random_state g{7};
  search_bench::Search_settings search{g};
  evo::Desktop_settings& settings = search.settings;
  evo::Fitness_predictor predictor;
  std::vector<evo::Solution> solutions;

  Breeding() {
    for (int k = 0; k < 32; ++k) predictor.samples.push_back({0, hv::random_int(g, 0, 255)});
    solutions.resize(solution_count);
    for (evo::Solution& s : solutions) s.randomize(g, settings);
  }
  evo::Fitness_context context() { return {&settings, &predictor, 0}; }
};

void BM_solution_fitness(benchmark::State& state) {
  Breeding b;
  const evo::Fitness_context context = b.context();
  per_solution(state, b.solutions, [&](const evo::Solution& s) { return s.fitness(context); });
}
BENCHMARK(BM_solution_fitness);

void BM_solution_conform(benchmark::State& state) {
  Breeding b;
  hv::Random_state g(3);
  std::uint64_t counted = 0;
  for (auto _ : state) {
    const std::uint64_t before = plx_bench::allocation_count();
    for (evo::Solution& s : b.solutions) benchmark::DoNotOptimize(s.conform(g, b.settings));
    counted += plx_bench::allocation_count() - before;
  }
  const double calls = static_cast<double>(state.iterations()) * solution_count;
  state.SetItemsProcessed(static_cast<std::int64_t>(calls));
  state.counters["allocs_per_call"] = static_cast<double>(counted) / calls;
}
BENCHMARK(BM_solution_conform);

// One child per item: a copy of one parent crossed with another, mutated at the rate given as
// the argument in percent, and conformed.
void BM_solution_breed_child(benchmark::State& state) {
  Breeding b;
  const evo::Fitness_context context = b.context();
  const double rate = static_cast<double>(state.range(0)) / 100.0;
  hv::Random_state g(11);
  std::size_t k = 0;
  for (auto _ : state) {
    evo::Solution child = b.solutions[k % solution_count];
    child.crossover(b.solutions[(k * 7 + 3) % solution_count], g, context);
    child.mutate(g, context, rate);
    benchmark::DoNotOptimize(child.conform(g, b.settings));
    ++k;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_solution_breed_child)->Arg(0)->Arg(100);

}  // namespace
