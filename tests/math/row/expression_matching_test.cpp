/*
 * Checks when two expression trees count as equal and how find_op searches a range by that same
 * equality. Leaves come from record, which fills the payload fields whether or not the operator
 * uses them, so a test can alter one field and see if the comparison notices. The checks go from
 * single leaves, through NaN and signed zero in constants and the order of arguments, to find_op,
 * whose expected positions follow from the earlier rules.
 */
#include "math/expr/expression.hpp"
#include "math/expr/find_op.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using math::Expression;
using math::Op;
namespace op = math::op;

// The cast lets a test pass ids it has no name for, such as 83 and -5, and still get a comparable
// node.
Op record(std::int32_t id, double real, std::int32_t integer, std::int32_t x, std::int32_t misc) {
  Op o(static_cast<op::OP_ID>(id));
  o.real = real;
  o.integer = integer;
  o.x_index = x;
  o.misc_index = misc;
  return o;
}

// The fields that take part in equality, per operator: each case changes one field of an
// otherwise identical pair of leaves and says whether the two must still be equal.
struct Field_case {
  std::int32_t id;
  bool real, integer, x_index, misc_index;  // whether a change of that field matters
};

TEST(Expression_matching, EachOperatorComparesExactlyItsOwnFields) {
  std::vector<Field_case> cases = {
      {op::CONSTANT, true, false, false, false},
      {op::INTEGER_CONSTANT, false, true, false, false},
      {op::INPUT_VARIABLE, false, false, true, false},
      {op::FUNCTION, false, false, false, true},
      {op::ADD, false, false, false, false},
      {op::DERIVATIVE, false, false, false, false},
      {83, false, false, false, false},
      {-5, false, false, false, false},
  };
  // Ids in these three groups compare misc_index alone, integer with misc_index, and integer
  // alone. None of them may look at real or x_index.
  for (std::int32_t id : {17, 18, 19, 20}) cases.push_back({id, false, false, false, true});
  for (std::int32_t id : {45, 46, 72, 73, 74}) cases.push_back({id, false, true, false, true});
  for (std::int32_t id : {47, 48, 75, 76, 77}) cases.push_back({id, false, true, false, false});

  for (const Field_case& c : cases) {
    // Each changed value below differs from the base, so equality can survive only if the field is
    // ignored. For id 45, integer 3 against 9 must break equality, while real 2.5 against 7.5 must
    // not.
    const Expression base(record(c.id, 2.5, 3, 1, 4));
    EXPECT_TRUE(base == Expression(record(c.id, 2.5, 3, 1, 4))) << c.id;
    EXPECT_EQ(base == Expression(record(c.id, 7.5, 3, 1, 4)), !c.real) << "real of " << c.id;
    EXPECT_EQ(base == Expression(record(c.id, 2.5, 9, 1, 4)), !c.integer) << "integer of " << c.id;
    EXPECT_EQ(base == Expression(record(c.id, 2.5, 3, 8, 4)), !c.x_index) << "x_index of " << c.id;
    EXPECT_EQ(base == Expression(record(c.id, 2.5, 3, 1, 6)), !c.misc_index) << "misc of " << c.id;
  }
}

TEST(Expression_matching, ConstantsCompareAsNumbersWithNanEqualToNan) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The two NaNs differ in sign and the integers are 0 and 5, so neither a plain == on the doubles
  // nor a bitwise comparison would pass.
  EXPECT_TRUE(Expression(record(op::CONSTANT, nan, 0, 0, 0)) ==
              Expression(record(op::CONSTANT, -nan, 5, 0, 0)));
  // Here the bits differ but the numbers are equal, which rules out comparing constants by their
  // bits.
  EXPECT_TRUE(Expression(record(op::CONSTANT, 0.0, 0, 0, 0)) ==
              Expression(record(op::CONSTANT, -0.0, 0, 0, 0)));
  EXPECT_FALSE(Expression(record(op::CONSTANT, nan, 0, 0, 0)) ==
               Expression(record(op::CONSTANT, 1.0, 0, 0, 0)));
  EXPECT_FALSE(Expression(record(op::CONSTANT, 1.0, 0, 0, 0)) ==
               Expression(record(op::INTEGER_CONSTANT, 1.0, 1, 0, 0)));
}

