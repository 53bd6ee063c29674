/*
 * Exercises the element-wise add, subtract, multiply, divide and negate kernels in double and
 * float. Operands come in two forms, a broadcast (one number and a row count) and a stored column
 * with one element per row, and each call writes its result into a column the test owns. The
 * result must be a broadcast when the operands are, and stored as soon as one operand is stored.
 * Several tests pass an operand as the result too, so a kernel has to read a row before
 * overwriting it. The tests share no state.
 */
#include "math/kernels/arithmetic.hpp"

#include "support/column_values.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace arithmetic_test {

using kernel_test::broadcast;
using kernel_test::is_broadcast;
using kernel_test::is_stored;
using kernel_test::stored;
using math::Vec;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Arithmetic_kernels, BroadcastOperandsGiveABroadcastAndKeepTheResultBuffer) {
  Vec<double> out;
  // The reserved capacity is a marker: a broadcast result lives in its count and value, so the
  // kernel must neither release nor grow the buffer.
  out.data.reserve(50);
  math::kernel_add_double(broadcast(1000, 2.0), broadcast(1000, 3.0), out);
  EXPECT_TRUE(is_broadcast(out, 1000, 5.0));
  EXPECT_EQ(out.data.capacity(), 50u);

  Vec<float> negated;
  math::kernel_negate_float(broadcast(3, 5.0f), negated);
  EXPECT_TRUE(is_broadcast(negated, 3, -5.0f));
}

TEST(Arithmetic_kernels, ABroadcastOperandIsReadInPlaceAndStaysABroadcast) {
  const Vec<double> a = broadcast(5, 1.0);
  Vec<double> out;
  math::kernel_add_double(a, stored({1.0, 2.0, 3.0, 4.0, 5.0}), out);
  EXPECT_TRUE(is_stored(out, {2.0, 3.0, 4.0, 5.0, 6.0}));
  EXPECT_TRUE(is_broadcast(a, 5, 1.0));

  // The result being the broadcast operand: its number is taken before it becomes stored.
  Vec<double> acc = broadcast(3, 10.0);
  math::kernel_subtract_double(acc, stored({1.0, 2.0, 3.0}), acc);
  EXPECT_TRUE(is_stored(acc, {9.0, 8.0, 7.0}));
}

TEST(Arithmetic_kernels, OperandsKeepTheirOrder) {
  struct Case {
    const char* what;
    void (*kernel)(const Vec<double>&, const Vec<double>&, Vec<double>&);
    Vec<double> a, b;
    std::vector<double> expected;
  };
  // Subtraction and division reveal swapped operands: 10 - [1,2,3] is 9, 8, 7, the reverse is -9,
  // -8, -7. Other rows pin IEEE results such as 0 * inf = NaN and 0 * -1 = -0. In the last row the
  // empty stored column decides the row count, so the broadcast over 2 rows still gives an empty
  // result.
  const Case cases[] = {
      {"10 - [1,2,3]",
       math::kernel_subtract_double,
       broadcast(3, 10.0),
       stored({1.0, 2.0, 3.0}),
       {9, 8, 7}},
      {"[1,2,3] - 10",
       math::kernel_subtract_double,
       stored({1.0, 2.0, 3.0}),
       broadcast(3, 10.0),
       {-9, -8, -7}},
      {"[1,-1,0] / 0",
       math::kernel_divide_double,
       stored({1.0, -1.0, 0.0}),
       broadcast(3, 0.0),
       {inf, -inf, nan}},
      {"1 / [+0,-0]",
       math::kernel_divide_double,
       broadcast(2, 1.0),
       stored({0.0, -0.0}),
       {inf, -inf}},
      {"[0,2] * [inf,nan]",
       math::kernel_multiply_double,
       stored({0.0, 2.0}),
       stored({inf, nan}),
       {nan, nan}},
      {"[0] * [-1]", math::kernel_multiply_double, stored({0.0}), stored({-1.0}), {-0.0}},
      {"[inf] - [inf]", math::kernel_subtract_double, stored({inf}), stored({inf}), {nan}},
      {"[6,1] / [3,4]",
       math::kernel_divide_double,
       stored({6.0, 1.0}),
       stored({3.0, 4.0}),
       {2, 0.25}},
      {"[] + 4", math::kernel_add_double, stored<double>({}), broadcast(2, 4.0), {}},
  };
  for (const Case& c : cases) {
    // Starting from a broadcast over 7 rows forces the kernel to change the result's form as well
    // as write its elements.
    Vec<double> out = broadcast(7, 1.0);
    c.kernel(c.a, c.b, out);
    EXPECT_TRUE(is_stored(out, c.expected)) << c.what;
  }
}

