#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"

#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace complexity_test {

using namespace plx_test;
using math::Bytecode;

Expression x() { return var(0); }
Expression y() { return var(1); }

TEST(Complexity, operator_sum_and_weighted_variable_terms) {
  const math::Data_set_view view;
  math::Context ctx = context_of({"x", "y"});
  const Expression xx_plus_y = add(mul(x(), x()), y());
  EXPECT_EQ(ctx.complexity(xx_plus_y, view), 5.0);
  EXPECT_EQ(xx_plus_y.complexity(ctx, view), 5.0);

  ctx.set_num_continuous_variable_weight(1.0);
  EXPECT_EQ(ctx.complexity(xx_plus_y, view), 6.0);  // the term x*x repeats a variable
  EXPECT_EQ(ctx.complexity(add(x(), y()), view), 3.0);
  EXPECT_EQ(ctx.complexity(sub(mul(x(), y()), mul(y(), mul(y(), y()))), view), 9.0 + 1.0 + 2.0);

  math::Context nested = context_of({"x"});
  nested.set_nest_depth_weight(2.0);
  EXPECT_EQ(nested.complexity(unary(op::EXP, unary(op::LOG, x())), view), 5.0);
  EXPECT_EQ(nested.complexity(unary(op::SIN, unary(op::EXP, x())), view), 3.0);

  // The operator part is not rounded; the weighted part is, halves away from zero.
  math::Context rounding = context_of({"x"});
  rounding.op_complexities[op::MULTIPLY] = 0.25;
  rounding.set_num_continuous_variable_weight(2.5);
  EXPECT_EQ(rounding.weighted_variable_complexity(mul(x(), mul(x(), x())), view), 5.0);
  EXPECT_EQ(rounding.weighted_variable_complexity(mul(x(), x()), view), 3.0);
  rounding.set_num_continuous_variable_weight(-2.5);
  EXPECT_EQ(rounding.weighted_variable_complexity(mul(x(), x()), view), -3.0);
  EXPECT_EQ(rounding.complexity(mul(x(), x()), view), 2.25 - 3.0);

  // A NaN weight is not 0: the weighted part is computed (and is NaN).
  math::Context not_a_number = context_of({"x"});
  not_a_number.set_nest_depth_weight(std::nan(""));
  EXPECT_TRUE(std::isnan(not_a_number.complexity(x(), view)));
}

TEST(Complexity, boolean_variables_and_history_variables_without_a_column) {
  math::Data_set data;
  data.x_stats.resize(3);
  data.x_stats[2].datatype = math::Data_stats::boolean_type;
  math::Data_set_view view;
  view.data_set = &data;
  math::Context ctx = context_of({"x", "b"});
  ctx.allowed_raw_vars = {0, 2};
  ctx.op_complexities.assign(op::num_ops, 0.0);
  ctx.set_num_boolean_variable_weight(10.0);
  ctx.set_num_continuous_variable_weight(100.0);
  const Expression b = var(1);

  // One term: a continuous variable and two booleans: 100*0 + 10*2.
  EXPECT_EQ(ctx.complexity(mul(x(), mul(b, b)), view), 20.0);
  // Only booleans: 10 * (3 - 1); a term without variables adds nothing.
  EXPECT_EQ(ctx.complexity(add(mul(b, mul(b, b)), c(4)), view), 20.0);
  // The history variable 2 sits at position 1 (boolean); 7 wraps to 7 mod 3 = 1, which is in
  // no position and counts as continuous.
  EXPECT_EQ(ctx.complexity(mul(var_history(op::SMA_VARIABLE, 2, 3), b), view), 10.0);
  EXPECT_EQ(ctx.complexity(mul(var_history(op::SMA_VARIABLE, 7, 3), x()), view), 100.0);
}

TEST(Complexity, unknown_ids_and_short_lists_cost_nothing) {
  const math::Data_set_view view;
  math::Context ctx = context_of({"x"});
  ctx.op_complexities.resize(3);
  EXPECT_EQ(ctx.op_complexity(add(x(), unary(op::SIN, x()))), 2.0);
  Expression unknown{math::Op(static_cast<op::OP_ID>(200))};
  EXPECT_EQ(context_of({"x"}).op_complexity(unknown), 0.0);
}

TEST(Bytecode_complexity, each_use_counts) {
  const math::Context ctx = context_of({"x", "y"});
  const Expression s = add(x(), y());
  Bytecode b(mul(s, s));
  b.compact();
  ASSERT_EQ(b.ops.size(), 4u);
  EXPECT_EQ(ctx.bytecode_complexity(b), 7.0);
  EXPECT_EQ(ctx.instruction_complexity(b, 2), 3.0);
  EXPECT_EQ(ctx.instruction_complexity(b, 4), 0.0);
  EXPECT_EQ(ctx.bytecode_complexity(Bytecode()), 0.0);

  // 64 instructions each using the previous twice: 2^64 - 1 nodes, at once.
  Bytecode chain;
  chain.ops.emplace_back(math::Op(op::INPUT_VARIABLE), 0, 0, 0);
  for (int i = 1; i < 64; ++i) chain.ops.emplace_back(math::Op(op::ADD), i - 1, i - 1, 0);
  EXPECT_GT(ctx.bytecode_complexity(chain), 1e19);
  EXPECT_EQ(ctx.bytecode_complexity(chain), std::ldexp(1.0, 64) - 1.0);

  // Past the short programs kept on the stack: 300 instructions, each the negation of the
  // one before, then a short one again on the same thread.
  Bytecode long_chain;
  long_chain.ops.emplace_back(math::Op(op::INPUT_VARIABLE), 0, 0, 0);
  for (int i = 1; i < 300; ++i) long_chain.ops.emplace_back(math::Op(op::NEGATE), i - 1, 0, 0);
  EXPECT_EQ(ctx.bytecode_complexity(long_chain), 300.0);
  EXPECT_EQ(ctx.instruction_complexity(long_chain, 199), 200.0);
  EXPECT_EQ(ctx.bytecode_complexity(b), 7.0);
}

}  // namespace complexity_test
