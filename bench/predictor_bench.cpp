// The predictor side of a generation: t = f0(x, y, z) over 10,000 training rows, the mean
// squared error (metric 1), 8 trainers drawn with a fixed state, 8 predictors of 32 samples.
//
// - BM_predictor_evaluate: one predictor's score; BM_predictor_trainer_fitness: the 8
//   Solution::fitness calls of the trainers on the same rows, the floor evaluate adds its
//   order and error terms to (their ratio is the overhead). Both report heap allocations per
//   call, which must be 0 once the evaluation scratch has grown; so must hill_climb's
//   (BM_predictor_hill_climb).
// - BM_predictor_pass: fill on a full set, hill_climb of every predictor, refill, breed and
//   select, as a generation's predictor pass runs them.
// - BM_trainer_update: one trainer renewal against a solution population of 64.

#include "allocation_counter.hpp"
#include "evo/engine/fitness_predictor.hpp"
#include "evo/engine/predictor_population.hpp"
#include "evo/engine/solution_population.hpp"
#include "evo/engine/trainer_set.hpp"
#include "evo/solution/fitness_context.hpp"
#include "search_bench_support.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

void fixed_seed(hv::Random_state& g) { g.seed(11u); }

struct Predictor_pass {
  hv::Random_state g{7};
  search_bench::Search_settings search{g, 10000};
  evo::Desktop_settings& settings = search.settings;
  evo::Trainer_set trainers;
  evo::Predictor_population predictors;

  Predictor_pass() {
    settings.fitness_metric = 1;
    trainers.seed_update = fixed_seed;
    hv::Random_state draws(3);
    trainers.fill(draws, trainer_context());
    predictors.refill(draws, context());
  }
  evo::Predictor_context context() { return {&settings, &trainers, 0}; }
  evo::Trainer_context trainer_context() { return {&settings, 0}; }
};

// Runs `call` per iteration and reports its allocations per call.
template <class Call>
void counted(benchmark::State& state, Call call) {
  call();  // grows the evaluation scratch
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = plx_bench::allocation_count();
    call();
    allocations += plx_bench::allocation_count() - before;
  }
  state.counters["allocs_per_call"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_predictor_evaluate(benchmark::State& state) {
  Predictor_pass pass;
  const evo::Fitness_predictor& p = pass.predictors.members.front();
  counted(state, [&] { benchmark::DoNotOptimize(p.evaluate(pass.context())); });
}
BENCHMARK(BM_predictor_evaluate);

void BM_predictor_trainer_fitness(benchmark::State& state) {
  Predictor_pass pass;
  const evo::Fitness_predictor& p = pass.predictors.members.front();
  const evo::Fitness_context context{&pass.settings, &p, 0};
  counted(state, [&] {
    for (const auto& t : pass.trainers.members) benchmark::DoNotOptimize(t.encoding.fitness(context));
  });
}
BENCHMARK(BM_predictor_trainer_fitness);

void BM_predictor_hill_climb(benchmark::State& state) {
  Predictor_pass pass;
  evo::Fitness_predictor& p = pass.predictors.members.front();
  counted(state, [&] { benchmark::DoNotOptimize(p.hill_climb(pass.g, pass.context())); });
}
BENCHMARK(BM_predictor_hill_climb);

void BM_predictor_pass(benchmark::State& state) {
  Predictor_pass pass;
  for (auto _ : state) {
    pass.trainers.fill(pass.g, pass.trainer_context());
    for (evo::Fitness_predictor& p : pass.predictors.members) p.fitness = p.hill_climb(pass.g, pass.context());
    pass.predictors.refill(pass.g, pass.context());
    pass.predictors.breed(pass.g, pass.context());
    pass.predictors.select(pass.context());
    for (evo::Fitness_predictor& p : pass.predictors.members) ++p.age;
  }
}
BENCHMARK(BM_predictor_pass)->Unit(benchmark::kMillisecond);

void BM_trainer_update(benchmark::State& state) {
  Predictor_pass pass;
  evo::Solution_population solutions;
  const evo::Fitness_context scoring{&pass.settings, &pass.predictors.members.front(), 0};
  for (int i = 0; i < 64; ++i) {
    evo::Individual<evo::Solution> s;
    s.encoding.randomize(pass.g, pass.settings);
    s.fitness = s.encoding.fitness(scoring);
    solutions.members.push_back(std::move(s));
  }
  const evo::Trainer_set start = pass.trainers;
  for (auto _ : state) {
    state.PauseTiming();
    pass.trainers = start;
    state.ResumeTiming();
    pass.trainers.update(solutions, pass.predictors, pass.trainer_context());
  }
}
BENCHMARK(BM_trainer_update)->Unit(benchmark::kMillisecond);

}  // namespace
