/*
 * Tests the NaN-aware ordering and the float versions of the operator formulas directly, without
 * building an operator or a tree. The ordering is tried both as a std::sort comparator and on
 * single pairs. The formula checks use inputs for which float and double rounding can differ, or
 * compare the bits of a NaN result.
 */
#include "math/row/nan_last_less.hpp"
#include "math/row/op_formulas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

TEST(Nan_last_less, SortsNumbersAscendingThenEveryNan) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> values = {nan, 3, 1, nan, 2};
  // std::sort needs a strict weak ordering. Plain < breaks that with NaN, which would count as
  // equivalent to both 1 and 3 although 1 < 3.
  std::sort(values.begin(), values.end(), [](double a, double b) { return math::nan_last_less(a, b); });
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[1], 2);
  EXPECT_EQ(values[2], 3);
  EXPECT_TRUE(std::isnan(values[3]) && std::isnan(values[4]));

  // A NaN is not less than another NaN, so all NaNs form one equivalence class at the end.
  EXPECT_FALSE(math::nan_last_less(nan, nan));
  EXPECT_FALSE(math::nan_last_less(nan, 1.0));
  EXPECT_TRUE(math::nan_last_less(1.0, nan));
  EXPECT_FALSE(math::nan_last_less(-0.0, 0.0));
  EXPECT_FALSE(math::nan_last_less(0.0, -0.0));

  const float fnan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> floats = {3.0f, fnan, 1.0f, fnan, 2.0f};
  std::sort(floats.begin(), floats.end(), [](float a, float b) { return math::nan_last_less(a, b); });
  EXPECT_EQ(floats[2], 3.0f);
  EXPECT_TRUE(std::isnan(floats[3]) && std::isnan(floats[4]));
}

// The float forms round every step to float: no detour through double.
TEST(Op_formulas, FloatFormsComputeInFloat) {
  // This is 2^23, where floats are 1 apart: two23 + 1.5 is a tie that rounds to two23 + 2, whereas
  // double arithmetic would give two23 + 1.
  const float two23 = 8388608.0f;
  EXPECT_EQ(math::formula::round(two23 + 1.0f), two23 + 2.0f);
  EXPECT_EQ(math::formula::round(std::nextafter(0.5f, 0.0f)), 1.0f);
  EXPECT_EQ(math::formula::mod(-1e-20f, 1.0f), 1.0f);
  // Storing the quotient as a float rounds it before std::floor sees it.
  const float q = 1.7f / 0.1f;
  EXPECT_EQ(math::formula::mod(1.7f, 0.1f), 1.7f - 0.1f * std::floor(q));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(math::formula::less(std::nanf(""), 1.0f)), 0x7FC00000u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(math::formula::min(1.0f, -std::nanf(""))), 0x7FC00000u);
  EXPECT_EQ(math::round_half_away_from_zero(-2.5), -3.0);
}

}  // namespace
