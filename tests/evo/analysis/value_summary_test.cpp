// Value summaries and spreads.

#include "evo/analysis/value_summary.hpp"
#include "support/long_double_moments.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace value_summary_test {

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Value_summary, summaries_of_the_scaled_finite_values) {
  const struct {
    const char* what;
    std::vector<double> values;
    double scale;
    evo::Value_summary expected;
  } cases[] = {
      {"scaled by 2", {1, 2, 3, 4}, 2, {5, 2, 8, 2, std::sqrt(5.0), 3, 4}},
      {"empty", {}, 1, {0, 0, 0, 0, 0, 0, 0}},
      {"nothing finite", {nan, inf, -inf}, 1, {0, 0, 0, 0, 0, 0, 0}},
      {"a product that overflows is skipped", {1e308, 1}, 10, {10, 10, 10, 0, 0, 1, 1}},
      {"a negative scale swaps the extremes", {1, 2}, -1, {-1.5, -2, -1, 0.5, 0.5, 2, 2}},
      {"non-finite values between", {nan, 3, inf, 3, 5}, 1, {11.0 / 3, 3, 5, 8.0 / 9, std::sqrt(8.0) / 3, 2, 3}},
      {"distinct values stop at three", {1, 2, 3, 4, 5, 1}, 1, {16.0 / 6, 1, 5, 4.0 / 3, std::sqrt(20.0 / 9), 3, 6}},
  };
  for (const auto& k : cases) {
    const evo::Value_summary s = evo::summarize_values(k.values, k.scale);
    EXPECT_DOUBLE_EQ(s.mean, k.expected.mean) << k.what;
    EXPECT_EQ(s.min, k.expected.min) << k.what;
    EXPECT_EQ(s.max, k.expected.max) << k.what;
    EXPECT_DOUBLE_EQ(s.mean_abs_deviation, k.expected.mean_abs_deviation) << k.what;
    EXPECT_DOUBLE_EQ(s.std_dev, k.expected.std_dev) << k.what;
    EXPECT_EQ(s.distinct_values, k.expected.distinct_values) << k.what;
    EXPECT_EQ(s.finite_count, k.expected.finite_count) << k.what;
  }
}

TEST(Value_summary, the_sums_are_compensated) {
  // 1 followed by many values below half its last step: a plain sum never moves off 1.
  std::vector<double> values{1.0};
  for (int i = 0; i < 1000; ++i) values.push_back(1e-16);
  const evo::Value_summary s = evo::summarize_values(values, 1.0);
  EXPECT_DOUBLE_EQ(s.mean, (1.0 + 1e-13) / 1001);
}

TEST(Value_spread, range_cut_to_four_mean_absolute_deviations) {
  std::vector<double> zeros_10_100(8, 0.0);
  zeros_10_100.push_back(10);
  zeros_10_100.push_back(100);
  const struct {
    std::vector<double> values;
    double spread;
  } cases[] = {
      {{5, 5, 5}, 1.0},
      {{}, 0},
      {{nan, inf}, 0},
      {{0, 1}, 1},
      {{0, 0, 0, 0, 100}, 100},  // two distinct values: the range
      {{0, 1, 2, 1000}, 1000},   // 4 x MAD = 1498.5 exceeds the range
      {zeros_10_100, 71.2},      // 4 x 17.8
  };
  for (const auto& k : cases) EXPECT_DOUBLE_EQ(evo::value_spread(k.values), k.spread) << ::testing::PrintToString(k.values);
}

// Values near the largest double, whose totals overflow although the summary does not.
TEST(Value_summary, mean_and_deviations_near_the_largest_double_stay_numbers) {
  const double largest = std::numeric_limits<double>::max();
  const struct {
    const char* what;
    std::vector<double> values;
    double scale;
    double mean, mean_abs_deviation, std_dev;
  } cases[] = {
      {"1e308 and 1.5e308", {1e308, 1.5e308}, 1, 1.25e308, 0.25e308, 0.25e308},
      {"both ends of the range", {largest, -largest}, 1, 0, largest, largest},
      {"scaled up to both ends", {1.7e307, -1.7e307, 1.7e307}, 10, 1.7e308 / 3, 1.7e308 / 9 * 8, 1.7e308 / 3 * std::sqrt(8.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const evo::Value_summary s = evo::summarize_values(c.values, c.scale);
    EXPECT_DOUBLE_EQ(c.mean, s.mean);
    EXPECT_DOUBLE_EQ(c.mean_abs_deviation, s.mean_abs_deviation);
    EXPECT_DOUBLE_EQ(c.std_dev, s.std_dev);
  }
}

// The summary against its long-double restatement on fuzzed lists: the mean measured on the
// mean of |v| (a mean of mixed signs is ill-conditioned by nature), the deviations on the
// larger of themselves and the mean, whose rounding they inherit.
TEST(Value_summary, summaries_match_a_long_double_restatement_on_fuzzed_lists) {
  for (const std::vector<double>& values : plx_test::edge_value_lists(2612, 400)) {
    const std::string what = plx_test::list_text(values);
    const evo::Value_summary s = evo::summarize_values(values, 1.0);
    const plx_test::Wide_moments m = plx_test::wide_moments(values);
    plx_test::expect_close_to_wide(s.mean, m.mean, m.mean_abs, what + " mean");
    plx_test::expect_close_to_wide(s.mean_abs_deviation, m.mean_abs_deviation, std::fabs(m.mean), what + " mean absolute deviation");
    plx_test::expect_close_to_wide(s.std_dev, m.std_dev, std::fabs(m.mean), what + " standard deviation");
    EXPECT_EQ(s.min, *std::min_element(values.begin(), values.end())) << what;
    EXPECT_EQ(s.max, *std::max_element(values.begin(), values.end())) << what;
  }
}

}  // namespace value_summary_test
