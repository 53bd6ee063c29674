// Nested-function programs and lagged walks over whole columns: one series of 12 800 rows and
// 3 variables with values in [1, 2), one thread, the output a slot the caller holds on the
// thread's own stack. Reported: rows per second.
//
// Cases: a call f0(x0, x1, x2) of a 24-instruction program (arithmetic and sine over its three
// arguments, a third of the instructions dead) in float and double; a moving average of 8 rows
// over x0 * x1 + x2 and a moving median of 5 rows over x0 - x1 below a delay, in double.

#include "math/column/column_rows.hpp"
#include "math/column/scratch.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "utility/random.hpp"

#include "view_bench_support.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace {

using math::Expression;
namespace op = math::op;

constexpr int row_count = 12800;

Expression leaf(op::OP_ID id, std::int32_t field) {
  math::Op o(id);
  if (id == op::INPUT_VARIABLE) o.x_index = field;
  return Expression(o);
}
Expression with_integer(op::OP_ID id, std::int32_t integer, std::vector<Expression> args) {
  math::Op o(id);
  o.integer = integer;
  return Expression(o, std::move(args));
}

struct Workload {
  math::Data_set data;
  math::Data_set_view view;
  math::Context context;
  std::vector<math::Bytecode> programs;
  std::vector<std::int32_t> rows;

  Workload() {
    view_bench::fill_uniform_series(data, view, row_count, 3);
    context.allowed_raw_vars = {0, 1, 2};
    context.num_inputs = 3;
    context.max_history_offset = 10;
    context.num_functions = 1;
    context.function_context.resize(1);
    rows.resize(row_count);
    std::iota(rows.begin(), rows.end(), 0);

    // Three arguments, then live arithmetic on them mixed with dead instructions.
    math::Bytecode body;
    for (std::int32_t k = 0; k < 3; ++k) {
      math::Op a(op::INPUT_VARIABLE);
      a.x_index = k;
      body.ops.emplace_back(a, 0, 0, 0);
    }
    const op::OP_ID cycle[] = {op::MULTIPLY, op::ADD, op::SIN, op::SUBTRACT, op::DIVIDE, op::ADD, op::COS};
    std::vector<std::int32_t> live = {0, 1, 2};
    for (std::int32_t i = 3; i < 24; ++i) {
      const op::OP_ID id = cycle[i % 7];
      const std::int32_t n = static_cast<std::int32_t>(live.size());
      body.ops.emplace_back(math::Op(id), live[n - 1], live[n - 2], 0);
      // Every third instruction is read by nothing later: dead, unless it is the last.
      if (i % 3 != 0) live.push_back(i);
    }
    programs.push_back(std::move(body));
  }
};

const Workload& workload() {
  static const Workload w;
  return w;
}

template <class T>
void evaluate(const Workload& w, const Expression& tree, math::Value_stack<math::Vec<T>>& stack, math::Vec<T>* out) {
  const math::View_rows source{&w.view, 0, &w.rows};
  if constexpr (std::is_same_v<T, double>) {
    Expression::evaluate_column_double_set(tree, &w.view, 0, &w.rows, &source, &w.context, w.programs, &stack, out);
  } else {
    Expression::evaluate_column_float_set(tree, &w.view, 0, &w.rows, &source, &w.context, w.programs, &stack, out);
  }
}

template <class T>
math::Value_stack<math::Vec<T>>& thread_stack() {
  if constexpr (std::is_same_v<T, double>) {
    return *math::tls_value_stack_vec_double();
  } else {
    return *math::tls_value_stack_vec_float();
  }
}

template <class T>
void run(benchmark::State& state, const Expression& tree) {
  const Workload& w = workload();
  math::Value_stack<math::Vec<T>>& stack = thread_stack<T>();
  const math::Stack_slots<math::Vec<T>> caller(stack, 1);
  for (auto _ : state) {
    evaluate<T>(w, tree, stack, caller.ptr(0));
    benchmark::DoNotOptimize(caller.ptr(0)->data.data());
  }
  state.SetItemsProcessed(state.iterations() * row_count);
}

Expression program_call() {
  math::Op call(op::FUNCTION);
  call.misc_index = 0;
  return Expression(call, {leaf(op::INPUT_VARIABLE, 0), leaf(op::INPUT_VARIABLE, 1), leaf(op::INPUT_VARIABLE, 2)});
}

void BM_program_call_float(benchmark::State& state) { run<float>(state, program_call()); }
void BM_program_call_double(benchmark::State& state) { run<double>(state, program_call()); }

void BM_lagged_moving_average_double(benchmark::State& state) {
  const Expression product(math::Op(op::MULTIPLY), {leaf(op::INPUT_VARIABLE, 0), leaf(op::INPUT_VARIABLE, 1)});
  const Expression sum(math::Op(op::ADD), {product, leaf(op::INPUT_VARIABLE, 2)});
  run<double>(state, with_integer(op::SMA, 8, {sum}));
}

void BM_lagged_moving_median_double(benchmark::State& state) {
  const Expression difference(math::Op(op::SUBTRACT), {leaf(op::INPUT_VARIABLE, 0), leaf(op::INPUT_VARIABLE, 1)});
  run<double>(state, with_integer(op::DELAY, 1, {with_integer(op::SMM, 5, {difference})}));
}

BENCHMARK(BM_program_call_float);
BENCHMARK(BM_program_call_double);
BENCHMARK(BM_lagged_moving_average_double);
BENCHMARK(BM_lagged_moving_median_double);

}  // namespace
