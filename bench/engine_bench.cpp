// The whole local search: islands stepping in their own threads over 10,000 rows of
// y = x0 x1 + sin(x2) (x0, x1, x2 uniform in [-2, 2], fixed seed), y = f(x0, x1, x2), the mean
// squared error (metric 1), building blocks + - * / sin cos exp log and constants, the default
// island, 32 predictor samples.
//
// - BM_engine_throughput/threads:n: a session of n islands without the linear thread, 2 s of
//   warm-up, then 20 s measured. Counters, total and per thread: candidate evaluations per
//   second (the islands' own tallies), rows evaluated per second (the settings' count), and
//   heap allocations per candidate evaluation; per_thread_ratio is the per-thread candidate
//   rate over the 1-thread run's (when that ran first). Goals: the ratio at least 0.8 at 8
//   threads for both rates; at least 1e5 candidate evaluations per second at 1 thread.
// - BM_island_generations: one island (island 0, linked to a tracker and a queue of its own)
//   stepped 150 (or 2000) generations on this thread from a fixed seed, the trainer renewal seeded too, so
//   that every run does the same work: the figure to profile (valgrind --tool=callgrind
//   --benchmark_filter=BM_island_generations) and to compare instruction counts between
//   versions. cand_per_cpu_s is per second of this thread's processor time.
// - BM_engine_find: 8 islands and the linear thread, as the client starts them; the wall time
//   until the training front holds a member whose training error is below 1e-6 times the
//   variance of y, polled every 100 ms (seconds_to_find; -1 when 120 s pass). Goal: 60 s.
//
// Run these on a quiet machine (one at a time, nothing else running): every rate per wall
// second is a share of the cores; cpu_share says how much of n cores the islands had, and
// cand_per_cpu_s is the candidate rate per second of processor time (of any thread, so it is
// the rate of one thread per processor-second). cpu_ratio is that rate over the 1-thread
// run's: on a loaded machine it shows what the islands cost each other (locks, shared lines)
// apart from the cores they did not get, which per_thread_ratio mixes in. An island's rate
// falls as it ages (breeding redraws more children before one reaches the tracker's target
// complexity), so islands starved of processor time stay younger and score higher per
// processor-second: on a loaded machine compare versions with BM_island_generations, which
// does the same work every run.

#include "allocation_counter.hpp"
#include "evo/engine/coevolution_system.hpp"
#include "evo/engine/migration_queue.hpp"
#include "evo/engine/search_session.hpp"
#include "evo/settings/final_settings.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution_tracker.hpp"
#include "math/data/data_series.hpp"
#include "math/data/data_set.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "utility/random.hpp"

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

namespace op = math::op;
using Clock = std::chrono::steady_clock;

constexpr int rows = 10000;

struct Setup {
  std::shared_ptr<evo::Desktop_settings> settings = std::make_shared<evo::Desktop_settings>();
  double variance_of_y = 0;

  Setup() {
    settings->set_variables({"x0", "x1", "x2", "y"});
    math::Data_set data;
    // Column 0 holds the row numbers, as in a loaded sheet.
    math::Data_series series(rows, 5);
    hv::Random_state g(20250);
    double sum = 0, squares = 0;
    for (int r = 0; r < rows; ++r) {
      double x[3];
      for (double& v : x) v = 4 * hv::random_uniform01(g) - 2;
      const double y = x[0] * x[1] + std::sin(x[2]);
      series.x[0][r] = r + 1;
      for (int i = 0; i < 3; ++i) series.x[static_cast<std::size_t>(i + 1)][r] = x[i];
      series.x[4][r] = y;
      sum += y;
      squares += y * y;
    }
    variance_of_y = squares / rows - (sum / rows) * (sum / rows);
    data.series.push_back(std::move(series));
    data.update_stats();
    *settings->data_original = data;
    settings->set_search_relation(math::Expression::from_string("y = f(x0, x1, x2)", settings->context), true);
    for (unsigned id = 0; id < op::num_ops; ++id) {
      const bool kept = id == op::CONSTANT || id == op::INPUT_VARIABLE || id == op::ADD || id == op::SUBTRACT ||
                        id == op::MULTIPLY || id == op::DIVIDE || id == op::SIN || id == op::COS ||
                        id == op::EXP || id == op::LOG;
      settings->set_building_block(id, kept, -1);
    }
    settings->fitness_metric = 1;
    settings->predictor_samples = 32;
  }
};

struct Reading {
  Clock::time_point time;
  std::vector<std::int64_t> candidates;  // per island
  std::int64_t rows = 0;
  std::uint64_t allocations = 0;
  double cpu_seconds = 0;  // of the whole process: the islands, as the main thread sleeps
};

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

Reading read(const evo::Search_session& session) {
  Reading r;
  r.time = Clock::now();
  for (const evo::Coevolution_system& island : session.islands)
    r.candidates.push_back(island.solutions.load_candidate_evaluations());
  r.rows = session.settings->evaluations.load(std::memory_order_relaxed);
  r.allocations = plx_bench::allocation_count();
  r.cpu_seconds = process_cpu_seconds();
  return r;
}

