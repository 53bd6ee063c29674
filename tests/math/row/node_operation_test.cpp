/*
 * Checks the value math::node_value gives for one operator applied to three operand slots, down to
 * the bit pattern. Table rows are built as Case records; check turns each into an Op, runs it
 * through apply, and lets the record's kind decide how the result is compared. Two further tests
 * call apply directly, for the factorial near its overflow point and for leaves that read the
 * record or a row of variables. Each call of apply has its own stack, so cases do not influence
 * one another.
 */
#include "math/expr/expression.hpp"
#include "math/row/node_switch.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace node_operation_test {

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
// A NaN an operand may carry: sign bit set and a payload.
const double odd_nan = std::bit_cast<double>(std::uint64_t{0xFFF8000000000123});
// A positive quiet NaN with an empty payload. It differs from odd_nan, so an operator that merely
// passed its operand through would fail a rule_nan case.
constexpr std::uint64_t rule_nan_bits = 0x7FF8000000000000;

// Comparing bits tells -0.0 from 0.0, which are equal under ==, and makes it possible to compare
// NaNs.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// any_nan suits plain IEEE arithmetic and library calls such as 0 / 0, whose NaN may carry either
// sign; rule_nan demands the one fixed pattern.
enum class Expect { exactly, rule_nan, any_nan };

struct Case {
  std::int32_t id;
  double a, b, c;
  Expect kind;
  // check reads this only for Expect::exactly; the two NaN builders fill it with 0.
  double value;
};

// The wanted value comes last, so b and c cannot have defaults here: operands that an operator
// does not use are written as 0.
Case is(std::int32_t id, double a, double b, double c, double value) {
  return {id, a, b, c, Expect::exactly, value};
}
Case rule_nan(std::int32_t id, double a, double b = 0, double c = 0) {
  return {id, a, b, c, Expect::rule_nan, 0};
}
Case any_nan(std::int32_t id, double a, double b = 0, double c = 0) {
  return {id, a, b, c, Expect::any_nan, 0};
}

// All three slots are filled whatever the operator's arity, so leaves and unary operators run with
// extra values beside their operands.
double apply(const math::Op& op, double a, double b, double c,
             const std::vector<double>& variables = {}) {
  math::Value_stack<double> stack;
  math::Stack_slots<double> slots(stack, 3);
  slots[0] = a;
  slots[1] = b;
  slots[2] = c;
  return math::node_value<double>(op, slots, [&](std::int32_t x) {
    // The reader has to answer for every index itself. With the default empty vector each index
    // ends here.
    if (x < 0 || static_cast<std::size_t>(x) >= variables.size()) return math::quiet_nan<double>;
    return variables[static_cast<std::size_t>(x)];
  });
}

void check(const Case& t) {
  math::Op op;
  // The id stays a plain integer up to this point so that a test can pass raw values such as -1 or
  // 1000 as well as named operators.
  op.id = static_cast<math::op::OP_ID>(t.id);
  const double got = apply(op, t.a, t.b, t.c);
  // std::to_string prints six decimals, so an operand of 1e-300 appears as 0.000000; the id helps
  // to find the case.
  const std::string where = "id " + std::to_string(t.id) + " (" + std::to_string(t.a) + ", " +
                            std::to_string(t.b) + ", " + std::to_string(t.c) + ")";
  switch (t.kind) {
    case Expect::exactly:
      EXPECT_EQ(bits(got), bits(t.value)) << where << ": got " << got << ", want " << t.value;
      break;
    case Expect::rule_nan:
      EXPECT_EQ(bits(got), rule_nan_bits) << where << ": got " << got;
      break;
    case Expect::any_nan:
      EXPECT_TRUE(std::isnan(got)) << where << ": got " << got;
      break;
  }
}

TEST(Node_operation, IdsWithoutARowFormGiveTheRuleNanWhateverTheSlotsHold) {
  std::vector<std::int32_t> ids = {83, -1, 1000, std::numeric_limits<std::int32_t>::min(), 45,
                                   46, 47, 48, 72, 73, 74, 75, 76, 77};
  for (std::int32_t id = 17; id <= 22; ++id) ids.push_back(id);
  for (std::int32_t id = 56; id <= 69; ++id) ids.push_back(id);
  for (std::int32_t id : ids) {
    check(rule_nan(id, 1.0, 2.0, 3.0));
    // An operand NaN with its own sign and payload must not leak into the result either.
    check(rule_nan(id, odd_nan, odd_nan, odd_nan));
  }
}

