// The simple, weighted and modified moving averages over columns, and the one-row float sma.

#include "history_test_support.hpp"
#include "math/series/moving_average.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cmath>
#include <string>
#include <vector>

namespace {

using plx_test::expect_nan_column;
using plx_test::expect_rows;
using plx_test::History_fixture;
using plx_test::nan_d;

using plx_test::Window_case;
using Kernel_d = math::History_kernel<double>*;
using Kernel_f = math::History_kernel<float>*;

// The expected digits pin the order of summation. For 0.1, 0.2, 0.3 the newest-first sum goes 0.3,
// 0.5, 0.6, and a third of that is 0.19999999999999998; oldest first would end in
// 0.20000000000000004. Starting from +0 is what turns a lone -0 into +0. Rows without a full
// window, rows outside the series and windows holding a NaN give NaN. The window is the integer's
// magnitude modulo the limit plus one, so 6 under limit 4 becomes 1.
TEST(SimpleMovingAverage, SumsNewestToOldestFromZeroThenDivides) {
  const std::vector<Window_case> cases = {
      {"7/3", {1, 2, 4}, 3, {0, 1, 2}, {nan_d, nan_d, 2.3333333333333335}, {nan_d, nan_d, 2.3333332538604736}},
      {"newest first", {0.1, 0.2, 0.3}, 3, {0, 1, 2}, {nan_d, nan_d, 0.19999999999999998},
       {nan_d, nan_d, 0.20000000298023224}},
      {"-0 becomes +0", {-0.0}, 1, {0}, {0.0}, {0.0}},
      {"negative integer", {1, 2, 4}, -2, {2, 1}, {3, 1.5}, {3, 1.5}},
      {"rows before the series", {1, 2, 4}, 2, {-1, 0, 1}, {nan_d, nan_d, 1.5}, {nan_d, nan_d, 1.5}},
      {"unsorted rows, rows past the end", {1, 2, 4, 8, 16, 32, 64, 128, 256, 512}, 2, {5, 2, 9, 10},
       {24, 3, 384, nan_d}, {24, 3, 384, nan_d}},
      {"a NaN in the window", {1, nan_d, 4, 8}, 2, {1, 2, 3}, {nan_d, nan_d, 6}, {nan_d, nan_d, 6}},
      {"window 6 with limit 4 is window 1", {1, 2, 4}, 6, {0, 1, 2}, {1, 2, 4}, {1, 2, 4}, 4},
      {"empty row list", {1, 2, 4}, 2, {}, {}, {}},
  };
  plx_test::run_window_cases(cases,
            {math::kernel_sma_double_set, math::kernel_sma_double_set_program, math::kernel_sma_double_columns,
             math::kernel_sma_double_columns_program},
            {math::kernel_sma_float_set, math::kernel_sma_float_set_program, math::kernel_sma_float_columns,
             math::kernel_sma_float_columns_program});
}

// Weights fall from the window length at the current row to 1 at the oldest: window 3 over 1, 2, 4
// gives (3*4 + 2*2 + 1*1) / 6 = 17/6. In the unsorted case row 5 gives (2*32 + 16) / 3 = 80/3.
TEST(WeightedMovingAverage, WeighsTheCurrentRowMostAndDividesByTheWeightSum) {
  const std::vector<Window_case> cases = {
      {"17/6", {1, 2, 4}, 3, {0, 1, 2}, {nan_d, nan_d, 2.8333333333333335}, {nan_d, nan_d, 2.8333332538604736}},
      {"window 2", {1, 2, 4}, 2, {0, 1, 2}, {nan_d, 1.6666666666666667, 3.3333333333333335},
       {nan_d, 1.6666666269302368, 3.3333332538604736}},
      {"-0 becomes +0", {-0.0}, 1, {0}, {0.0}, {0.0}},
      {"negative integer", {1, 2, 4}, -3, {2}, {2.8333333333333335}, {2.8333332538604736}},
      {"unsorted rows", {1, 2, 4, 8, 16, 32}, 2, {5, 1, 3}, {80.0 / 3, 5.0 / 3, 20.0 / 3},
       {26.666666030883789, 1.6666666269302368, 6.6666665077209473}},
      {"window 6 with limit 4 is window 1", {1, 2, 4}, 6, {0, 1, 2}, {1, 2, 4}, {1, 2, 4}, 4},
      {"empty row list", {1, 2, 4}, 2, {}, {}, {}},
  };
  plx_test::run_window_cases(cases,
            {math::kernel_wma_double_set, math::kernel_wma_double_set_program, math::kernel_wma_double_columns,
             math::kernel_wma_double_columns_program},
            {math::kernel_wma_float_set, math::kernel_wma_float_set_program, math::kernel_wma_float_columns,
             math::kernel_wma_float_columns_program});
}

// The factor p is 1 - exp(-6.907755278982137 / window), about 0.999 for window 1 and 0.9 for
// window 3. Each row starts afresh with p times its oldest value, then takes (1 - p) * previous +
// p * next: 1, 2, 4 run through 0.9, 1.89, 3.789. The weights do not add up to one, so a single 2
// gives 1.998. Wrapping changes only the length: 12 reads one value, while p still comes from 12.
TEST(ModifiedMovingAverage, RunsTheRecurrenceFromTheOldestRowWithTheCarryFormedFromP) {
  const std::vector<Window_case> cases = {
      {"window 1 weighs 0.999", {2}, 1, {0}, {1.998}, {1.9980000257492065}},
      {"window 3", {1, 2, 4}, 3, {0, 1, 2}, {nan_d, nan_d, 3.789}, {nan_d, nan_d, 3.7889997959136963}},
      {"negative integer", {1, 2, 4}, -3, {2}, {3.789}, {3.7889997959136963}},
      {"decay from the stored window 12, length 1", {2}, 12, {0}, {0.8753173496193019}, {0.8753173351287842}},
      {"a NaN at t-1 spoils rows t-1 to t+1", {1, 2, 4, nan_d, 1, 2, 4, 1}, 3, {0, 1, 2, 3, 4, 5, 6, 7},
       {nan_d, nan_d, 3.789, nan_d, nan_d, nan_d, 3.789, 1.3851}, {}},
      {"empty row list", {1, 2, 4}, 2, {}, {}, {}},
  };
  std::vector<Window_case> with_float = cases;
  // Row 7 of the NaN case: 0.9 + 0.09 * 4 + 0.009 * 2, as the recurrence rounds it.
  const double p = 1.0 - std::exp(-6.907755278982137 / 3);
  // Index 4 is the NaN case, so a case added ahead of it must shift these indices too. The window
  // of row 7 holds 2, 4, 1 and runs through 1.8, 3.78 and about 1.278. Spelling out the recurrence
  // reproduces its last bits.
  with_float[4].expected_double[7] = (1.0 - p) * ((1.0 - p) * (p * 2.0) + p * 4.0) + p * 1.0;
  // The casts round after each float operation, as single-precision code would. The carry is
  // formed in double and only then rounded: 1 - float(0.9) would be about 0.10000002, not the
  // float nearest 0.1.
  with_float[4].expected_float = {nan_d, nan_d, 3.7889997959136963, nan_d, nan_d, nan_d, 3.7889997959136963,
                                  double(float(float(float(float(1.0 - p) *
                                                           float(float(float(1.0 - p) * float(float(p) * 2.0f)) +
                                                                 float(float(p) * 4.0f))) +
                                                     float(float(p) * 1.0f))))};
  plx_test::run_window_cases(with_float,
            {math::kernel_mma_double_set, math::kernel_mma_double_set_program, math::kernel_mma_double_columns,
             math::kernel_mma_double_columns_program},
            {math::kernel_mma_float_set, math::kernel_mma_float_set_program, math::kernel_mma_float_columns,
             math::kernel_mma_float_columns_program});
}

// Under limit 4 the window is reduced modulo 5, so 0, 5, 10 and -5 all leave length zero. The
// result is then a broadcast: count holds the number of rows and value the one NaN they share.
TEST(MovingAverages, AWindowThatWrapsToZeroGivesTheNanColumn) {
  History_fixture f({{1, 2, 4, 8, 16}});
  f.context.max_history_offset = 4;
  const math::Index<double> rows = {0, 1, 2, 3, 4};
  const std::vector<std::pair<Kernel_d, Kernel_f>> kernels = {
      {math::kernel_sma_double_set, math::kernel_sma_float_set},
      {math::kernel_wma_double_set, math::kernel_wma_float_set},
      {math::kernel_mma_double_set, math::kernel_mma_float_set},
  };
  for (const auto& [d_kernel, f_kernel] : kernels) {
    for (const std::int32_t integer : {0, 5, 10, -5}) {
      SCOPED_TRACE(integer);
      math::Vec<double> d;
      d_kernel(f.view, 0, rows, f.context, 2, integer, d);
      EXPECT_EQ(d.count, 5);
      // Only being a NaN is checked here, because the sign of a NaN born of 0 / 0 differs between
      // platforms.
      EXPECT_TRUE(std::isnan(d.value));
      math::Vec<float> s;
      f_kernel(f.view, 0, rows, f.context, 2, integer, s);
      EXPECT_EQ(s.count, 5);
      EXPECT_TRUE(std::isnan(s.value));
    }
  }
  // mma sets the NaN column itself rather than dividing 0 by 0, so its bits are the standard NaN.
  math::Vec<double> d;
  math::kernel_mma_double_set(f.view, 0, rows, f.context, 2, 0, d);
  expect_nan_column(d, 5);
}

TEST(SimpleMovingAverage, TheOneRowFloatFormEqualsTheFloatKernelAtEveryRow) {
  // Values with full mantissas, so that every float rounding and every summation order shows.
  std::vector<double> first, second;
  // NaNs stand at 5, 16, 27 and 38, leaving ten numbers between neighbours, so even window 10
  // finds a clean fit, for example at row 15.
  for (int i = 0; i < 40; ++i) first.push_back(i % 11 == 5 ? nan_d : 3.0 * std::sin(1.7 * i) + 1e-3 * std::cos(i));
  for (int i = 0; i < 25; ++i) second.push_back(std::exp(std::sin(0.3 * i)));
  History_fixture f({first, second});
  math::Index<double> rows;
  // Covers three rows before the start and three past the end of the longer series; the second one
  // has only 25 values.
  for (std::int32_t r = -3; r < 43; ++r) rows.push_back(r);
  for (const std::int32_t max_history : {10, 4, 0}) {
    f.context.max_history_offset = max_history;
    // Under limit 4 these include lengths that wrap to zero (5, 10, 0) and ones that wrap to
    // something shorter (7 to 2, -6 to 1). The minimum integer is here because its magnitude does
    // not fit in 32 signed bits.
    for (const std::int32_t integer : {1, 2, 3, 7, 10, -6, 0, 5, std::numeric_limits<std::int32_t>::min()}) {
      for (const std::int32_t misc : {2, -7, 4, 11}) {
        for (std::int32_t series : {0, 1}) {
          SCOPED_TRACE("limit " + std::to_string(max_history) + " integer " + std::to_string(integer) + " misc " +
                       std::to_string(misc) + " series " + std::to_string(series));
          math::Vec<float> column;
          math::kernel_sma_float_set(f.view, series, rows, f.context, misc, integer, column);
          for (std::size_t i = 0; i < rows.size(); ++i) {
            // No average of these series comes near 123, so a call that wrote nothing would show
            // up as a mismatch.
            float one = 123.0f;
            f.view.sma_row_float(series, &rows[i], f.context, misc, integer, &one);
            // A nonzero count marks a broadcast whose data has no entry per row, so value must be
            // read instead.
            const float expected = column.count != 0 ? column.value : column.data[i];
            ASSERT_TRUE(plx_test::same_bits(one, expected)) << "row " << rows[i] << ": " << one << " vs " << expected;
          }
        }
      }
    }
  }
}

}  // namespace