// The 1-thread figures, for the ratios of the later runs.
double one_thread_candidates = 0;
double one_thread_rows = 0;
double one_thread_cpu_rate = 0;

void BM_engine_throughput(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Setup setup;
  for (auto _ : state) {
    evo::Search_session session;
    session.configure(setup.settings, n);
    session.restart(true, 1, 1);  // no linear thread
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Reading a = read(session);
    std::this_thread::sleep_for(std::chrono::seconds(20));
    const Reading b = read(session);
    session.stop_and_join();

    const double seconds = std::chrono::duration<double>(b.time - a.time).count();
    double candidates = 0, slowest = 0, fastest = 0;
    for (std::size_t i = 0; i < a.candidates.size(); ++i) {
      const auto c = static_cast<double>(b.candidates[i] - a.candidates[i]);
      candidates += c;
      slowest = i == 0 ? c : std::min(slowest, c);
      fastest = std::max(fastest, c);
    }
    const auto row_count = static_cast<double>(b.rows - a.rows);
    const double per_thread = candidates / seconds / n;
    const double rows_per_thread = row_count / seconds / n;
    if (n == 1) {
      one_thread_candidates = per_thread;
      one_thread_rows = rows_per_thread;
    }
    state.counters["cand_per_s"] = candidates / seconds;
    state.counters["cand_per_s_thread"] = per_thread;
    state.counters["rows_per_s"] = row_count / seconds;
    state.counters["rows_per_s_thread"] = rows_per_thread;
    state.counters["allocs_per_cand"] = static_cast<double>(b.allocations - a.allocations) / candidates;
    state.counters["island_spread"] = slowest > 0 ? fastest / slowest : 0;
    // On a shared machine the islands (at lowered priority) get only part of the cores: the
    // share they got, and the candidate rate per second of processor time, which the load
    // changes far less.
    const double cpu = b.cpu_seconds - a.cpu_seconds;
    state.counters["cpu_share"] = cpu / seconds / n;
    const double cpu_rate = candidates / cpu;
    if (n == 1) one_thread_cpu_rate = cpu_rate;
    state.counters["cand_per_cpu_s"] = cpu_rate;
    if (one_thread_cpu_rate > 0) state.counters["cpu_ratio"] = cpu_rate / one_thread_cpu_rate;
    if (one_thread_candidates > 0) {
      state.counters["per_thread_ratio"] = per_thread / one_thread_candidates;
      state.counters["rows_ratio"] = rows_per_thread / one_thread_rows;
    }
  }
}
BENCHMARK(BM_engine_throughput)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kSecond);

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void fixed_trainer_seed(hv::Random_state& g) { g.seed(977u); }

void BM_island_generations(benchmark::State& state) {
  const Setup setup;
  for (auto _ : state) {
    state.PauseTiming();
    const std::shared_ptr<evo::Search_settings> settings =
        evo::make_search_settings(*setup.settings, setup.settings->data_original, true);
    evo::Safe_solution_tracker tracker;
    evo::Migration_queue queue;
    evo::Coevolution_system island = evo::island_template(&tracker, &queue);
    island.trainers.seed_update = fixed_trainer_seed;
    hv::Random_state rng(0u);
    state.ResumeTiming();

    const std::uint64_t allocations = plx_bench::allocation_count();
    const double cpu = thread_cpu_seconds();
    for (std::int64_t g = 0; g < state.range(0); ++g) island.step(rng, *settings);
    const double cpu_seconds = thread_cpu_seconds() - cpu;
    const auto candidates = static_cast<double>(island.solutions.load_candidate_evaluations());
    state.counters["candidates"] = candidates;
    state.counters["cand_per_cpu_s"] = candidates / cpu_seconds;
    state.counters["allocs_per_cand"] = static_cast<double>(plx_bench::allocation_count() - allocations) / candidates;
    state.counters["state"] = static_cast<double>(hv::random_state_word(rng) & 0xffffffffu);
  }
}
BENCHMARK(BM_island_generations)->ArgName("generations")->Arg(150)->Arg(2000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_engine_find(benchmark::State& state) {
  const Setup setup;
  const double bound = 1e-6 * setup.variance_of_y;
  for (auto _ : state) {
    evo::Search_session session;
    session.configure(setup.settings, 8);
    const Clock::time_point start = Clock::now();
    session.restart(true, 0, 1);  // with the linear thread
    const Clock::time_point deadline = start + std::chrono::seconds(120);
    double found = -1;
    while (found < 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (const auto& item : session.snapshot().tracker.training_front().front)
        if (item.metrics[0] < bound) found = std::chrono::duration<double>(Clock::now() - start).count();
    }
    session.stop_and_join();
    state.counters["seconds_to_find"] = found;
  }
}
BENCHMARK(BM_engine_find)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
