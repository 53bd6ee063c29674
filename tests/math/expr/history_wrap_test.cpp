#include "math/expr/find_op.hpp"
#include "math/expr/history_wrap.hpp"

#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace history_wrap_test {

using namespace plx_test;
using math::Context;

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

TEST(Wrap_raw_variable, modulus_from_count_or_largest_allowed_entry) {
  struct Case {
    std::int32_t num_raw_variables;
    std::vector<std::int32_t> allowed;
    std::int32_t index;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {3, {}, -7, 1},
      {0, {0, 4}, -7, 2},
      {0, {}, -7, 0},          // no count: 0, not the index itself
      {0, {-1, -1}, 5, 0},     // largest entry -1: no count either
      {3, {0, 9}, 7, 1},       // num_raw_variables wins over the list
      {0, {2}, int_min, 2},    // |INT32_MIN| = 2^31 needs 64 bits: 2^31 mod 3
      {-4, {}, 7, 3},          // a negative count from a file still gives [0, 4)
  };
  for (const Case& k : cases) {
    Context c;
    c.num_raw_variables = k.num_raw_variables;
    c.allowed_raw_vars = k.allowed;
    EXPECT_EQ(c.wrap_raw_variable(k.index), k.expected)
        << k.num_raw_variables << " " << k.index;
  }
  // With the largest allowed entry INT32_MAX the modulus is 2^31; INT32_MAX itself is the mark
  // of an overflowed field and is stored as 0.
  Context c;
  c.allowed_raw_vars = {int_max};
  EXPECT_EQ(c.wrap_raw_variable(int_max - 1), int_max - 1);
  EXPECT_EQ(c.wrap_raw_variable(int_max), 0);
}

TEST(Wrapped_history_length, offset_plus_one_is_the_divisor_and_one_when_negative) {
  EXPECT_EQ(math::wrapped_history_length(-7, 4), 2);
  EXPECT_EQ(math::wrapped_history_length(7, 0), 0);
  EXPECT_EQ(math::wrapped_history_length(7, -3), 0);
  EXPECT_EQ(math::wrapped_history_length(int_min, 5), 2);  // 2^31 mod 6
  // INT32_MAX + 1 as the divisor needs 64 bits; a result of INT32_MAX is stored as 0.
  EXPECT_EQ(math::wrapped_history_length(int_max - 1, int_max), int_max - 1);
  EXPECT_EQ(math::wrapped_history_length(int_max, int_max), 0);
}

TEST(Wrap_history_parameters, wraps_both_history_kinds_at_every_depth_and_nothing_else) {
  Context c;
  c.max_history_offset = 3;
  c.num_raw_variables = 2;
  Expression delayed = var_history(op::DELAYED_VARIABLE, -5, 9);
  Expression tree = add(history(op::SMA, mul(delayed, n(-11)), -6), var_history(op::SMM_VARIABLE, 4, 4));
  tree.args[0].args[0].args[0].op.x_index = 77;  // fields an operator does not use are kept
  tree.wrap_history_parameters(c);

  const Expression& sma = tree.args[0];
  EXPECT_EQ(sma.op.integer, 2);                      // |-6| mod 4
  EXPECT_EQ(sma.args[0].args[0].op.integer, 1);      // |9| mod 4
  EXPECT_EQ(sma.args[0].args[0].op.misc_index, 1);   // |-5| mod 2
  EXPECT_EQ(sma.args[0].args[0].op.x_index, 77);
  EXPECT_EQ(sma.args[0].args[1].op.integer, -11);    // an Integer Constant is no history form
  EXPECT_EQ(tree.args[1].op.integer, 0);
  EXPECT_EQ(tree.args[1].op.misc_index, 0);

  // An expression history form keeps its misc_index.
  Expression delay = history(op::DELAY, var(0), 5);
  delay.op.misc_index = 9;
  c.max_history_offset = 0;
  delay.wrap_history_parameters(c);
  EXPECT_EQ(delay.op.integer, 0);
  EXPECT_EQ(delay.op.misc_index, 9);
}

TEST(Find_op, first_deeply_equal_element_or_last) {
  const std::vector<Expression> terms = {add(var(0), c(1.0)), add(var(0), c(NAN)), var(1),
                                         add(var(0), c(NAN))};
  EXPECT_EQ(math::find_op(terms.begin(), terms.end(), add(var(0), c(NAN))) - terms.begin(), 1);
  EXPECT_EQ(math::find_op(terms.begin(), terms.end(), var(1)) - terms.begin(), 2);
  EXPECT_EQ(math::find_op(terms.begin(), terms.end(), add(var(0), c(2.0))), terms.end());
  // A different argument count is a different expression.
  EXPECT_EQ(math::find_op(terms.begin(), terms.end(), add({var(0), c(1.0), var(1)})), terms.end());
  EXPECT_EQ(math::find_op(terms.begin(), terms.begin(), var(1)), terms.begin());
}

}  // namespace history_wrap_test
