// The linear population spends nearly all its time in term refits, so what matters is how much
// its own work (enumeration, size estimate and probe, term copies, the model's error, the queue
// push) adds to them, and how soon it offers the exact model. Setup: 10^4 rows, five inputs
// drawn uniform in [-2, 2] from a fixed seed, y = v0*v1 + v2*v3 - v1*v4, metric 1, share 0 of 1,
// no tracker, the budget clock frozen.
//
// BM_linear_variable_pass: item 0. BM_linear_stage2_sweep: the first sweep of stage 2, its 15
// candidates and nothing of the second sweep; items/s is candidates refitted per second.
// BM_linear_stage2_refits: the refits of the same 15 term lists alone, the reference of the
// sweep. BM_linear_exact_model: stage 2 until the list of the three products is offered.
// Goals: the sweep within 1.1 times the reference; the exact model within the first three
// sweeps of stage 2.

#include "evo/engine/linear_population.hpp"
#include "evo/engine/migration_queue.hpp"
#include "evo/settings/final_settings.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_series.hpp"
#include "math/data/data_set.hpp"
#include "math/expr/find_op.hpp"
#include "math/expr/op_catalog.hpp"
#include "utility/random.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

std::shared_ptr<evo::Search_settings> products_settings() {
  auto s = std::make_shared<evo::Desktop_settings>();
  s->set_variables({"v0", "v1", "v2", "v3", "v4", "y"});
  constexpr int rows = 10000;
  math::Data_set data;
  math::Data_series series(rows, 7);
  // Independent inputs, so that each product of y stands out from the others and from the
  // squares (sampled sines of related frequencies alias into correlated columns).
  hv::Random_state g(4711);
  for (int r = 0; r < rows; ++r) {
    double v[5];
    for (double& value : v) value = 4 * hv::random_uniform01(g) - 2;
    series.x[0][r] = r + 1;
    for (int i = 0; i < 5; ++i) series.x[static_cast<std::size_t>(i + 1)][r] = v[i];
    series.x[6][r] = v[0] * v[1] + v[2] * v[3] - v[1] * v[4];
  }
  data.series.push_back(std::move(series));
  data.update_stats();
  *s->data_original = data;
  s->fitness_metric = 1;
  s->set_search_relation(math::Expression::from_string("y = f(v0, v1, v2, v3, v4)", s->context), true);
  return evo::make_search_settings(*s, s->data_original, true);
}

math::Expression product(std::int32_t a, std::int32_t b) {
  return evo::Monomial_enumerator{5, {a, b}}.expression();
}

// A population whose budget never runs out unless `stop` is set.
struct Frozen {
  std::shared_ptr<evo::Search_settings> settings = products_settings();
  evo::Migration_queue queue;
  evo::Linear_population population{settings, 0, 1, nullptr, &queue};
  bool stop = false;
  Frozen() {
    population.now = [this] {
      return stop ? evo::Linear_population::Clock::time_point::max() : evo::Linear_population::Clock::time_point{};
    };
  }
  void start() {
    stop = false;
    queue.clear();
    population.item_counter = 0;
    population.reset_timer();
  }
};

void BM_linear_variable_pass(benchmark::State& state) {
  Frozen f;
  for (auto _ : state) {
    f.start();
    f.population.variable_pass();
  }
}
BENCHMARK(BM_linear_variable_pass)->Unit(benchmark::kMillisecond);

// Thrown by the observer at the first offer of the second sweep, before its refit.
struct End_of_sweep {};

// The term lists of the first sweep of stage 2, in their order: every monomial of degree 2.
std::vector<std::vector<math::Expression>> first_sweep_lists() {
  std::vector<std::vector<math::Expression>> lists;
  for (evo::Monomial_enumerator m{5, {0, 0}}; m.indices.size() == 2; m.next()) lists.push_back({m.expression()});
  return lists;
}

void BM_linear_stage2_sweep(benchmark::State& state) {
  Frozen f;
  std::int64_t candidates = 0;
  f.population.offer_observer = [&](const std::vector<math::Expression>& terms) {
    // The second sweep starts with a list of two terms.
    if (terms.size() > 1) throw End_of_sweep();
    ++candidates;
  };
  for (auto _ : state) {
    f.start();
    try {
      f.population.run_stage(2);
    } catch (const End_of_sweep&) {
    }
  }
  state.SetItemsProcessed(candidates);
}
BENCHMARK(BM_linear_stage2_sweep)->Unit(benchmark::kMillisecond);

void BM_linear_stage2_refits(benchmark::State& state) {
  Frozen f;
  const auto lists = first_sweep_lists();
  std::int64_t n = 0;
  for (auto _ : state) {
    for (const auto& terms : lists) {
      std::vector<math::Expression> copy = terms;
      benchmark::DoNotOptimize(
          f.population.refitter.refit(f.population.model.encoding, std::move(copy), *f.settings->training_view, 5, {}));
    }
    n += static_cast<std::int64_t>(lists.size());
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_linear_stage2_refits)->Unit(benchmark::kMillisecond);

void BM_linear_exact_model(benchmark::State& state) {
  Frozen f;
  const std::vector<math::Expression> exact = {product(1, 0), product(3, 2), product(4, 1)};
  // Sweep s offers lists of s terms.
  std::size_t sweeps = 0;
  bool found = false;
  f.population.offer_observer = [&](const std::vector<math::Expression>& terms) {
    sweeps = std::max(sweeps, terms.size());
    bool all = terms.size() == exact.size();
    for (const auto& t : exact) all = all && math::find_op(terms.begin(), terms.end(), t) != terms.end();
    if (all) f.stop = true;  // seen after this refit, which completes the offer
    found = found || all;
  };
  for (auto _ : state) {
    f.start();
    sweeps = 0;
    found = false;
    f.population.run_stage(2);
  }
  state.counters["sweeps"] = static_cast<double>(sweeps);
  state.counters["found"] = found ? 1 : 0;
}
BENCHMARK(BM_linear_exact_model)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
