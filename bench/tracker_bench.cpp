// Every candidate of every island reaches the session's solution tracker, so turning one away
// must be cheap and must scale over the search threads. Each runs from 1 and 8 threads on one
// tracker whose fronts hold 64 members each; compare items per second.
//
//   turns_dominated_away  the locked part of add for a candidate the fronts dominate: the
//                         shared pre-check only (add computes the errors outside every lock,
//                         so they are given here)
//   cache_lookup          the search threads' lookup: a hash and a probe under the cache mutex
//   offer_known           offer of a candidate the cache knows: its simplification and four
//                         cache operations, no error (t = f0(x, y, z) over 256 rows)
//   offer_dominated       offer of a new candidate the fronts dominate: simplification, four
//                         cache operations (the cache full, so each insert evicts), the
//                         complexity and two errors over 256 rows, and the pre-check

#include "evo/solution/solution_tracker.hpp"
#include "search_bench_support.hpp"
#include "register_ops.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using evo::Individual;
using evo::Safe_solution_tracker;
using evo::Solution;
namespace op = math::op;

using plx_bench::ins;
using plx_bench::input;
using plx_bench::real;

Individual<Solution> member(int k) {
  Individual<Solution> x;
  math::Bytecode b;
  b.ops = {input(0), real(k), ins(op::ADD, 0, 1)};
  x.encoding.equations.push_back(b);
  x.age = k;
  return x;
}

// f0 = sin(x0 * c) + x1 * x2 - exp(x0 / 3.5): one candidate per c, none simplified away.
Individual<Solution> candidate(double c) {
  Individual<Solution> x;
  math::Bytecode b;
  b.ops = {input(0),           real(c),       ins(op::MULTIPLY, 0, 1), ins(op::SIN, 2),
           input(1),           input(2),      ins(op::MULTIPLY, 4, 5), ins(op::ADD, 3, 6),
           real(3.5),          ins(op::DIVIDE, 0, 8), ins(op::EXP, 9), ins(op::SUBTRACT, 7, 10)};
  b.dirty = true;
  x.encoding.equations.push_back(b);
  return x;
}

// Members (k / 1000, 64 - k) in both two-objective views, all mutually non-dominated: they
// dominate every candidate of complexity 0 or more whose errors reach 0.064.
Safe_solution_tracker& shared_tracker() {
  static Safe_solution_tracker* tracker = [] {
    auto* t = new Safe_solution_tracker;
    for (int k = 0; k < 64; ++k)
      t->add_scored(member(k), {k / 1000.0, k / 1000.0, 64 - k, 0.0, 0.0}, [](const Solution&) { return 0.0; }, 0);
    return t;
  }();
  return *tracker;
}

search_bench::Search_settings& shared_settings() {
  static search_bench::Search_settings* s = [] {
    hv::Random_state g(7);
    return new search_bench::Search_settings(g);
  }();
  return *s;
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

// One candidate per thread, made known by a first offer (turned away by the fronts).
const std::vector<Individual<Solution>>& known_candidates() {
  static const std::vector<Individual<Solution>>* known = [] {
    auto* out = new std::vector<Individual<Solution>>;
    for (int k = 0; k < 8; ++k) {
      out->push_back(candidate(0.5 + k));
      if (shared_tracker().offer(out->back(), shared_settings().settings, 0)) out->clear();
    }
    return out;
  }();
  return *known;
}

void BM_tracker_offer_known(benchmark::State& state) {
  Safe_solution_tracker& t = shared_tracker();
  evo::Desktop_settings& settings = shared_settings().settings;
  const auto& known = known_candidates();
  if (known.size() <= static_cast<std::size_t>(state.thread_index())) {
    state.SkipWithError("a candidate entered a front");
    return;
  }
  Individual<Solution> x = known[static_cast<std::size_t>(state.thread_index())];
  const std::int64_t evaluations = settings.evaluations;
  for (auto _ : state) benchmark::DoNotOptimize(t.offer(x, settings, 0));
  state.SetItemsProcessed(state.iterations());
  if (settings.evaluations != evaluations) state.SkipWithError("a known candidate was scored");
}
BENCHMARK(BM_tracker_offer_known)->Threads(1)->Threads(8)->UseRealTime();

void BM_tracker_offer_dominated(benchmark::State& state) {
  Safe_solution_tracker& t = shared_tracker();
  evo::Desktop_settings& settings = shared_settings().settings;
  const std::size_t members = t.training_front().size();
  // A constant of its own per thread and offer, so that every candidate is new.
  std::int64_t k = 0;
  bool entered = false;
  for (auto _ : state) {
    Individual<Solution> x = candidate(2.0 + state.thread_index() + 1e-7 * double(++k));
    entered |= t.offer(x, settings, 0);
  }
  state.SetItemsProcessed(state.iterations());
  if (entered || t.training_front().size() != members) state.SkipWithError("a candidate entered a front");
}
BENCHMARK(BM_tracker_offer_dominated)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
