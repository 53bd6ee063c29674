// The element rules of the power, modulo, arctangent, minimum and maximum, elementary, special,
// rounding, shaping, conditional, range, comparison and logic kernels, each case run through
// the column kernel (broadcast and stored) and the row node operation alike; then the cases
// where the operands' forms matter.

#include "column_kernel_table.hpp"

#include "math/row/op_formulas.hpp"
#include "support/column_values.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using kernel_test::bits;
using kernel_test::broadcast;
using kernel_test::is_broadcast;
using kernel_test::is_stored;
using kernel_test::stored;
using math::Vec;

// NaN has two kinds because a guard writes one fixed pattern, while a NaN that falls out of
// arithmetic, such as 0 * inf inside mod(3, inf), may carry another sign or payload.
enum class Expect {
  exactly,   // these bits
  rule_nan,  // the quiet NaN: positive, no payload
  any_nan,   // some NaN, as arithmetic or the library makes it
  near,      // within 2 units in the last place (library values)
};

// One operator applied to up to three numbers. Operands beyond the operator's arity are filled
// with 0 and ignored, and value has no meaning for the two NaN kinds.
template <class T>
struct Case {
  std::int32_t id;
  T a, b, c;
  Expect kind;
  T value;
};

template <class T>
bool within_two_ulp(T got, T want) {
  // Differing signs are rejected first, so +0 and -0 do not count as near, and neither does a NaN
  // on either side.
  if (std::isnan(got) || std::isnan(want) || std::signbit(got) != std::signbit(want)) return false;
  // With the sign removed, the bit patterns of IEEE numbers rise in step with their size, so the
  // difference of two patterns counts the representable steps between them: 1.0f is 0x3F800000 and
  // the next float 0x3F800001, one step apart.
  const auto g = bits(std::fabs(got));
  const auto w = bits(std::fabs(want));
  // Subtracting the smaller pattern from the larger keeps the unsigned difference from wrapping
  // around.
  return (g > w ? g - w : w - g) <= 2;
}

template <class T>
::testing::AssertionResult meets(T got, const Case<T>& t) {
  bool ok = false;
  switch (t.kind) {
    case Expect::exactly: ok = bits(got) == bits(t.value); break;
    case Expect::rule_nan: ok = bits(got) == bits(math::quiet_nan<T>); break;
    case Expect::any_nan: ok = std::isnan(got); break;
    case Expect::near: ok = within_two_ulp(got, t.value); break;
  }
  if (ok) return ::testing::AssertionSuccess();
  // Hexadecimal output shows a finite number exactly, where the default six digits would hide a
  // difference in the last place. For the NaN kinds the printed "want" is just the filler 0.
  return ::testing::AssertionFailure() << std::hexfloat << "got " << got << " want " << t.value;
}


