/*
 * Checks the kernels that multiply or divide a column by one number, in float and double. Operands
 * come as broadcasts or stored columns, and the output usually starts in another form or length so
 * that leftovers would show. The cases cover the form and length of the result, use of one object
 * as operand and output, and exact rounding, which is compared by bits where a reciprocal would
 * give a neighbouring number.
 */
#include "math/kernels/scalar.hpp"

#include "support/column_values.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace scalar_test {

using kernel_test::broadcast;
using kernel_test::is_broadcast;
using kernel_test::is_stored;
using kernel_test::stored;
using math::Vec;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Scalar_kernels, ABroadcastStaysABroadcast) {
  // The output begins as a stored column, so the first call must switch its form as well as its
  // number.
  Vec<double> out = stored({1.0, 2.0, 3.0});
  math::kernel_multiply_scalar_double(broadcast(4, 3.0), out, 2.0);
  EXPECT_TRUE(is_broadcast(out, 4, 6.0));
  math::kernel_scale_double(broadcast(4, 3.0), out, 2.0);
  EXPECT_TRUE(is_broadcast(out, 4, 6.0));
  math::kernel_divide_scalar_double(broadcast(4, 3.0), out, 2.0);
  EXPECT_TRUE(is_broadcast(out, 4, 1.5));
}

TEST(Scalar_kernels, InPlaceUseRewritesTheElementsWhereTheyAre) {
  Vec<float> v = stored({1.0f, 2.0f, 3.0f});
  const float* buffer = v.data.data();
  // Operand and output are the same object: 1, 2, 3 become 2, 4, 6 and then 0.5, 1, 1.5. The
  // pointer taken beforehand shows that no new buffer was allocated.
  math::kernel_multiply_scalar_float(v, v, 2.0f);
  EXPECT_TRUE(is_stored(v, {2.0f, 4.0f, 6.0f}));
  math::kernel_divide_scalar_float(v, v, 4.0f);
  EXPECT_TRUE(is_stored(v, {0.5f, 1.0f, 1.5f}));
  EXPECT_EQ(v.data.data(), buffer);
}

TEST(Scalar_kernels, DivisionIsTheQuotientNotAReciprocalProduct) {
  Vec<double> d;
  math::kernel_divide_scalar_double(stored({3.0}), d, 10.0);
  EXPECT_EQ(kernel_test::bits(d.data[0]), kernel_test::bits(0.3));  // 0.29999999999999999
  // The reciprocal 1/10 is already rounded, and multiplying it by 3 rounds again to
  // 0.30000000000000004, one step above the correctly rounded quotient.
  EXPECT_NE(kernel_test::bits(d.data[0]), kernel_test::bits(3.0 * (1.0 / 10.0)));

  Vec<float> f;
  math::kernel_divide_scalar_float(stored({9.0f}), f, 10.0f);
  EXPECT_EQ(kernel_test::bits(f.data[0]), 0x3F666666u);  // 0.899999976, not 0x3F666667

  // Long enough for the vectorised loop: every element is its own quotient.
  std::vector<float> x;
  // 37 is not a multiple of 2, 4, 8 or 16, so elements left over after full vector blocks are
  // compared too.
  for (int i = 0; i < 37; ++i) x.push_back(static_cast<float>(i) + 0.1f);
  math::kernel_divide_scalar_float(stored(x), f, 10.0f);
  for (std::size_t i = 0; i < x.size(); ++i) {
    EXPECT_EQ(kernel_test::bits(f.data[i]), kernel_test::bits(x[i] / 10.0f)) << i;
  }
}

TEST(Scalar_kernels, ZeroDivisorsFollowIeee) {
  Vec<double> out;
  math::kernel_divide_scalar_double(stored({1.0, 0.0, -1.0}), out, 0.0);
  EXPECT_TRUE(is_stored(out, {inf, nan, -inf}));
  // The sign of the zero divisor counts: it flips both infinities, while 0/0 is NaN with either
  // sign.
  math::kernel_divide_scalar_double(stored({1.0, 0.0, -1.0}), out, -0.0);
  EXPECT_TRUE(is_stored(out, {-inf, nan, inf}));
  math::kernel_multiply_scalar_double(stored({0.0, -2.0}), out, inf);
  EXPECT_TRUE(is_stored(out, {nan, -inf}));
}

TEST(Scalar_kernels, TheResultTakesTheOperandLength) {
  // The output starts as a broadcast of 9 and must end as two stored rows. Below, an empty operand
  // must likewise remove all four old rows.
  Vec<double> out = broadcast(9, 1.0);
  math::kernel_divide_scalar_double(stored({2.0, 4.0}), out, 2.0);
  EXPECT_TRUE(is_stored(out, {1.0, 2.0}));
  out = stored({1.0, 1.0, 1.0, 1.0});
  math::kernel_multiply_scalar_double(stored<double>({}), out, 2.0);
  EXPECT_TRUE(is_stored<double>(out, {}));
}

TEST(Scalar_kernels, ScaleIsMultiplyByNumber) {
  // Equal addresses mean that each pair of names is one function, so a separate wrapper with the
  // same results would fail here.
  EXPECT_EQ(&math::kernel_scale_double, &math::kernel_multiply_scalar_double);
  EXPECT_EQ(&math::kernel_scale_float, &math::kernel_multiply_scalar_float);
}

}  // namespace scalar_test
