// The median and interquartile errors beyond the family table: the estimator's order
// dependence and its wrapper, and the interquartile order with NaN errors.

#include "evo/metrics/quantile_errors.hpp"
#include "evo/metrics/weighted_p2_quantile.hpp"

#include "metric_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace plx_test;

TEST(Quantile_metrics, the_median_depends_on_the_order_of_the_rows) {
  std::vector<Metric_row> rows;
  for (int e = 1; e <= 8; ++e) rows.push_back({static_cast<double>(e), 0.0});
  Metric_fixture f(rows);
  std::vector<evo::Predictor_sample> forward = f.every_row();
  std::vector<evo::Predictor_sample> backward(forward.rbegin(), forward.rend());
  EXPECT_EQ(evo::solution_error_median_error(f.solution, f.view(), f.settings, true), 4.0);
  EXPECT_EQ(evo::equation_error_median_error(f.lhs, f.rhs, f.view(), f.settings, false), 4.0);
  EXPECT_EQ(evo::solution_fitness_median_error(f.solution, forward, f.view(), f.settings, false), 4.0);
  // Family B keeps the predictor's order within a series.
  EXPECT_EQ(evo::solution_fitness_median_error(f.solution, backward, f.view(), f.settings, false), 5.0);
}

// Below five rows the estimator has no markers yet: the median is the exact weighted one,
// whatever the order of the rows, in every family.
TEST(Quantile_metrics, the_median_of_fewer_than_five_rows_is_exact) {
  struct Case {
    std::vector<Metric_row> rows;
    double median;
  } cases[] = {
      {{{1, 0}, {2, 0}, {3, 0}}, 2},
      {{{2, 0}, {3, 0}, {1, 0}}, 2},
      {{{5, 0}}, 5},
      {{{4, 0}, {1, 0}, {9, 0}}, 4},
      {{{4, 0}, {1, 0}, {3, 0}, {2, 0}}, 2.5},
      {{{2, 0}, {8, 0}}, 5},
      // Weighted: the heavy row holds more than half the weight; a row of weight 0 counts not.
      {{{1, 0, 1}, {2, 0, 1}, {10, 0, 5}}, 10},
      {{{1, 0, 3}, {7, 0, 1}, {9, 0, 0}, {8, 0, 1}}, 1},
      {{{1, 0, 1}, {7, 0, 1}, {9, 0, 2}}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows.size());
    Metric_fixture f(c.rows);
    EXPECT_DOUBLE_EQ(evo::solution_error_median_error(f.solution, f.view(), f.settings, true), c.median);
    EXPECT_DOUBLE_EQ(evo::equation_error_median_error(f.lhs, f.rhs, f.view(), f.settings, false), c.median);
    EXPECT_DOUBLE_EQ(evo::solution_fitness_median_error(f.solution, f.every_row(), f.view(), f.settings, false),
                     c.median);
  }
  // From the fifth sample on the estimator speaks: five samples give their middle one.
  evo::Weighted_p2_quantile five;
  for (double v : {9.0, 1.0, 7.0, 3.0, 5.0}) five.add(v, 1.0);
  EXPECT_EQ(five.value(), 5.0);
}

TEST(Quantile_metrics, weighted_p2_quantile_estimates_the_weighted_median) {
  evo::Weighted_p2_quantile none;
  EXPECT_EQ(none.value(), 0.0);
  // Values spread over [0, 1), the upper half weighing 3: the weighted median is 2/3.
  evo::Weighted_p2_quantile weighted;
  for (int i = 0; i < 2000; ++i) {
    const double v = ((i * 7919) % 2000) / 2000.0;
    weighted.add(v, v >= 0.5 ? 3.0 : 1.0);
  }
  EXPECT_NEAR(weighted.value(), 2.0 / 3.0, 0.02);
}

TEST(Quantile_metrics, median_walk_reports_a_nan_error_and_feeds_the_rest) {
  Metric_fixture f({{3, 1}, {3, qnan}, {3, 1}});
  evo::Weighted_p2_quantile estimator;
  EXPECT_FALSE(evo::equation_error_median_error_sums(estimator, f.lhs, f.rhs, f.view(), f.settings));
  Metric_fixture g({{3, 1}, {3, 1, 0}, {3, 1}});
  evo::Weighted_p2_quantile other;
  EXPECT_TRUE(evo::solution_fitness_median_error_sums(other, g.solution, g.every_row(), g.view(), g.settings));
}

// NaN errors sort last and every pair keeps its weight, whatever the order the rows came in.
TEST(Quantile_metrics, interquartile_order_is_total_with_nan_errors) {
  const std::vector<evo::Error_pair> pairs = {{1, 1}, {qnan, 5}, {2, 2}, {3, 3}};
  std::vector<int> order = {0, 1, 2, 3};
  do {
    std::vector<evo::Error_pair> shuffled;
    for (int i : order) shuffled.push_back(pairs[static_cast<std::size_t>(i)]);
    EXPECT_EQ(evo::interquartile_weighted_mean(shuffled), (2.0 * 2.0 + 3.0 * 3.0) / 5.0);
    EXPECT_EQ(shuffled[0], evo::Error_pair(1, 1));
    EXPECT_TRUE(std::isnan(shuffled[3].first));
    EXPECT_EQ(shuffled[3].second, 5.0);
  } while (std::next_permutation(order.begin(), order.end()));
  // Many NaN errors: a valid order still, which sorts within the list.
  std::vector<evo::Error_pair> many;
  for (int i = 0; i < 200; ++i) many.emplace_back(i % 3 == 0 ? qnan : static_cast<double>(i % 17), 1.0);
  EXPECT_TRUE(std::isnan(evo::interquartile_weighted_mean(many)));
  EXPECT_TRUE(std::is_sorted(many.begin(), many.end(), evo::error_less));
  EXPECT_EQ(many.size(), 200u);
}

TEST(Quantile_metrics, predictor_pairs_are_appended) {
  Metric_fixture f({{1, 0, 2}, {5, 1, 1}});
  std::vector<evo::Error_pair> pairs;
  evo::solution_fitness_iqme_sums(pairs, f.solution, {{0, 1}, {0, 0}, {0, 1}}, f.view(), f.settings);
  EXPECT_EQ(pairs, (std::vector<evo::Error_pair>{{4, 1}, {1, 2}, {4, 1}}));
  EXPECT_EQ(f.evaluations(), 3);
}

}  // namespace