// Builds the shared cases and then appends those that depend on the range or precision of T. A
// rule added to the shared list must hold in both types, since its literals are converted to T.
template <class T>
std::vector<Case<T>> cases() {
  using namespace math::op;
  using L = std::numeric_limits<T>;
  constexpr bool is_double = std::is_same_v<T, double>;
  const T inf = L::infinity();
  const T nan = L::quiet_NaN();
  // A NaN an operand may carry: sign bit set and a payload.
  const T odd_nan = is_double ? T(std::bit_cast<double>(std::uint64_t{0xFFF8000000000123}))
                              : T(std::bit_cast<float>(std::uint32_t{0xFFC00123}));
  // The smallest positive number, used to show that truth means strictly greater than 0: even this
  // counts as true, so a kernel that flushed it to zero would fail.
  const T tiny = L::denorm_min();
  const T pi = std::numbers::pi_v<T>;
  // The arguments are the id, three operands and then the expected value, so a unary case has two
  // filler zeros before its result: is(SQRT, 4, 0, 0, 2) means sqrt(4) = 2.
  const auto is = [](std::int32_t id, T a, T b, T c, T v) { return Case<T>{id, a, b, c, Expect::exactly, v}; };
  const auto near = [](std::int32_t id, T a, T b, T c, T v) { return Case<T>{id, a, b, c, Expect::near, v}; };
  const auto rule_nan = [](std::int32_t id, T a, T b = 0, T c = 0) { return Case<T>{id, a, b, c, Expect::rule_nan, 0}; };
  const auto any_nan = [](std::int32_t id, T a, T b = 0, T c = 0) { return Case<T>{id, a, b, c, Expect::any_nan, 0}; };

  // For mod(-7, 3) the quotient -2.33 floors to -3, and -7 - (-9) = 2, so the result takes the
  // divisor's sign. mod(-1e-20, 1) gives 1, the divisor itself, because -1e-20 + 1 rounds to 1.
  // Rounding adds 0.5 before flooring, so the number just below 0.5 gives 1: the sum already
  // rounds up to 1. Zeros are written as T(0) or -T(0) where their sign is part of the rule.
  std::vector<Case<T>> all = {
      // min and max: a NaN operand gives the rule NaN, equal operands give b
      is(MIN, 1, 2, 0, 1), is(MIN, 3, 2, 0, 2), rule_nan(MIN, nan, 2), rule_nan(MIN, odd_nan, 1),
      rule_nan(MIN, 1, odd_nan), is(MIN, -T(0), T(0), 0, T(0)), is(MIN, T(0), -T(0), 0, -T(0)),
      is(MIN, -inf, 5, 0, -inf), is(MAX, 1, 2, 0, 2), is(MAX, 3, 2, 0, 3), rule_nan(MAX, nan, 2),
      rule_nan(MAX, inf, odd_nan), is(MAX, T(0), -T(0), 0, -T(0)), is(MAX, -T(0), T(0), 0, T(0)),
      is(MAX, -inf, 5, 0, 5),
      // mod: four rounded steps, no fused multiply-add, no clamping
      is(MOD, 7, 3, 0, 1), is(MOD, -7, 3, 0, 2), is(MOD, 7, -3, 0, -2), is(MOD, -7, -3, 0, -1),
      is(MOD, 5.5, 2, 0, 1.5), is(MOD, 0.5, -2, 0, -1.5), is(MOD, T(-1e-20), 1, 0, 1),
      any_nan(MOD, 4, 0), any_nan(MOD, inf, 3), any_nan(MOD, 3, inf), any_nan(MOD, nan, 1),
      // pow: the library's, with its special values
      is(POW, 2, 10, 0, 1024), is(POW, -2, 3, 0, -8), any_nan(POW, -8, T(1) / T(3)),
      is(POW, nan, 0, 0, 1), is(POW, 1, nan, 0, 1), is(POW, 0, -1, 0, inf), any_nan(POW, nan, 2),
      // atan2(y, x)
      near(ATAN2, 1, 0, 0, pi / 2), near(ATAN2, 0, -1, 0, pi), near(ATAN2, -T(0), -1, 0, -pi),
      near(ATAN2, -1, 0, 0, -pi / 2),
      // the library group, sqrt and abs
      is(LOG, 1, 0, 0, 0), is(LOG, T(0), 0, 0, -inf), is(LOG, -T(0), 0, 0, -inf), any_nan(LOG, -1),
      is(LOG, inf, 0, 0, inf), is(EXP, -inf, 0, 0, T(0)), any_nan(ASIN, 1.5),
      near(ACOS, -1, 0, 0, pi), near(ATAN, inf, 0, 0, pi / 2), is(SIN, 0, 0, 0, 0),
      is(SQRT, 4, 0, 0, 2), is(SQRT, -T(0), 0, 0, -T(0)), any_nan(SQRT, -4), any_nan(SQRT, -inf),
      is(SQRT, inf, 0, 0, inf), is(SQRT, 2, 0, 0, std::sqrt(T(2))),
      is(ABS, -2.5, 0, 0, 2.5), is(ABS, -T(0), 0, 0, T(0)), is(ABS, -inf, 0, 0, inf),
      is(ABS, 3, 0, 0, 3), is(ABS, odd_nan, 0, 0, odd_nan),
      // the guarded inverse hyperbolic functions
      near(ACOSH, 2, 0, 0, T(1.316957896924817)), rule_nan(ACOSH, 0.5), is(ACOSH, 1, 0, 0, 0),
      near(ACOSH, 3, 0, 0, T(1.762747174039086)), rule_nan(ACOSH, inf), rule_nan(ACOSH, -inf),
      rule_nan(ATANH, 1), rule_nan(ATANH, -1), rule_nan(ATANH, 1.5), is(ATANH, -T(0), 0, 0, -T(0)),
      near(ATANH, 0.5, 0, 0, T(0.549306144334055)), rule_nan(ASINH, inf), rule_nan(ASINH, -inf),
      near(ASINH, 1, 0, 0, T(0.881373587019543)), near(ASINH, -1, 0, 0, T(-0.881373587019543)),
      any_nan(ASINH, nan),
      // the guarded special functions
      is(FACTORIAL, 0, 0, 0, 1), is(FACTORIAL, 1, 0, 0, 1), is(FACTORIAL, 4, 0, 0, 24),
      rule_nan(FACTORIAL, -1), rule_nan(FACTORIAL, -2), rule_nan(FACTORIAL, -inf),
      rule_nan(FACTORIAL, inf), rule_nan(FACTORIAL, odd_nan),
      near(FACTORIAL, 0.5, 0, 0, T(0.886226925452758)),
      near(FACTORIAL, -0.5, 0, 0, T(1.7724538509055159)),
      near(FACTORIAL, -1.5, 0, 0, T(-3.5449077018110318)),
      is(ERF, odd_nan, 0, 0, odd_nan), is(ERFC, odd_nan, 0, 0, odd_nan),
      near(ERF, 1, 0, 0, T(0.8427007929497149)), near(ERF, -1, 0, 0, T(-0.8427007929497149)),
      is(ERF, inf, 0, 0, 1), is(ERF, -inf, 0, 0, -1), near(ERFC, 1, 0, 0, T(0.15729920705028513)),
      is(ERFC, inf, 0, 0, 0), is(ERFC, -inf, 0, 0, 2),
      // rounding
      is(FLOOR, -1.5, 0, 0, -2), is(CEIL, -1.5, 0, 0, -1), is(CEIL, -0.5, 0, 0, -T(0)),
      is(ROUND, 0.5, 0, 0, 1), is(ROUND, -0.5, 0, 0, -1), is(ROUND, 2.5, 0, 0, 3),
      is(ROUND, -2.5, 0, 0, -3), is(ROUND, 1.4, 0, 0, 1), is(ROUND, -0.3, 0, 0, -T(0)),
      is(ROUND, -T(0), 0, 0, T(0)), is(ROUND, std::nextafter(T(0.5), T(0)), 0, 0, 1),
      is(ROUND, inf, 0, 0, inf), is(ROUND, -inf, 0, 0, -inf), any_nan(ROUND, nan),
      // shaping
      is(STEP, T(0), 0, 0, T(0)), is(STEP, -T(0), 0, 0, T(0)), is(STEP, tiny, 0, 0, 1),
      is(STEP, -inf, 0, 0, T(0)), is(STEP, inf, 0, 0, 1), rule_nan(STEP, odd_nan),
      is(SGN, T(0), 0, 0, T(0)), is(SGN, -T(0), 0, 0, T(0)), is(SGN, -3, 0, 0, -1),
      is(SGN, tiny, 0, 0, 1), is(SGN, -inf, 0, 0, -1), rule_nan(SGN, odd_nan),
      is(GAUSS, 0, 0, 0, 1), near(GAUSS, 1, 0, 0, T(0.36787944117144233)),
      near(GAUSS, 2, 0, 0, T(0.01831563888873418)), is(GAUSS, inf, 0, 0, 0),
      is(GAUSS, -inf, 0, 0, 0), is(LOGISTIC, 0, 0, 0, 0.5),
      near(LOGISTIC, 1, 0, 0, T(0.7310585786300049)), is(LOGISTIC, inf, 0, 0, 1),
      is(LOGISTIC, -inf, 0, 0, T(0)),
      // conditionals and ranges: truth is "greater than 0", the selected element is copied
      is(IF, 1, 10, 20, 10), is(IF, 0, 10, 21, 21), is(IF, -2, 10, 22, 22), is(IF, nan, 10, 23, 23),
      is(IF, -T(0), 1, 2, 2), is(IF, tiny, 5, 7, 5), is(IF, 1, odd_nan, 4, odd_nan),
      is(IF, 1, 5, odd_nan, 5),
      is(REQUIRE, 2, 0, 0, T(0)), rule_nan(REQUIRE, 0), rule_nan(REQUIRE, -T(0)),
      rule_nan(REQUIRE, -1), rule_nan(REQUIRE, odd_nan), is(REQUIRE, inf, 0, 0, T(0)),
      is(BETWEEN, 1, 1, 2, 1), is(BETWEEN, 2, 1, 2, 1), is(BETWEEN, 0.5, 1, 2, T(0)),
      is(BETWEEN, 3, 1, 2, T(0)), is(BETWEEN, 1.5, 2, 1, T(0)), is(BETWEEN, 5, -inf, inf, 1),
      rule_nan(BETWEEN, odd_nan, 1, 2), rule_nan(BETWEEN, 1, nan, 2), rule_nan(BETWEEN, 1, 1, nan),
      is(CONSTRAIN, 5, 0, 10, 5), is(CONSTRAIN, -3, 0, 10, 0), is(CONSTRAIN, 12, 0, 10, 10),
      is(CONSTRAIN, inf, 0, 10, 10), is(CONSTRAIN, 5, 10, 0, 10), is(CONSTRAIN, -T(0), T(0), 1, T(0)),
      is(CONSTRAIN, T(0), -T(0), 1, -T(0)), rule_nan(CONSTRAIN, odd_nan, 0, 1),
      rule_nan(CONSTRAIN, 1, nan, 2), rule_nan(CONSTRAIN, 1, 0, odd_nan),
      // comparisons and logic: exactly 1, +0 or the rule NaN
      is(LESS, 1, 2, 0, 1), is(LESS, 2, 2, 0, T(0)), is(LESS, 3, 2, 0, T(0)), rule_nan(LESS, nan, 2),
      is(LESS_OR_EQUAL, 2, 2, 0, 1), is(LESS_OR_EQUAL, 3, 2, 0, T(0)), is(GREATER, 3, 2, 0, 1),
      is(GREATER, 2, 2, 0, T(0)), is(GREATER_OR_EQUAL, 1, 2, 0, T(0)),
      is(GREATER_OR_EQUAL, 2, 2, 0, 1), rule_nan(GREATER_OR_EQUAL, 1, odd_nan),
      is(EQUAL, T(0), -T(0), 0, 1), is(EQUAL, 1, std::nextafter(T(1), T(2)), 0, T(0)),
      is(EQUAL, inf, inf, 0, 1), rule_nan(EQUAL, nan, nan), is(EQUATION_EQUAL, T(0), -T(0), 0, 1),
      rule_nan(EQUATION_EQUAL, 1, odd_nan),
      is(AND, 0.5, 2, 0, 1), is(AND, -T(0), 5, 0, T(0)), rule_nan(AND, 0, nan), is(AND, tiny, 1, 0, 1),
      rule_nan(OR, 1, nan), is(OR, -3, 0, 0, T(0)), is(OR, -3, inf, 0, 1), is(XOR, 2, 3, 0, T(0)),
      is(XOR, 2, -3, 0, 1), is(XOR, inf, -inf, 0, 1), rule_nan(XOR, odd_nan, 1),
      is(NOT, 2, 0, 0, T(0)), is(NOT, T(0), 0, 0, 1), is(NOT, -T(0), 0, 0, 1), is(NOT, -1, 0, 0, 1),
      rule_nan(NOT, odd_nan), is(NOT, inf, 0, 0, T(0)), is(NOT, -inf, 0, 0, 1),
      is(NOT, 0.25, 0, 0, T(0)),
  };
  if constexpr (is_double) {
    // 2^52, from where doubles are 1 apart. Adding 0.5 to 2^52 + 1 is a tie that goes to the even
    // 2^52 + 2, so rounding changes a number that was already whole.
    const double two52 = 4503599627370496.0;
    // 1.7 / 0.1 rounds to 17, and 17 * 0.1 is slightly more than 1.7, which leaves the tiny
    // negative remainder. 170! is the last factorial a double can hold, so 171 gives the rule NaN,
    // whereas an overflowing exp gives infinity. The tangent is large but finite because the
    // double nearest pi / 2 is not exactly pi / 2.
    const std::vector<Case<T>> only_double = {
        is(MOD, 1.7, 0.1, 0, -2.220446049250313e-16), is(MOD, -0.9, 0.3, 0, -1.1102230246251565e-16),
        near(POW, 10, 39, 0, 1e39), is(ROUND, 0.49999999999999994, 0, 0, 1),
        is(ROUND, two52 + 1, 0, 0, two52 + 2), near(FACTORIAL, 170, 0, 0, 7.257415615307998e306),
        rule_nan(FACTORIAL, 171), near(EXP, 709, 0, 0, 8.218407461554972e307),
        is(EXP, 710, 0, 0, inf), near(TAN, std::numbers::pi / 2, 0, 0, 1.633123935319537e16),
        is(LOGISTIC, -1000, 0, 0, 0.0)};
    all.insert(all.end(), only_double.begin(), only_double.end());
  } else {
    // The float counterpart of 2^52: at 2^23 neighbours are 1 apart, and the same tie gives 2^23 +
    // 2.
    const float two23 = 8388608.0f;
    // The limits sit lower here: 10^39 and e^89 pass the largest float, about 3.4e38, and 35! does
    // too. The logistic of -100 would be about 3.7e-44, which a subnormal float can hold, but 1 /
    // (1 + exp(100)) gives 0 because exp overflows in float. Evaluating it in double would
    // therefore fail the case.
    const std::vector<Case<T>> only_float = {
        is(POW, 10, 39, 0, inf), is(ROUND, two23 + 1, 0, 0, two23 + 2),
        near(FACTORIAL, 34, 0, 0, 2.9523280e38f), rule_nan(FACTORIAL, 35),
        near(EXP, 88, 0, 0, 1.6516363e38f), is(EXP, 89, 0, 0, inf), is(LOGISTIC, -100, 0, 0, 0.0f),
        is(SQRT, 2, 0, 0, 1.4142135f)};
    all.insert(all.end(), only_float.begin(), only_float.end());
  }
  return all;
}