TEST(Arithmetic_kernels, NegateFlipsTheSignBitOnly) {
  Vec<double> out;
  const Vec<double> a = stored({0.0, -0.0, inf, 1.5});
  math::kernel_negate_double(a, out);
  EXPECT_TRUE(is_stored(out, {-0.0, 0.0, -inf, -1.5}));

  // A quiet NaN with payload bits. Flipping the top bit alone turns 0x7FC01234 into 0xFFC01234;
  // computing 0 - x or writing a standard NaN would not give that pattern.
  const float payload_nan = std::bit_cast<float>(std::uint32_t{0x7FC01234});
  Vec<float> f = stored({payload_nan, -0.0f});
  math::kernel_negate_float(f, f);
  EXPECT_EQ(kernel_test::bits(f.data[0]), 0xFFC01234u);
  EXPECT_EQ(kernel_test::bits(f.data[1]), 0x00000000u);
}

TEST(Arithmetic_kernels, EachPrecisionRoundsInItsOwnType) {
  Vec<float> f;
  // 16777216 is 2^24, from where floats are 2 apart, so adding 1 is a tie that rounds back to the
  // even 2^24. Double holds 16777217 exactly.
  math::kernel_add_float(stored({16777216.0f}), stored({1.0f}), f);
  EXPECT_TRUE(is_stored(f, {16777216.0f}));
  Vec<double> d;
  math::kernel_add_double(stored({16777216.0}), stored({1.0}), d);
  EXPECT_TRUE(is_stored(d, {16777217.0}));

  // A float quotient rounded once, not through double and back.
  math::kernel_divide_float(stored({1.0f}), broadcast(1, 3.0f), f);
  EXPECT_EQ(kernel_test::bits(f.data[0]), kernel_test::bits(1.0f / 3.0f));
}

TEST(Arithmetic_kernels, TheResultMayOverwriteEitherOperand) {
  Vec<double> acc = stored({1.0, 2.0});
  const Vec<double> term = stored({10.0, 20.0});
  math::kernel_add_double(acc, term, acc);
  EXPECT_TRUE(is_stored(acc, {11.0, 22.0}));

  Vec<double> acc2 = stored({1.0, 2.0});
  math::kernel_add_double(term, acc2, acc2);
  EXPECT_TRUE(is_stored(acc2, {11.0, 22.0}));

  Vec<double> b = stored({1.0, 2.0});
  // Subtraction shows the order survives when the result is the right operand: 5 - 1 = 4 and 5 - 2
  // = 3.
  math::kernel_subtract_double(stored({5.0, 5.0}), b, b);
  EXPECT_TRUE(is_stored(b, {4.0, 3.0}));

  Vec<float> q = stored({1.0f, 8.0f});
  math::kernel_divide_float(broadcast(2, 4.0f), q, q);
  EXPECT_TRUE(is_stored(q, {4.0f, 0.5f}));
}

// Long enough for the vectorised loops and their remainders, in place and out of place.
TEST(Arithmetic_kernels, LongColumnsMatchElementByElement) {
  // The lengths fall on and off multiples of four, so short leftovers are covered as well as long
  // runs.
  for (std::size_t n : {1u, 3u, 4u, 7u, 17u, 1001u}) {
    std::vector<float> x, y;
    for (std::size_t i = 0; i < n; ++i) {
      // x runs from -3 through zero to positive values, while y is at most 2 and stays above zero,
      // so no quotient is NaN and bits can be compared directly.
      x.push_back(static_cast<float>(i) * 0.37f - 3.0f);
      y.push_back(1.0f / (static_cast<float>(i) + 0.5f));
    }
    Vec<float> out;
    math::kernel_divide_float(stored(x), stored(y), out);
    Vec<float> in_place = stored(x);
    math::kernel_multiply_float(in_place, broadcast(static_cast<std::int64_t>(n), 3.0f), in_place);
    // Must stop the test on a wrong size, because the loop below indexes the result up to n.
    ASSERT_EQ(out.data.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(kernel_test::bits(out.data[i]), kernel_test::bits(x[i] / y[i])) << i;
      EXPECT_EQ(kernel_test::bits(in_place.data[i]), kernel_test::bits(x[i] * 3.0f)) << i;
    }
  }
}

}  // namespace arithmetic_test
