// The per-node costs of row evaluation once the value stack has grown: taking and giving back
// a block of slots, and one node operation.

#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/row/value_stack.hpp"

#include <benchmark/benchmark.h>

#include <vector>

// Times two costs that recur at every node: nesting a block of 3 slots inside a block of 2, and
// applying one operation to operands stored beforehand. In both, the stack lives outside the loop,
// so its construction is not measured.
static void BM_value_stack_nested_blocks(benchmark::State& state) {
  math::Value_stack<double> stack;
  for (auto _ : state) {
    math::Stack_slots<double> outer(stack, 2);
    // Locals are destroyed in reverse order, so each iteration gives back this block before the
    // outer one, and both returns are timed.
    math::Stack_slots<double> inner(stack, 3);
    benchmark::DoNotOptimize(inner.ptr(0));
  }
}
BENCHMARK(BM_value_stack_nested_blocks);

static void BM_node_operation_folding(benchmark::State& state, math::op::OP_ID id) {
  math::Value_stack<double> stack;
  math::Stack_slots<double> slots(stack, 3);
  slots[0] = 1.25;
  slots[1] = 0.75;
  slots[2] = 2.0;
  // View, context and values stay default-constructed; the three slots carry the operands.
  const math::Expression node{math::Op(id)};
  const math::Data_set_view view;
  const math::Context context;
  const std::vector<double> values;
  const int row = 0;
  double out = 0;
  for (auto _ : state) {
    math::Expression::apply_op_row_double_folding(node, view, 0, &row, &values, context, slots, &out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK_CAPTURE(BM_node_operation_folding, add, math::op::ADD);
BENCHMARK_CAPTURE(BM_node_operation_folding, mod, math::op::MOD);
BENCHMARK_CAPTURE(BM_node_operation_folding, factorial, math::op::FACTORIAL);

