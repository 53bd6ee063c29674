// Whole-column evaluation as the search runs it: 1000 random trees over one series of 12 800
// rows and 10 variables with values in [1, 2), one thread, the output a slot the caller holds
// on the thread's own stack. Reported: node-rows per second (the sum of tree sizes times the
// rows, over the time) and heap allocations per iteration, counted by the
// executable's operator new (allocation_counter.hpp).
//
// Cases: arithmetic trees (add, subtract, multiply, divide over x0..x9), the same with exp, log
// and sin, the arithmetic trees over a fixed random quarter of the rows and over 32 random rows
// (the rows of a fitness predictor), each in float and double; and the arithmetic trees through
// the column-table entry (the series read as stored) over all rows; and the trees over the same
// values in a data set marked prepared, the search's case; and the 32 rows over 50 of the trees
// repeated, which stay in the caches (the 1000 trees do not: each node's first read misses).

#include "allocation_counter.hpp"
#include "column_workload.hpp"
#include "math/column/column_rows.hpp"
#include "math/column/scratch.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "utility/random.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <numeric>
#include <vector>

namespace {

using column_bench::Workload;
using column_bench::workload;
using math::Expression;

math::Value_stack<math::Vec<double>>* thread_stack(double) { return math::tls_value_stack_vec_double(); }
math::Value_stack<math::Vec<float>>* thread_stack(float) { return math::tls_value_stack_vec_float(); }

void evaluate(const Workload& w, const Expression& e, const std::vector<std::int32_t>& rows,
              const math::View_rows& source, math::Value_stack<math::Vec<double>>* stack, math::Vec<double>* out) {
  Expression::evaluate_column_double_set(e, source.view, 0, &rows, &source, &w.context, w.programs, stack, out);
}
void evaluate(const Workload& w, const Expression& e, const std::vector<std::int32_t>& rows,
              const math::View_rows& source, math::Value_stack<math::Vec<float>>* stack, math::Vec<float>* out) {
  Expression::evaluate_column_float_set(e, source.view, 0, &rows, &source, &w.context, w.programs, stack, out);
}

void evaluate(const Workload& w, const Expression& e, const std::vector<std::int32_t>& rows,
              const math::Column_rows& source, math::Value_stack<math::Vec<double>>* stack, math::Vec<double>* out) {
  Expression::evaluate_column_double_columns(e, &w.view, 0, &rows, &source, &w.context, w.programs, stack, out);
}
void evaluate(const Workload& w, const Expression& e, const std::vector<std::int32_t>& rows,
              const math::Column_rows& source, math::Value_stack<math::Vec<float>>* stack, math::Vec<float>* out) {
  Expression::evaluate_column_float_columns(e, &w.view, 0, &rows, &source, &w.context, w.programs, stack, out);
}

template <class T, class Source>
void run_trees(benchmark::State& state, const std::vector<Expression>& set, const std::vector<std::int32_t>& rows,
               const Source& source) {
  const Workload& w = workload();
  auto* stack = thread_stack(T());
  const math::Stack_slots<math::Vec<T>> caller(*stack, 1);
  math::Vec<T>* out = caller.ptr(0);
  std::int64_t nodes = 0;
  for (const Expression& e : set) nodes += e.size();
  for (const Expression& e : set) evaluate(w, e, rows, source, stack, out);  // warm-up
  // Allocations are counted over the evaluations only, not the framework's own bookkeeping.
  std::uint64_t counted = 0;
  for (auto _ : state) {
    const std::uint64_t before = plx_bench::allocation_count();
    for (const Expression& e : set) evaluate(w, e, rows, source, stack, out);
    counted += plx_bench::allocation_count() - before;
    benchmark::DoNotOptimize(out->data.data());
    benchmark::ClobberMemory();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["node_rows_per_s"] = benchmark::Counter(static_cast<double>(nodes) * rows.size() * iterations,
                                                         benchmark::Counter::kIsRate);
  state.counters["allocs_per_iter"] = static_cast<double>(counted) / iterations;
}


enum class Rows { all, quarter, predictor, table, prepared, prepared_predictor, prepared_predictor_cached };

template <class T>
void trees(benchmark::State& state, bool elementary, Rows which) {
  const Workload& w = workload();
  const std::vector<Expression>& set = which == Rows::prepared_predictor_cached ? w.cached_arithmetic
                                        : elementary                            ? w.elementary
                                                                                : w.arithmetic;
  const bool predictor = which == Rows::predictor || which == Rows::prepared_predictor ||
                         which == Rows::prepared_predictor_cached;
  const std::vector<std::int32_t>& rows = which == Rows::quarter ? w.quarter_rows
                                          : predictor            ? w.predictor_rows
                                                                 : w.all_rows;
  if (which == Rows::table) {
    run_trees<T>(state, set, rows, math::Column_rows{&w.data.series[0], &rows});
  } else if (which == Rows::prepared || which == Rows::prepared_predictor ||
             which == Rows::prepared_predictor_cached) {
    run_trees<T>(state, set, rows, math::View_rows{&w.prepared_view, 0, &rows});
  } else {
    run_trees<T>(state, set, rows, math::View_rows{&w.view, 0, &rows});
  }
}

void column_trees_float(benchmark::State& state, bool elementary, Rows which) {
  trees<float>(state, elementary, which);
}
void column_trees_double(benchmark::State& state, bool elementary, Rows which) {
  trees<double>(state, elementary, which);
}

BENCHMARK_CAPTURE(column_trees_float, arithmetic, false, Rows::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(column_trees_double, arithmetic, false, Rows::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(column_trees_float, elementary, true, Rows::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(column_trees_double, elementary, true, Rows::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(column_trees_float, quarter_rows, false, Rows::quarter)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(column_trees_double, quarter_rows, false, Rows::quarter)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(column_trees_float, predictor_32_rows, false, Rows::predictor)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(column_trees_double, predictor_32_rows, false, Rows::predictor)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(column_trees_float, prepared_arithmetic, false, Rows::prepared)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(column_trees_double, prepared_arithmetic, false, Rows::prepared)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(column_trees_float, prepared_elementary, true, Rows::prepared)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(column_trees_double, prepared_elementary, true, Rows::prepared)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(column_trees_float, prepared_predictor_32_rows, false, Rows::prepared_predictor)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(column_trees_float, prepared_predictor_32_rows_cached_trees, false, Rows::prepared_predictor_cached)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(column_trees_float, table_arithmetic, false, Rows::table)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(column_trees_double, table_arithmetic, false, Rows::table)->Unit(benchmark::kMillisecond);

}  // namespace