TEST(Expression_matching, ArgumentsCompareInOrderAndInNumber) {
  const Expression x0(record(op::INPUT_VARIABLE, 0, 0, 0, 0));
  const Expression x1(record(op::INPUT_VARIABLE, 0, 0, 1, 0));
  const Expression x0_plus_x1(Op(op::ADD), {x0, x1});
  EXPECT_TRUE(x0_plus_x1 == Expression(Op(op::ADD), {x0, x1}));
  EXPECT_FALSE(x0_plus_x1 == Expression(Op(op::ADD), {x1, x0}));  // no operator is commutative
  // The first two arguments agree, so a comparison that stopped at the shorter list would wrongly
  // match.
  EXPECT_FALSE(x0_plus_x1 == Expression(Op(op::ADD), {x0, x1, x1}));
  EXPECT_FALSE(x0_plus_x1 == Expression(Op(op::SUBTRACT), {x0, x1}));

  // calls of the same nested function with the same arguments match; other functions do not
  const Expression f0(record(op::FUNCTION, 0, 0, 0, 0), {x0_plus_x1});
  EXPECT_TRUE(f0 == Expression(record(op::FUNCTION, 1, 2, 3, 0), {x0_plus_x1}));
  EXPECT_FALSE(f0 == Expression(record(op::FUNCTION, 0, 0, 0, 1), {x0_plus_x1}));
  // a difference deep down counts
  const Expression deep_other(Op(op::ADD), {x0, Expression(Op(op::NEGATE), {x1})});
  // Both trees agree at the sine, the sum and x0; they part at the second argument of the sum, x1
  // against its negation.
  EXPECT_FALSE(Expression(Op(op::SIN), {x0_plus_x1}) == Expression(Op(op::SIN), {deep_other}));
}

TEST(Expression_matching, FindOpReturnsTheFirstEqualNodeOrLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Expression nan_constant(record(op::CONSTANT, nan, 0, 0, 0));
  const Expression sma_x1_w3(record(op::SMA_VARIABLE, 0, 3, 0, 1));
  std::vector<Expression> list = {Expression(record(op::CONSTANT, 1, 0, 0, 0)),
                                  Expression(record(op::SMA_VARIABLE, 0, 4, 0, 1)),
                                  Expression(record(op::SMA_VARIABLE, 0, 3, 0, 2)),
                                  Expression(record(op::SMA_VARIABLE, 9, 3, 7, 1)),
                                  sma_x1_w3,
                                  Expression(record(op::CONSTANT, nan, 1, 0, 0))};
  // Positions 1 and 2 miss by integer 4 and misc_index 2. Position 3 differs from the target in
  // real and x_index, which this operator ignores, so it wins over the identical node at position
  // 4.
  EXPECT_EQ(math::find_op(list.begin(), list.end(), sma_x1_w3), list.begin() + 3);
  EXPECT_EQ(math::find_op(list.begin(), list.end(), nan_constant), list.begin() + 5);
  EXPECT_EQ(math::find_op(list.begin(), list.begin(), sma_x1_w3), list.begin());
  // With no match among the first three elements, the result is the end of the range passed in,
  // not the end of the list.
  EXPECT_EQ(math::find_op(list.begin(), list.begin() + 3, sma_x1_w3), list.begin() + 3);
  // A pair of null pointers is an empty range, so find_op has to return its end without reading an
  // element.
  const Expression* none = nullptr;
  EXPECT_EQ(math::find_op(none, none, sma_x1_w3), none);
}

}  // namespace