// Each case as a broadcast over 3 rows (one element-function call, a broadcast result), as a
// stored column of 3 copies, and at one row of the row operation.
template <class T>
void check_cases() {
  for (const Case<T>& t : cases<T>()) {
    const auto& kernel = kernel_test::column_kernel<T>(t.id);
    // std::to_string prints six decimals, so the smallest subnormal shows up as 0.000000 in this
    // label, and the payload of a NaN is not shown.
    const std::string where = std::string(kernel.name) + "(" + std::to_string(t.a) + ", " +
                              std::to_string(t.b) + ", " + std::to_string(t.c) + ")";
    Vec<T> a = broadcast(3, t.a), b = broadcast(3, t.b), c = broadcast(3, t.c), out;
    kernel(a, b, c, out);
    // A failed ASSERT returns from this function, so the remaining cases of this element type are
    // not run.
    ASSERT_EQ(out.count, 3) << where << " over broadcasts";
    EXPECT_TRUE(meets(out.value, t)) << where << " over broadcasts";

    // All three operands are rebuilt, and out still holds the broadcast from the first call, so
    // the kernel must also turn it into a stored column.
    a = stored({t.a, t.a, t.a});
    b = stored({t.b, t.b, t.b});
    c = stored({t.c, t.c, t.c});
    kernel(a, b, c, out);
    // A count of 0 is what marks a column as stored.
    ASSERT_EQ(out.count, 0) << where;
    ASSERT_EQ(out.data.size(), 3u) << where;
    // All three rows are held to the rule, so a loop that treats its first or last element
    // differently is noticed.
    for (T x : out.data) EXPECT_TRUE(meets(x, t)) << where << " over stored columns";

    // The row evaluation has to meet the same expectation, which ties the two implementations
    // together without comparing them directly.
    EXPECT_TRUE(meets(kernel_test::row_value<T>(t.id, t.a, t.b, t.c), t)) << where << " at one row";
  }
}

