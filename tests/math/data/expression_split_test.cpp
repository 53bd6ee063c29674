// Training and validation masks from selection expressions.

#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "view_test_support.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace expression_split_test {

using namespace plx_test;
using Bits = std::vector<bool>;

math::Expression variable(int i) {
  math::Op op(math::op::INPUT_VARIABLE);
  op.x_index = i;
  return math::Expression(op);
}

math::Expression constant(double v) {
  math::Op op(math::op::CONSTANT);
  op.real = v;
  return math::Expression(op);
}

// The operands keep their order: GREATER with x and 2 asks whether x > 2.
math::Expression binary(math::op::OP_ID id, math::Expression a, math::Expression b) {
  return math::Expression(math::Op(id), {std::move(a), std::move(b)});
}

// Describes a single input, matching the one column of the data sets below, so that variable(0) is
// the only valid input leaf.
math::Context context_of_x() {
  math::Context context;
  context.variable_names = {"x"};
  context.num_inputs = 1;
  return context;
}

TEST(Expression_split, the_rows_above_zero_are_selected_and_a_missing_side_is_the_complement) {
  const math::Data_set ds = data_set({series({}, {{1, 2, 3, 4}})});
  const math::Context context = context_of_x();
  const math::Expression above_2 = binary(math::op::GREATER, variable(0), constant(2));
  // x - 2.5 is not a comparison: its value itself must be above 0.
  const math::Expression minus = binary(math::op::SUBTRACT, variable(0), constant(2.5));
  const math::Expression one = constant(1), zero = constant(0);
  struct Case {
    const char* name;
    const math::Expression* training;
    const math::Expression* validation;
    Bits in_training, in_validation;
  };
  // A null side gets the complement of the other. When both are given, each is taken as it stands:
  // in the third case rows 2 and 3 are in both parts and rows 0 and 1 in neither. With both null,
  // every row trains.
  const Case cases[] = {
      {"training only", &above_2, nullptr, {0, 0, 1, 1}, {1, 1, 0, 0}},
      {"validation only", nullptr, &above_2, {1, 1, 0, 0}, {0, 0, 1, 1}},
      {"both, no complements", &above_2, &minus, {0, 0, 1, 1}, {0, 0, 1, 1}},
      {"a value above 0", &minus, nullptr, {0, 0, 1, 1}, {1, 1, 0, 0}},
      {"constant 1 selects every row", &one, &zero, {1, 1, 1, 1}, {0, 0, 0, 0}},
      {"constant 0 selects none", &zero, nullptr, {0, 0, 0, 0}, {1, 1, 1, 1}},
      {"neither: all training", nullptr, nullptr, {1, 1, 1, 1}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto split = ds.split_masks_from_expressions(c.training, c.validation, context);
    ASSERT_EQ(split.size(), 1u);
    EXPECT_EQ(split[0].in_training, c.in_training);
    EXPECT_EQ(split[0].in_validation, c.in_validation);
  }
}

TEST(Expression_split, missing_inputs_read_as_nan_so_their_rows_are_not_selected) {
  // Read with replacements, the missing value would be the iqm 2 (above 0, and above 1.5).
  const math::Data_set ds = data_set({series({}, {{1, NaN, 3}}), series({}, {{}}), series({}, {{NaN, 0.5}})});
  const math::Context context = context_of_x();
  // The limit lies between 0.5 and 1, so the smallest stored value fails the comparison while 1
  // and 3 pass.
  const math::Expression above = binary(math::op::GREATER, variable(0), constant(0.75));
  const auto split = ds.split_masks_from_expressions(&above, nullptr, context);
  ASSERT_EQ(split.size(), 3u);
  EXPECT_EQ(split[0].in_training, (Bits{1, 0, 1}));
  EXPECT_EQ(split[0].in_validation, (Bits{0, 1, 0}));
  // A series without rows keeps two empty masks.
  EXPECT_TRUE(split[1].in_training.empty());
  EXPECT_TRUE(split[1].in_validation.empty());
  // Row 0 is missing and 0.5 is not above 0.75. No row of this series trains, and the complement
  // sends both to validation.
  EXPECT_EQ(split[2].in_training, (Bits{0, 0}));
  EXPECT_EQ(split[2].in_validation, (Bits{1, 1}));

  // The value itself NaN: the row is not training, and so it is validation.
  const math::Expression x = variable(0);
  // Without a comparison, the value of x itself decides. The 0.5 rejected above is now selected
  // because it exceeds 0.
  const auto plain = ds.split_masks_from_expressions(&x, nullptr, context);
  EXPECT_EQ(plain[0].in_training, (Bits{1, 0, 1}));
  EXPECT_EQ(plain[2].in_training, (Bits{0, 1}));

  // Without series the result has no entries, even with both expressions given.
  EXPECT_TRUE(math::Data_set().split_masks_from_expressions(&x, &x, context).empty());
}

}  // namespace expression_split_test
