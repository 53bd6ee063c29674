// Value summaries and spreads.

#include "evo/analysis/value_summary.hpp"

#include <gtest/gtest.h>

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

}  // namespace value_summary_test