TEST(Kernel_families, ElementRulesInDouble) { check_cases<double>(); }
TEST(Kernel_families, ElementRulesInFloat) { check_cases<float>(); }

// Every kernel whose result is also an operand computes from the old elements.
template <class T>
void check_in_place() {
  // The three columns pair ordinary numbers with a negative zero, a NaN, negatives, and numbers
  // outside the domain of some functions, such as 3 for asin. Seven rows leave a remainder for any
  // even vector width.
  const std::vector<T> xs = {T(-2.5), T(-0.0), T(0.5), T(1), T(3), math::quiet_nan<T>, T(0.25)};
  const std::vector<T> ys = {T(2), T(-1), T(0.5), T(0), T(4), T(1), T(-3)};
  const std::vector<T> zs = {T(1), T(7), T(-2), T(5), T(2), T(0), T(0.5)};
  for (const auto& kernel : kernel_test::column_kernels<T>()) {
    // Stops at the arity, since a column the kernel does not read cannot conflict with its result.
    for (int operand = 0; operand < kernel.arity; ++operand) {
      Vec<T> a = stored(xs), b = stored(ys), c = stored(zs), separate;
      // This run supplies the expected result, so it must leave the stored operands unchanged for
      // the second run.
      kernel(a, b, c, separate);
      Vec<T>* target = operand == 0 ? &a : operand == 1 ? &b : &c;
      kernel(a, b, c, *target);
      // Shows only that both runs agree; whether the numbers are right is settled by the element
      // rules.
      EXPECT_TRUE(kernel_test::identical(*target, separate)) << kernel.name << " into operand "
                                                             << operand;
    }
  }
}