TEST(Node_operation, OperatorTable) {
  using namespace math::op;
  // This is 2^52, where neighbouring doubles are 1 apart. Adding 0.5 to two52 + 1 is a tie that
  // goes to the even neighbour, two52 + 2, and that is the ROUND result expected below.
  const double two52 = 4503599627370496.0;
  // Some rows worth tracing: for MOD(1.7, 0.1) the quotient rounds to 17 and 0.1 * 17 to
  // 1.7000000000000002, leaving about -2.2e-16. MIN and MAX of two zeros of opposite sign give the
  // second operand. CONSTRAIN with reversed bounds 3 and 1 gives the first bound, 3, for both 5
  // and 0.
  const Case cases[] = {
      // arithmetic and the library follow IEEE
      is(ADD, 1, 2, 0, 3), is(SUBTRACT, 1, 3, 0, -2), is(MULTIPLY, -2, 0, 0, -0.0),
      is(DIVIDE, 1, 0, 0, inf), is(DIVIDE, -1, 0, 0, -inf), any_nan(DIVIDE, 0, 0),
      is(POW, nan, 0, 0, 1), is(POW, 1, nan, 0, 1), is(POW, 0, -1, 0, inf), any_nan(POW, -8, 1.0 / 3),
      is(LOG, 0, 0, 0, -inf), any_nan(LOG, -1), is(SQRT, -0.0, 0, 0, -0.0), any_nan(SQRT, -4),
      is(ATAN2, 0, -1, 0, M_PI), is(ATAN2, -0.0, -1, 0, -M_PI),
      is(NEGATE, 0, 0, 0, -0.0), is(ABS, -0.0, 0, 0, 0.0), is(ABS, -inf, 0, 0, inf),
      // modulo: a - b * floor(a / b), every step rounded, no fused multiply-add
      is(MOD, -1, 3, 0, 2), is(MOD, 1, -3, 0, -2), is(MOD, 5.5, 2, 0, 1.5), is(MOD, -5.5, 2, 0, 0.5),
      is(MOD, 1.7, 0.1, 0, -2.220446049250313e-16), is(MOD, -0.9, 0.3, 0, -1.1102230246251565e-16),
      is(MOD, -1e-20, 1, 0, 1), any_nan(MOD, 4, 0), any_nan(MOD, inf, 3), any_nan(MOD, 3, inf),
      // rounding: halves away from zero, the sum with 0.5 rounded first
      is(ROUND, 2.5, 0, 0, 3), is(ROUND, -2.5, 0, 0, -3), is(ROUND, 0.49999999999999994, 0, 0, 1),
      is(ROUND, -0.49999999999999994, 0, 0, -1), is(ROUND, two52 + 1, 0, 0, two52 + 2),
      is(ROUND, -0.0, 0, 0, 0.0), is(ROUND, -0.25, 0, 0, -0.0), any_nan(ROUND, nan),
      // guarded special functions: no infinities, errors become the rule NaN
      is(FACTORIAL, 0, 0, 0, 1), is(FACTORIAL, 0.5, 0, 0, 0.88622692545275801),
      rule_nan(FACTORIAL, 171), rule_nan(FACTORIAL, -1), rule_nan(FACTORIAL, -2),
      rule_nan(FACTORIAL, inf), rule_nan(FACTORIAL, -inf), rule_nan(FACTORIAL, odd_nan),
      rule_nan(ATANH, 1), rule_nan(ATANH, -1), rule_nan(ATANH, 1.5), is(ATANH, -0.0, 0, 0, -0.0),
      is(ACOSH, 1, 0, 0, 0), rule_nan(ACOSH, 0.5), rule_nan(ACOSH, inf), rule_nan(ACOSH, -inf),
      rule_nan(ASINH, inf), rule_nan(ASINH, -inf), is(ASINH, -0.0, 0, 0, -0.0),
      is(ERF, inf, 0, 0, 1), is(ERFC, -inf, 0, 0, 2), is(ERFC, inf, 0, 0, 0),
      // conditionals select among values that exist; truth is "greater than 0"
      is(IF, nan, 5, 7, 7), is(IF, 0, 5, 7, 7), is(IF, -0.0, 5, 7, 7), is(IF, 1e-300, 5, 7, 5),
      is(IF, 1, 5, nan, 5),
      is(MIN, 0.0, -0.0, 0, -0.0), is(MIN, -0.0, 0.0, 0, 0.0), is(MAX, 0.0, -0.0, 0, -0.0),
      is(MAX, -0.0, 0.0, 0, 0.0), is(MIN, 1, 2, 0, 1), is(MAX, 1, 2, 0, 2),
      rule_nan(MIN, odd_nan, 1), rule_nan(MAX, 1, odd_nan),
      is(CONSTRAIN, 2, 1, 3, 2), is(CONSTRAIN, 0, 1, 3, 1), is(CONSTRAIN, 4, 1, 3, 3),
      is(CONSTRAIN, 5, 3, 1, 3), is(CONSTRAIN, 0, 3, 1, 3), rule_nan(CONSTRAIN, nan, 1, 3),
      is(CONSTRAIN, -0.0, 0.0, 1, 0.0), is(CONSTRAIN, 0.0, -0.0, 1, -0.0),
      is(BETWEEN, 2, 2, 2, 1), is(BETWEEN, 2, 3, 1, 0), rule_nan(BETWEEN, 1, nan, 3),
      is(BETWEEN, 5, -inf, inf, 1),
      is(REQUIRE, 2, 0, 0, 0), rule_nan(REQUIRE, 0), rule_nan(REQUIRE, -1), rule_nan(REQUIRE, nan),
      // logic and comparisons: exactly 1 or +0, the rule NaN for any NaN operand
      is(AND, -1, 1, 0, 0), is(AND, 0.5, 2, 0, 1), is(OR, -1, 0, 0, 0), is(OR, -3, inf, 0, 1),
      is(XOR, 1, 2, 0, 0), is(XOR, 1, -2, 0, 1), is(NOT, 0, 0, 0, 1), is(NOT, -3, 0, 0, 1),
      is(NOT, 0.5, 0, 0, 0), rule_nan(AND, nan, 0), rule_nan(OR, 1, nan), rule_nan(XOR, odd_nan, 1),
      rule_nan(NOT, odd_nan),
      is(EQUAL, 0.0, -0.0, 0, 1), is(EQUAL, 1, std::nextafter(1.0, 2.0), 0, 0),
      rule_nan(EQUAL, nan, nan), rule_nan(LESS, nan, 1), is(LESS, 1, 2, 0, 1), is(LESS, 2, 2, 0, 0),
      is(LESS_OR_EQUAL, 2, 2, 0, 1), is(GREATER, 3, 2, 0, 1), is(GREATER_OR_EQUAL, 1, 2, 0, 0),
      is(EQUATION_EQUAL, 0.0, -0.0, 0, 1), is(EQUATION_EQUAL, 1, 2, 0, 0),
      rule_nan(EQUATION_EQUAL, 1, odd_nan),
      // shaping
      is(STEP, 0, 0, 0, 0), is(STEP, -0.0, 0, 0, 0), is(STEP, 2, 0, 0, 1), rule_nan(STEP, odd_nan),
      is(SGN, -0.0, 0, 0, 0.0), is(SGN, -5, 0, 0, -1), is(SGN, inf, 0, 0, 1), rule_nan(SGN, nan),
      is(LOGISTIC, 0, 0, 0, 0.5), is(LOGISTIC, -1000, 0, 0, 0), is(LOGISTIC, 1000, 0, 0, 1),
      is(GAUSS, 0, 0, 0, 1), is(GAUSS, inf, 0, 0, 0),
  };
  // check uses EXPECT macros, so one failing row does not hide the rows after it.
  for (const Case& t : cases) check(t);
}

