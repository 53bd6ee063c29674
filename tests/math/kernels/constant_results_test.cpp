/*
 * Checks the kernels that give one number for a whole row list: the NaN results, real constants
 * and integers. A call takes the row list and a result column, and leaves a broadcast whose count
 * is the length of the list, or an empty stored column when the list is empty. The tests look at
 * the count and number, at the conversion to the element type, and at the buffer the result
 * already owned, which has to survive. One test compares function addresses instead of results.
 */
#include "math/kernels/constant_results.hpp"

#include "support/column_values.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <numeric>

namespace {

using kernel_test::is_broadcast;
using kernel_test::is_stored;
using kernel_test::stored;
using math::Index;
using math::Vec;

// Built from the helper's bit patterns, so that the expected NaN has the very bits the checks
// below compare against.
const double nan_double = std::bit_cast<double>(kernel_test::nan_bits_double);
const float nan_float = std::bit_cast<float>(kernel_test::nan_bits_float);

// Rows 0 to n - 1. The list is also handed to float kernels, whose parameter is Index<Vec<float>>,
// so the two index types have to stay interchangeable.
Index<Vec<double>> row_list(std::size_t n) {
  Index<Vec<double>> rows(n);
  std::iota(rows.begin(), rows.end(), 0);
  return rows;
}

TEST(Constant_results, NaNResultIsABroadcastOverTheRowList) {
  Vec<double> out;
  math::kernel_mean_double_nan_set(row_list(500), out);
  EXPECT_TRUE(is_broadcast(out, 500, nan_double));
  // Expanding writes the number into each of the 500 rows; reading row 499 shows that the NaN bits
  // reach the last one.
  out.expand();
  ASSERT_EQ(out.data.size(), 500u);
  EXPECT_EQ(kernel_test::bits(out.data[499]), kernel_test::nan_bits_double);

  // An empty row list is the empty stored value; the number is NaN all the same.
  Vec<float> empty = kernel_test::broadcast(3, 1.0f);
  math::kernel_custom2_float_nan_columns(row_list(0), empty);
  EXPECT_TRUE(is_stored<float>(empty, {}));
  EXPECT_EQ(kernel_test::bits(empty.value), kernel_test::nan_bits_float);
}

TEST(Constant_results, AResultKeepsItsBufferAndABareOneStaysBare) {
  Vec<double> out = stored(std::vector<double>(1000, 1.0));
  // Pointer and capacity are both recorded, because a reallocation to an equal size would show
  // only in the pointer. The 20-row result must leave the 1000-element buffer alone.
  const double* buffer = out.data.data();
  const std::size_t capacity = out.data.capacity();
  math::kernel_unknown_double_nan_columns(row_list(20), out);
  EXPECT_TRUE(is_broadcast(out, 20, nan_double));
  EXPECT_EQ(out.data.capacity(), capacity);
  EXPECT_EQ(out.data.data(), buffer);

  // The reverse case: a column without a buffer must not be given one for a broadcast.
  Vec<float> bare;
  math::kernel_constant_float_set(row_list(4), 2.5, bare);
  EXPECT_TRUE(is_broadcast(bare, 4, 2.5f));
  EXPECT_EQ(bare.data.capacity(), 0u);
}

// Every name of one element type is the one NaN result.
TEST(Constant_results, EveryNaNNameIsTheSameOperation) {
  using Double = void (*)(const Index<Vec<double>>&, Vec<double>&);
  using Float = void (*)(const Index<Vec<float>>&, Vec<float>&);
  // Distinct functions have distinct addresses, so a name with its own definition would fail here
  // even if its body did the same work.
  const Double doubles[] = {math::kernel_custom0_double_nan_set,
                            math::kernel_custom3_double_nan_columns,
                            math::kernel_function_double_nan_set,
                            math::kernel_derivative_double_nan_columns,
                            math::kernel_delay_expression_double_nan_set,
                            math::kernel_sma_expression_double_nan_columns,
                            math::kernel_variables_double_nan_set,
                            math::kernel_density_double_nan_columns,
                            math::kernel_N_double_nan_set,
                            math::kernel_smm_expression_double_nan_columns,
                            math::kernel_unknown_double_nan_set};
  for (Double k : doubles) EXPECT_EQ(k, &math::kernel_nan_double);
  const Float floats[] = {math::kernel_custom1_float_nan_columns,
                          math::kernel_contains_op_float_nan_set,
                          math::kernel_iqm_float_nan_columns,
                          math::kernel_wma_expression_float_nan_set,
                          math::kernel_mma_expression_float_nan_columns,
                          math::kernel_unknown_float_nan_columns};
  for (Float k : floats) EXPECT_EQ(k, &math::kernel_nan_float);
}

TEST(Constant_results, ConstantsAreConvertedToTheElementType) {
  struct Case {
    double real;
    float as_float;
  };
  // 1e300 exceeds the float range and becomes infinity, 1e-50 lies below the smallest subnormal
  // and becomes 0, and -0 keeps its sign. 16777217 is 2^24 + 1, a tie between two floats that goes
  // to the even 2^24.
  const Case cases[] = {{1e300, std::numeric_limits<float>::infinity()},
                        {-1e300, -std::numeric_limits<float>::infinity()},
                        {1e-50, 0.0f},
                        {-0.0, -0.0f},
                        {0.1, 0.1f},
                        {16777217.0, 16777216.0f}};
  for (const Case& c : cases) {
    Vec<double> d;
    math::kernel_constant_double_columns(row_list(3), c.real, d);
    EXPECT_TRUE(is_broadcast(d, 3, c.real)) << c.real;
    Vec<float> f;
    math::kernel_constant_float_set(row_list(3), c.real, f);
    EXPECT_TRUE(is_broadcast(f, 3, c.as_float)) << c.real;
  }

  // A NaN constant gives the NaN result's column.
  Vec<float> f;
  math::kernel_constant_float_columns(row_list(2), nan_double, f);
  EXPECT_TRUE(is_broadcast(f, 2, nan_float));
}

TEST(Constant_results, IntegersAreExactInDoubleAndRoundedInFloat) {
  struct Case {
    std::int32_t integer;
    double as_double;
    float as_float;
  };
  // The lowest 32-bit integer is written as a difference because 2147483648 does not fit an int.
  // The highest, 2^31 - 1, rounds up to 2^31 in float, where neighbours just below 2^31 are 128
  // apart.
  const Case cases[] = {{16777217, 16777217.0, 16777216.0f},
                        {-2147483647 - 1, -2147483648.0, -2147483648.0f},
                        {2147483647, 2147483647.0, 2147483648.0f},
                        {0, 0.0, 0.0f}};
  for (const Case& c : cases) {
    Vec<double> d;
    math::kernel_integer_double_set(row_list(1), c.integer, d);
    EXPECT_TRUE(is_broadcast(d, 1, c.as_double)) << c.integer;
    Vec<float> f;
    math::kernel_integer_float_columns(row_list(1), c.integer, f);
    EXPECT_TRUE(is_broadcast(f, 1, c.as_float)) << c.integer;
  }
}

}  // namespace