TEST(Kernel_families, ResultMayBeAnyOperand) {
  check_in_place<double>();
  check_in_place<float>();
}

// The element rules use one form for all operands and equal rows, which would hide a kernel that
// reads the wrong row or swaps operands in one combination of forms. Here the forms mix and the
// rows differ.
template <class T>
void check_mixed_forms() {
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const T q = math::quiet_nan<T>;
  Vec<T> out;
  const auto& min = kernel_test::column_kernel<T>(math::op::MIN);
  const auto& max = kernel_test::column_kernel<T>(math::op::MAX);
  // Against the broadcast 2, the rows 1, NaN, 3 give a minimum of 1, NaN, 2 and a maximum of 2,
  // NaN, 3.
  Vec<T> a = stored({T(1), nan, T(3)}), b = broadcast(3, T(2)), unused;
  min(a, b, unused, out);
  EXPECT_TRUE(is_stored(out, {T(1), q, T(2)}));
  EXPECT_EQ(bits(out.data[1]), bits(q));
  max(a, b, unused, out);
  EXPECT_TRUE(is_stored(out, {T(2), q, T(3)}));
  EXPECT_EQ(bits(out.data[1]), bits(q));
  // Two-operand kernels read a broadcast without expanding it, unlike the three-operand ones.
  EXPECT_TRUE(is_broadcast(b, 3, T(2)));

  // Zeros of either sign compare equal, and on equal operands the second is returned, so swapping
  // the two changes the sign of the result.
  Vec<T> neg = broadcast(5, -T(0)), pos = broadcast(5, T(0));
  min(neg, pos, unused, out);
  EXPECT_TRUE(is_broadcast(out, 5, T(0)));
  min(pos, neg, unused, out);
  EXPECT_TRUE(is_broadcast(out, 5, -T(0)));

  a = stored({T(1), T(2), nan, T(3)});
  b = broadcast(4, T(2));
  kernel_test::column_kernel<T>(math::op::LESS)(a, b, unused, out);
  EXPECT_TRUE(is_stored(out, {T(1), T(0), q, T(0)}));
  EXPECT_EQ(bits(out.data[1]), bits(T(0)));
  EXPECT_EQ(bits(out.data[2]), bits(q));
  // The same columns the other way round: 2 < [1, 2, NaN, 3] gives 0, 0, NaN, 1. The equal row
  // stays 0 in both directions, and the NaN row stays NaN.
  kernel_test::column_kernel<T>(math::op::LESS)(b, a, unused, out);
  EXPECT_TRUE(is_stored(out, {T(0), T(0), q, T(1)}));
  Vec<T> plus = broadcast(5, T(0)), minus = broadcast(5, -T(0));
  kernel_test::column_kernel<T>(math::op::EQUAL)(plus, minus, unused, out);
  EXPECT_TRUE(is_broadcast(out, 5, T(1)));

  // A failing element of a guarded call leaves its neighbours alone; a broadcast gives one NaN.
  a = stored({T(2), T(0.5), T(3)});
  kernel_test::column_kernel<T>(math::op::ACOSH)(a, unused, unused, out);
  ASSERT_EQ(out.data.size(), 3u);
  EXPECT_TRUE(within_two_ulp(out.data[0], T(1.316957896924817)));
  EXPECT_EQ(bits(out.data[1]), bits(q));
  EXPECT_TRUE(within_two_ulp(out.data[2], T(1.762747174039086)));
  a = broadcast(3, T(1));
  // atanh(1) would be infinite, but the guard takes 1 as outside the domain and gives the rule
  // NaN, as one number over 3 rows.
  kernel_test::column_kernel<T>(math::op::ATANH)(a, unused, unused, out);
  EXPECT_TRUE(is_broadcast(out, 3, q));
  a = stored({T(1), T(-1), T(4)});
  // Only the row with -1 fails: 1! = 1 and 4! = 24 on either side of it are still computed.
  kernel_test::column_kernel<T>(math::op::FACTORIAL)(a, unused, unused, out);
  EXPECT_TRUE(is_stored(out, {T(1), q, T(24)}));
  EXPECT_EQ(bits(out.data[1]), bits(q));
}