TEST(Node_operation, FactorialOf170IsTheLargestFiniteOne) {
  math::Op op(math::op::FACTORIAL);
  const double f170 = apply(op, 170, 0, 0);
  // Compared as a ratio because doubles near 7e306 lie about 1e291 apart; 1e-15 leaves room for a
  // few units in the last place.
  EXPECT_NEAR(f170 / 7.257415615307999e306, 1.0, 1e-15);
  EXPECT_TRUE(std::isfinite(f170));
  // The factorial of 170.7 exceeds the largest double, and the overflow must show as NaN, not
  // infinity.
  EXPECT_TRUE(std::isnan(apply(op, 170.7, 0, 0)));
}

TEST(Node_operation, LeavesReadTheRecordAndVariablesTheRowSource) {
  math::Op constant(math::op::CONSTANT);
  constant.real = -0.0;
  // The slots hold 1, 2 and 3 so that a leaf reading a slot would be noticed; the bits confirm
  // that the zero keeps its sign.
  EXPECT_EQ(bits(apply(constant, 1, 2, 3)), bits(-0.0));
  math::Op integer(math::op::INTEGER_CONSTANT);
  integer.integer = -7;
  EXPECT_EQ(apply(integer, 1, 2, 3), -7.0);

  math::Op variable(math::op::INPUT_VARIABLE);
  const std::vector<double> row = {10.0, 20.0};
  variable.x_index = 1;
  EXPECT_EQ(apply(variable, 1, 2, 3, row), 20.0);
  // The two indexes just outside the row of two values, one on each side.
  for (std::int32_t x : {-1, 2}) {
    variable.x_index = x;
    EXPECT_EQ(bits(apply(variable, 1, 2, 3, row)), rule_nan_bits) << x;
  }
}

}  // namespace node_operation_test
