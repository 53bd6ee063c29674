// The simple moving median over columns and the row-wise ordering of lag columns.

#include "history_test_support.hpp"
#include "math/series/moving_median.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace moving_median_test {

using plx_test::expect_nan_column;
using plx_test::expect_rows;
using plx_test::History_fixture;
using plx_test::nan_d;

constexpr double inf = std::numeric_limits<double>::infinity();

// Lags missing before the start count as NaN and order last, so unlike the averages a short window
// can still have a median: the even case at row 2 orders 1, 2, 5, NaN and gives (2 + 5) / 2 = 3.5.
// At row 1 a NaN reaches the middle pair and the result is NaN. The pair is added before halving,
// so two 3e38 overflow in float but not in double. Window 1 passes its value through without
// adding it to zero, which keeps -0.
TEST(SimpleMovingMedian, TakesTheMiddleOfEachWindowInTheNanLastOrder) {
  const std::vector<plx_test::Window_case> cases = {
      {"odd window", {1, 5, 2, 8, 3}, 3, {0, 1, 2, 3, 4}, {nan_d, 5, 2, 5, 3}, {nan_d, 5, 2, 5, 3}},
      {"even window", {1, 5, 2, 8}, 4, {0, 1, 2, 3}, {nan_d, nan_d, 3.5, 3.5}, {nan_d, nan_d, 3.5, 3.5}},
      {"a missing value orders last", {4, nan_d, 6}, 3, {2}, {6}, {6}},
      {"the sum comes first and may overflow", {1e308, 1.5e308}, 2, {1}, {inf}, {inf}},
      {"float sum overflow", {3e38, 3e38}, 2, {1}, {3e38}, {inf}},
      {"window 1 keeps -0", {-0.0}, 1, {0}, {-0.0}, {-0.0}},
      {"window 1 only rounds in float", {0.1}, 1, {0}, {0.1}, {0.10000000149011612}},
      {"window 2 of -inf and +inf", {-inf, inf}, 2, {1}, {nan_d}, {nan_d}},
      {"negative integer", {1, 5, 2, 8, 3}, -3, {4, 1}, {3, 5}, {3, 5}},
      {"rows before the series", {1, 2, 4}, 2, {-1, 0, 1}, {nan_d, nan_d, 1.5}, {nan_d, nan_d, 1.5}},
      {"unsorted rows", {9, 1, 7, 3, 5, 0, 2, 8, 6, 4}, 3, {5, 2, 9}, {3, 7, 6}, {3, 7, 6}},
      {"window 6 with limit 4 is window 1", {1, 2, 4}, 6, {0, 1, 2}, {1, 2, 4}, {1, 2, 4}, 4},
      {"empty row list", {1, 2, 4}, 2, {}, {}, {}},
  };
  plx_test::run_window_cases(cases,
                             {math::kernel_smm_double_set, math::kernel_smm_double_set_program,
                              math::kernel_smm_double_columns, math::kernel_smm_double_columns_program},
                             {math::kernel_smm_float_set, math::kernel_smm_float_set_program,
                              math::kernel_smm_float_columns, math::kernel_smm_float_columns_program},
                             true);
}

TEST(SimpleMovingMedian, AWindowThatWrapsToZeroGivesTheNanColumn) {
  History_fixture f({{1, 2, 4, 8, 16}});
  f.context.max_history_offset = 4;
  for (const std::int32_t integer : {0, 5, 10}) {
    SCOPED_TRACE(integer);
    auto d = plx_test::used_result<double>();
    math::kernel_smm_double_set(f.view, 0, {0, 1, 2, 3, 4}, f.context, 2, integer, d);
    expect_nan_column(d, 5);
    auto s = plx_test::used_result<float>();
    // Three rows instead of five show that the count of the NaN column follows the row list.
    math::kernel_smm_float_set(f.view, 0, {0, 1, 2}, f.context, 2, integer, s);
    expect_nan_column(s, 3);
  }
}

