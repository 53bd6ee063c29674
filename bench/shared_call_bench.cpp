// Calls of a nested function whose program shares every instruction: 19 instructions, each
// adding the previous one to itself, denote a tree of 524,287 nodes. One series of 1024 rows
// and 3 variables, one thread. Reported: rows per second.
//
// The call f(y, z) run by the program evaluators (the column entry's nested program, the row
// entry's register program) against the same call below a delay of 0, where the lagged walker
// and the row walker take it as a subtree and walk it as its program: each pair should stay
// within a factor of 2. The last case is the statistic f(x) * mean(f(y, z) + c) over the
// column entry with a fresh constant c each time, so the mean misses its cache and walks the
// call at every row.

#include "math/column/column_rows.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/parse/parse.hpp"
#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"
#include "utility/random.hpp"

#include "view_bench_support.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace {

namespace op = math::op;

constexpr int row_count = 1024;

struct Workload {
  math::Data_set data;
  math::Data_set_view view;
  math::Context context;
  std::vector<math::Bytecode> programs;
  std::vector<std::int32_t> rows;

  Workload() {
    view_bench::fill_uniform_series(data, view, row_count, 3);
    context.variable_names = {"x", "y", "z"};
    context.allowed_raw_vars = {0, 1, 2};
    context.num_inputs = 3;
    context.max_history_offset = 0;
    context.num_functions = 1;
    context.function_context.resize(1);
    rows = view.rows[0];

    math::Bytecode body;
    math::Op input(op::INPUT_VARIABLE);
    input.x_index = 0;
    body.ops.emplace_back(input, 0, 0, 0);
    for (std::int32_t k = 1; k < 19; ++k) body.ops.emplace_back(math::Op(op::ADD), k - 1, k - 1, 0);
    programs = {body};
  }

  math::Expression parsed(const std::string& text) const {
    math::Expression e;
    math::parse_expression(text, context, e);
    return e;
  }

  void column(benchmark::State& state, const math::Expression& e) const {
    const math::View_rows source{&view, 0, &rows};
    math::Value_stack<math::Vec<double>> stack;
    math::Vec<double> out;
    for (auto _ : state) {
      math::Expression::evaluate_column_double_set(e, &view, 0, &rows, &source, &context, programs, &stack, &out);
      benchmark::DoNotOptimize(out.data.data());
    }
    state.SetItemsProcessed(state.iterations() * row_count);
  }

  void row(benchmark::State& state, const math::Expression& e) const {
    math::Value_stack<double> stack;
    for (auto _ : state) {
      for (std::int32_t r = 0; r < row_count; ++r) {
        const math::View_row source{&view, 0, &r};
        double v = 0.0;
        e.evaluate_row_double_set(&view, 0, &r, &source, &context, &programs, stack, &v);
        benchmark::DoNotOptimize(v);
      }
    }
    state.SetItemsProcessed(state.iterations() * row_count);
  }
};

const Workload& workload() {
  static const Workload w;
  return w;
}

void BM_shared_call_program_column(benchmark::State& state) { workload().column(state, workload().parsed("f(y, z)")); }
void BM_shared_call_lagged_column(benchmark::State& state) {
  workload().column(state, workload().parsed("delay(f(y, z), 0)"));
}
void BM_shared_call_program_row(benchmark::State& state) { workload().row(state, workload().parsed("f(y, z)")); }
void BM_shared_call_walked_row(benchmark::State& state) {
  workload().row(state, workload().parsed("delay(f(y, z), 0)"));
}

void BM_shared_call_statistic(benchmark::State& state) {
  const Workload& w = workload();
  const math::View_rows source{&w.view, 0, &w.rows};
  math::Value_stack<math::Vec<double>> stack;
  math::Vec<double> out;
  std::int64_t fresh = 0;
  for (auto _ : state) {
    const math::Expression e = w.parsed("f(x) * mean(f(y, z) + " + std::to_string(++fresh) + ")");
    math::Expression::evaluate_column_double_set(e, &w.view, 0, &w.rows, &source, &w.context, w.programs, &stack, &out);
    benchmark::DoNotOptimize(out.data.data());
  }
  state.SetItemsProcessed(state.iterations() * row_count);
}

BENCHMARK(BM_shared_call_program_column);
BENCHMARK(BM_shared_call_lagged_column);
BENCHMARK(BM_shared_call_program_row);
BENCHMARK(BM_shared_call_walked_row);
BENCHMARK(BM_shared_call_statistic);

}  // namespace
