/*
 * Checks the free functions that walk an expression to find, count or rename variables and to list
 * the operators above them. Plain variables are matched by input index, while history forms carry
 * a raw variable number that the context first wraps into range. The walkers take the tree
 * unchanged, and renaming returns a new one.
 */
#include "math/expr/walkers.hpp"

#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

namespace walkers_test {

using namespace plx_test;

const Expression x = var(0), y = var(1), z = var(2);

TEST(ExpressionWalkers, FindVariablesCountsEveryReadingNode) {
  const math::Context ctx = context_of({"x", "y", "z"});
  const Expression tree = add(x, mul(x, y));
  EXPECT_EQ(math::find_variables(tree, ctx), (std::set<int>{0, 1}));
  EXPECT_EQ(math::variables_used(tree, ctx), (std::map<int, int>{{0, 2}, {1, 1}}));
  EXPECT_TRUE(math::find_variables(add(c(1), n(2)), ctx).empty());
  // The history forms over an expression are walked like any other operator.
  const Expression windows = add(history(op::SMA, z, 3), var_history(op::SMM_VARIABLE, 1, 4));
  // A window over an expression counts through its argument, z, whereas the variable form counts
  // as a reading itself; window lengths play no part.
  EXPECT_EQ(math::variables_used(windows, ctx), (std::map<int, int>{{1, 1}, {2, 1}}));
}

// With 3 raw variables, |-7| mod 3 = 1. Without that count the largest listed raw variable plus
// one is used: for {0, 4}, 7 mod 5 = 2. An empty list, or one whose largest entry is -1, offers no
// usable divisor, and -7 stays as it is.
TEST(ExpressionWalkers, HistoryVariableRule) {
  const Expression delayed = var_history(op::DELAYED_VARIABLE, -7, 1);
  math::Context ctx;
  ctx.num_raw_variables = 3;
  EXPECT_EQ(math::find_variables(delayed, ctx), (std::set<int>{1}));
  ctx.num_raw_variables = 0;
  ctx.allowed_raw_vars = {0, 4};
  EXPECT_EQ(math::find_variables(delayed, ctx), (std::set<int>{2}));
  ctx.allowed_raw_vars = {};
  EXPECT_EQ(math::find_variables(delayed, ctx), (std::set<int>{-7}));
  ctx.allowed_raw_vars = {-1};
  EXPECT_EQ(math::find_variables(delayed, ctx), (std::set<int>{-7}));
}

TEST(ExpressionWalkers, FindFunctionsReportsEachAncestorOnce) {
  const math::Context ctx = context_of({"x", "y"});
  // Only operators on the path from the root to a reading node are listed, so the product y*2 is
  // absent when x is sought. A plain variable adds no id of its own, but a history variable does,
  // such as 46.
  const struct {
    int variable;
    Expression tree;
    std::set<int> ids;
  } cases[] = {
      {0, add(unary(op::SIN, x), mul(y, c(2))), {3, 7}},
      {0, unary(op::SIN, mul(x, x)), {5, 7}},
      {0, var_history(op::SMA_VARIABLE, 0, 3), {46}},
      {1, add(unary(op::SIN, x), mul(y, c(2))), {3, 5}},
      {1, unary(op::COS, var_history(op::DELAYED_VARIABLE, 1, 2)), {8, 45}},
      {0, x, {}},
      {2, add(x, y), {}},
      {0, add(unary(op::EXP, x), unary(op::LOG, unary(op::SQRT, x))), {3, 12, 13, 44}},
      {0, history(op::DELAY, add(x, c(1)), 2), {3, 47}},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(math::find_functions(tc.variable, tc.tree, ctx), tc.ids) << tc.tree.dump_text();
  }
}

TEST(ExpressionWalkers, ReplaceVariableRewritesACopy) {
  const math::Context ctx = context_of({"x", "y", "z"});
  const Expression tree = add(mul(x, x), y);
  EXPECT_EQ(math::replace_variable(tree, ctx, "x", "z"), add(mul(z, z), y));
  EXPECT_EQ(tree, add(mul(x, x), y));
  EXPECT_EQ(math::replace_variable(tree, ctx, "w", "z"), tree);

  math::Context raw = ctx;
  // The new raw number is looked up by position: z is input 2, whose entry is 9, so the moving
  // average moves from raw 10 to raw 9.
  raw.allowed_raw_vars = {5, 6, 9};
  raw.num_raw_variables = 10;  // raw variable 10 is history variable 0, x
  EXPECT_EQ(math::replace_variable(add(var_history(op::SMA_VARIABLE, 10, 3), x), raw, "x", "z"),
            add(var_history(op::SMA_VARIABLE, 9, 3), z));

  const Expression reads_x = add(y, var_history(op::DELAYED_VARIABLE, 0, 2));
  try {
    // A history form needs a raw number for the new name; an unknown name has index -1, and the
    // call must throw instead of writing it.
    math::replace_variable(reads_x, ctx, "x", "nowhere");
    FAIL() << "expected an exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "invalid index -1 encountered in math::Expression_mutator");
  }
  math::Context negative = ctx;
  // Here z is a known name, but its raw entry is -1, which is refused as well.
  negative.allowed_raw_vars = {0, 1, -1};
  EXPECT_THROW(math::replace_variable(reads_x, negative, "x", "z"), std::runtime_error);
}

}  // namespace walkers_test