// Each column is one lag, and ordering works across the columns within a row, in place. Row 0
// reads 3, 1, NaN, -1 and becomes -1, 1, 3, NaN, so the first column ends up with the smallest
// value of each row.
TEST(MovingMedian, OrdersEveryRowNanLastAndExpandsBroadcasts) {
  std::vector<math::Vec<double>> columns(4);
  columns[0].data = {3, nan_d, -0.0, inf};
  columns[1].count = 4;  // a broadcast 1 over the same rows
  columns[1].value = 1;
  columns[2].data = {nan_d, 2, -inf, nan_d};
  columns[3].data = {-1, nan_d, 5, 0};
  math::moving_median(columns);
  const std::vector<std::vector<double>> expected = {
      {-1, 1, -inf, 0}, {1, 2, -0.0, 1}, {3, nan_d, 1, inf}, {nan_d, nan_d, 5, nan_d}};
  for (std::size_t k = 0; k < columns.size(); ++k) {
    SCOPED_TRACE(k);
    // After ordering, a column's rows hold different values, so even the former broadcast must
    // have turned into plain data with count 0.
    EXPECT_EQ(columns[k].count, 0);
    expect_rows(columns[k], expected[k]);
  }

  // An empty list has no first column to take a row count from and must come back unchanged.
  std::vector<math::Vec<float>> none;
  math::moving_median_float(none);
  EXPECT_TRUE(none.empty());
  std::vector<math::Vec<float>> floats(3);
  floats[0].data = {2.5f};
  floats[1].data = {std::numeric_limits<float>::quiet_NaN()};
  floats[2].data = {-2.5f};
  math::moving_median_float(floats);
  expect_rows(floats[0], {-2.5});
  expect_rows(floats[1], {2.5});
  expect_rows(floats[2], {nan_d});
}

TEST(MovingMedian, ShortAndLongWindowsEndUpInTheSameOrder) {
  // Each row holds a scrambled mix of numbers, repeats, infinities and NaNs; after ordering the
  // row must read as the same values ascending with every NaN last, for a window short enough
  // for insertion sort and one long enough for the general sort.
  for (const std::size_t m : {std::size_t(7), std::size_t(40)}) {
    SCOPED_TRACE(m);
    const std::size_t rows = 6;
    std::vector<math::Vec<double>> columns(m);
    // An unsorted copy by row is kept because the call overwrites the columns.
    std::vector<std::vector<double>> windows(rows);
    for (std::size_t j = 0; j < m; ++j) {
      for (std::size_t i = 0; i < rows; ++i) {
        // 37 and 23 share no factor, so 23 neighbouring columns run through every code; with 40
        // columns each row surely meets the NaN and both infinities. Taking code % 9 makes
        // repeats: codes 0, 9 and 18 all give -4. Zero arises only as +0, so the bit comparison
        // does not depend on how zeros of opposite sign would be ordered.
        const std::size_t code = (j * 37 + i * 11) % 23;
        const double x = code == 3 ? nan_d : code == 5 ? inf : code == 7 ? -inf : double(code % 9) - 4.0;
        columns[j].data.push_back(x);
        windows[i].push_back(x);
      }
    }
    math::moving_median(columns);
    for (std::size_t i = 0; i < rows; ++i) {
      std::vector<double> numbers;
      std::size_t nans = 0;
      for (double x : windows[i]) {
        // NaNs have to be taken out before std::sort, since comparing with them breaks the strict
        // weak ordering it requires. They are counted and put back at the end.
        if (std::isnan(x)) {
          ++nans;
        } else {
          numbers.push_back(x);
        }
      }
      std::sort(numbers.begin(), numbers.end());
      std::vector<double> expected = numbers;
      expected.insert(expected.end(), nans, nan_d);
      for (std::size_t j = 0; j < m; ++j)
        EXPECT_TRUE(plx_test::same_bits(columns[j].data[i], expected[j])) << "row " << i << " column " << j;
    }
  }
}

}  // namespace moving_median_test
