// Tree and register-program evaluation at one row, per row of a 1000-row view: the search
// entry over an element-wise tree, the same tree as a nested function's program, and a moving
// average of an expression, which the deep walker recomputes from its window at every row.

#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace {

// Times three expressions through one shared loop. Each benchmark builds its expression and
// program list before run_rows sets up the fixture and a reusable value stack, so none of that is
// timed. The loop then evaluates one row at a time and sums the results. The tree and the nested
// function compute the same formula, which makes their rates directly comparable.
constexpr int rows = 1000;

math::Expression leaf(math::op::OP_ID id, double real = 0, std::int32_t index = 0) {
  math::Op op(id);
  op.real = real;
  op.x_index = index;
  return math::Expression(op);
}

math::Expression apply(math::op::OP_ID id, std::vector<math::Expression> args, std::int32_t integer = 0) {
  math::Op op(id);
  op.integer = integer;
  return math::Expression(op, std::move(args));
}

// (1.5 x0 + sin x1) / (1 + x0 x0)
math::Expression formula() {
  using namespace math::op;
  // The denominator is at least 1, so no row divides by zero. At row 100, x0 = sin 1 = 0.841 and
  // x1 = 50, giving (1.262 - 0.262) / 1.708, about 0.585.
  return apply(DIVIDE, {apply(ADD, {apply(MULTIPLY, {leaf(CONSTANT, 1.5), leaf(INPUT_VARIABLE, 0, 0)}),
                                    apply(SIN, {leaf(INPUT_VARIABLE, 0, 1)})}),
                        apply(ADD, {leaf(CONSTANT, 1), apply(MULTIPLY, {leaf(INPUT_VARIABLE, 0, 0),
                                                                        leaf(INPUT_VARIABLE, 0, 0)})})});
}

struct Bench_data {
  math::Data_set data;
  math::Data_set_view view;
  math::Context context;

  Bench_data() {
    math::Data_series series;
    series.x.resize(2);
    for (int r = 0; r < rows; ++r) {
      series.x[0].push_back(std::sin(0.01 * r));
      series.x[1].push_back(0.5 * r);
    }
    data.series.push_back(std::move(series));
    // The view points into this same object, so a copied or moved Bench_data would still refer to
    // its source's data.
    view.data_set = &data;
    view.series = {0};
    view.rows.emplace_back(rows);
    std::iota(view.rows[0].begin(), view.rows[0].end(), 0);
    view.variables = {0, 1};
    view.value_mode = math::Data_set_view::prepared_mode;
    context.allowed_raw_vars = {0, 1};
    context.max_history_offset = 10;
    // Copied before the function is added below, so the nested context has the variables and
    // history limit but not that function.
    const math::Context nested = context;
    context.num_functions = 1;
    context.function_context = {nested};
  }
};

void run_rows(benchmark::State& state, const math::Expression& e, const std::vector<math::Bytecode>& programs) {
  Bench_data d;
  math::Value_stack<double> stack;
  int row = 0;
  // Holds the address of row, so the loop must advance this variable; one declared in the loop
  // would leave the source at row 0.
  const math::View_row source{&d.view, 0, &row};
  for (auto _ : state) {
    double sum = 0;
    for (row = 0; row < rows; ++row) {
      double out;
      e.evaluate_row_double_set(&d.view, 0, &row, &source, &d.context, &programs, stack, &out);
      sum += out;
    }
    // Uses the sum, so the compiler cannot drop the evaluations as dead code.
    benchmark::DoNotOptimize(sum);
  }
  // Counts rows rather than passes: 5 iterations report 5000 items.
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_tree_rows(benchmark::State& state) { run_rows(state, formula(), {}); }
BENCHMARK(BM_tree_rows);

void BM_program_rows(benchmark::State& state) {
  math::Op call(math::op::FUNCTION);
  call.misc_index = 0;
  const math::Expression e(call, {leaf(math::op::INPUT_VARIABLE, 0, 0), leaf(math::op::INPUT_VARIABLE, 0, 1)});
  std::vector<math::Bytecode> programs{math::Bytecode(formula())};
  // Must happen here, since run_rows takes the programs as const.
  programs[0].update_live();
  run_rows(state, e, programs);
}
BENCHMARK(BM_program_rows);

void BM_moving_average_of_expression_rows(benchmark::State& state) {
  // The window of 10 equals the max_history_offset set in Bench_data.
  run_rows(state, apply(math::op::SMA, {formula()}, 10), {});
}
BENCHMARK(BM_moving_average_of_expression_rows);

}  // namespace
