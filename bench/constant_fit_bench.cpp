// The least-squares constant fit runs on candidates offered to the front and before the
// occasional simplex fit, so what one fit costs beside one fitness evaluation of the same
// candidate sets how often the search can afford it. BM_constant_fit is one fit of 40
// iterations at most from wrong constants (1, 3 and 6 of them, inside exp, a quotient and a
// power) over 1000 rows, of which the fit uses 256; BM_candidate_fitness is one fitness of the
// same candidate on 32 predictor rows. Goal: a fit that converges (candidate 0) within 100
// fitness evaluations of its candidate.

#include "search_bench_support.hpp"

#include "evo/engine/fitness_predictor.hpp"
#include "evo/solution/constant_fit.hpp"
#include "evo/solution/fitness_context.hpp"
#include "evo/solution/solution.hpp"
#include "math/parse/parse.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// Candidates with 1, 3 and 6 live constants, all away from the law's.
const char* const candidate_texts[] = {
    "x0/(exp(x0/(x1 + 2.5)) - 1)",
    "0.7*x0/(exp(x0/(x1 + 2.5)) - 1.3)",
    "0.7*x0/(exp(0.8*x0/(x1 + 2.5)) - 1.3) + 0.1*x2^1.2 + 0.3",
};

// t = x / (exp(x / (y + 1.5)) - 1) + 0.2 z^1.5 over 1000 rows, x, y, z in [1, 3).
struct Fit_case {
  std::unique_ptr<search_bench::Search_settings> s;
  evo::Fitness_predictor predictor;
  evo::Solution candidate;

  explicit Fit_case(int which) {
    hv::Random_state g(41);
    s = std::make_unique<search_bench::Search_settings>(g, 1000);
    auto& x = s->data->series[0].x;
    for (int r = 0; r < x[0].size(); ++r) {
      for (std::size_t v = 0; v < 3; ++v) x[v][r] = 0.5 * x[v][r] + 1.5;
      x[3][r] = x[0][r] / (std::exp(x[0][r] / (x[1][r] + 1.5)) - 1) + 0.2 * std::pow(x[2][r], 1.5);
    }
    s->data->update_stats();
    s->settings.full_view = math::make_data_set_view(*s->data);
    s->settings.training_view = math::make_data_set_view(*s->data);
    s->settings.fitness_metric = 1;
    for (int r = 0; r < 1000; r += 31) predictor.samples.push_back({0, r});
    math::Expression e;
    math::parse_expression(candidate_texts[which], s->settings.context.function_context[0], e);
    candidate.equations.push_back(math::Bytecode(e));
  }
  evo::Fitness_context context() { return {&s->settings, &predictor, 0}; }
};

void BM_constant_fit(benchmark::State& state) {
  Fit_case k(static_cast<int>(state.range(0)));
  const double before = k.candidate.fitness(k.context());
  bool kept = true;
  std::int64_t iterations = 0, work = 0;
  for (auto _ : state) {
    evo::Solution s = k.candidate;
    const evo::Constant_fit_outcome out = evo::fit_constants(s, k.context(), 40, before);
    kept = kept && out.kept;
    iterations += out.iterations;
    work += out.work;
    benchmark::DoNotOptimize(s.equations.data());
  }
  if (!kept) state.SkipWithError("the fit kept nothing");
  state.counters["iterations"] = benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kAvgIterations);
  state.counters["row_evaluations"] = benchmark::Counter(static_cast<double>(work), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_constant_fit)->ArgName("candidate")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_candidate_fitness(benchmark::State& state) {
  Fit_case k(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(k.candidate.fitness(k.context()));
}
BENCHMARK(BM_candidate_fitness)->ArgName("candidate")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