TEST(Kernel_families, BroadcastAndStoredOperandsMix) {
  check_mixed_forms<double>();
  check_mixed_forms<float>();
}

// The three-operand kernels expand their broadcast operands, unless all three are broadcasts.
template <class T>
void check_ternary_forms() {
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const auto& if_kernel = kernel_test::column_kernel<T>(math::op::IF);
  // Only the first condition is greater than 0, so row 0 takes 10 from b, and rows 1 to 3, with 0,
  // -2 and NaN, take 21, 22 and 23 from c.
  Vec<T> a = stored({T(1), T(0), T(-2), nan});
  Vec<T> b = broadcast(4, T(10));
  Vec<T> c = stored({T(20), T(21), T(22), T(23)});
  // Begins as a broadcast over 2 rows, so the kernel has to change both its form and its length.
  Vec<T> out = broadcast(2, T(99));
  if_kernel(a, b, c, out);
  EXPECT_TRUE(is_stored(out, {T(10), T(21), T(22), T(23)}));
  // A lasting side effect on the caller's column: b now stores four copies of 10 and is no longer
  // a broadcast.
  EXPECT_TRUE(is_stored(b, {T(10), T(10), T(10), T(10)}));

  // The counts differ on purpose: the result takes 5 from the first operand. The condition -0 is
  // not greater than 0, so the third operand's 2 is selected.
  Vec<T> x = broadcast(5, -T(0)), y = broadcast(7, T(1)), z = broadcast(9, T(2));
  if_kernel(x, y, z, out);
  EXPECT_TRUE(is_broadcast(out, 5, T(2)));
  EXPECT_TRUE(is_broadcast(x, 5, -T(0)));
  EXPECT_TRUE(is_broadcast(y, 7, T(1)));
  EXPECT_TRUE(is_broadcast(z, 9, T(2)));

  a = broadcast(3, T(1));
  // A NaN in the chosen operand is copied as an ordinary element; only a NaN in the condition
  // affects the choice.
  b = stored({T(1), nan, T(3)});
  c = stored({T(4), T(5), T(6)});
  if_kernel(a, b, c, out);
  EXPECT_TRUE(is_stored(out, {T(1), nan, T(3)}));
  EXPECT_TRUE(is_stored(a, {T(1), T(1), T(1)}));

  // Clamping 5, -3 and 12 to the range 0 to 10 gives 5, 0 and 10. Both bounds are broadcasts here,
  // so one call expands two operands.
  a = stored({T(5), T(-3), T(12)});
  b = broadcast(3, T(0));
  c = broadcast(3, T(10));
  kernel_test::column_kernel<T>(math::op::CONSTRAIN)(a, b, c, out);
  EXPECT_TRUE(is_stored(out, {T(5), T(0), T(10)}));
  EXPECT_TRUE(is_stored(c, {T(10), T(10), T(10)}));

  a = stored({T(2), T(0), -T(0), T(-1), nan, std::numeric_limits<T>::infinity()});
  // REQUIRE takes one operand. The earlier call left b and c with 3 stored rows against 6 in a,
  // which does not matter because they are not read.
  kernel_test::column_kernel<T>(math::op::REQUIRE)(a, b, c, out);
  const T q = math::quiet_nan<T>;
  ASSERT_EQ(out.data.size(), 6u);
  // Conditions greater than 0 give +0 and the others the rule NaN. Comparing bits also rejects -0,
  // which an ordinary comparison would accept as 0.
  const std::vector<T> want = {T(0), q, q, q, q, T(0)};
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(bits(out.data[i]), bits(want[i])) << i;
}

TEST(Kernel_families, ThreeOperandKernelsExpandTheirBroadcasts) {
  check_ternary_forms<double>();
  check_ternary_forms<float>();
}

}  // namespace
