// The ROC and threshold curves as exact point lists, their thinning, and the accumulator's
// row step and walk beyond the family table.

#include "evo/metrics/classification.hpp"

#include "metric_support.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace plx_test;
using Roc = std::vector<evo::Roc_point>;

::testing::AssertionResult same_points(const std::vector<evo::Threshold_point>& actual,
                                       const std::vector<evo::Threshold_point>& expected) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << actual.size() << " points, expected " << expected.size();
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const evo::Threshold_point& a = actual[i];
    const evo::Threshold_point& e = expected[i];
    if (!(a.threshold == e.threshold && a.negative_rate == e.negative_rate && a.positive_rate == e.positive_rate))
      return ::testing::AssertionFailure() << "point " << i << ": (" << a.threshold << ", " << a.negative_rate << ", "
                                           << a.positive_rate << ")";
  }
  return ::testing::AssertionSuccess();
}

// Positives (target 1) scored 0.9 and 0.4, negatives (target 0) scored 0.1 and 0.6.
const std::vector<Metric_row> four_rows = {{1, 0.9}, {0, 0.1}, {1, 0.4}, {0, 0.6}};

TEST(Classification_curves, four_rows) {
  Metric_fixture f(four_rows);
  EXPECT_EQ(evo::solution_roc_curve(f.solution, f.view(), f.settings, 1000),
            (Roc{{0, 1}, {0.5, 1}, {0.5, 0.5}, {1, 0.5}, {1, 0}, {1, 0}}));
  EXPECT_TRUE(same_points(evo::solution_threshold_curve(f.solution, f.view(), f.settings, 1000),
                          {{0.1, 0, 1},
                           {(0.1 + 0.4) * 0.5, 0.5, 1},
                           {(0.4 + 0.6) * 0.5, 0.5, 0.5},
                           {(0.6 + 0.9) * 0.5, 1, 0.5},
                           {0.9, 1, 0}}));
  // Drawing a curve evaluates the view's rows.
  EXPECT_EQ(f.evaluations(), 8);
}

TEST(Classification_curves, two_rows) {
  Metric_fixture f({{0, 0.2}, {1, 0.8}});
  EXPECT_TRUE(same_points(evo::solution_threshold_curve(f.solution, f.view(), f.settings, 1000),
                          {{0.2, 0, 1}, {0.5, 1, 1}, {0.8, 1, 0}}));
  EXPECT_EQ(evo::solution_roc_curve(f.solution, f.view(), f.settings, 1000), (Roc{{0, 1}, {1, 1}, {1, 0}, {1, 0}}));
}

TEST(Classification_curves, no_usable_rows) {
  Metric_fixture f({{1, 0.5, 0}, {0, 0.25, -1}});
  EXPECT_EQ(evo::solution_roc_curve(f.solution, f.view(), f.settings, 1000), (Roc{{1, 1}, {1, 1}}));
  EXPECT_TRUE(evo::solution_threshold_curve(f.solution, f.view(), f.settings, 1000).empty());
  EXPECT_EQ(f.evaluations(), 4);
}

TEST(Classification_curves, one_class_and_unscored_rows) {
  // Only positives, one without a finite score: the rates of the missing class are 1.
  Metric_fixture f({{1, 0.5}, {1, qnan}, {1, 0.25}});
  EXPECT_EQ(evo::solution_roc_curve(f.solution, f.view(), f.settings, 1000),
            (Roc{{1, 2.0 / 3.0}, {1, 1.0 / 3.0}, {1, 0}, {1, 0}}));
  EXPECT_TRUE(same_points(evo::solution_threshold_curve(f.solution, f.view(), f.settings, 1000),
                          {{0.25, 1, 2.0 / 3.0}, {(0.25 + 0.5) * 0.5, 1, 1.0 / 3.0}, {0.5, 1, 0}}));
  // Rows but no finite score: the ends only, the thresholds NaN.
  Metric_fixture g({{1, inf}, {0, qnan}});
  EXPECT_EQ(evo::solution_roc_curve(g.solution, g.view(), g.settings, 1000), (Roc{{0, 0}, {0, 0}}));
  const std::vector<evo::Threshold_point> t = evo::solution_threshold_curve(g.solution, g.view(), g.settings, 1000);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_TRUE(std::isnan(t[0].threshold) && std::isnan(t[1].threshold));
  EXPECT_EQ(t[0].negative_rate, 0.0);
  EXPECT_EQ(t[1].positive_rate, 0.0);
}

TEST(Classification_curves, thinned_to_about_count_thresholds) {
  // 2500 distinct scores, alternately negative and positive: step 2.
  std::vector<Metric_row> rows;
  for (int i = 0; i < 2500; ++i) rows.push_back({static_cast<double>(i % 2), i / 4096.0});
  Metric_fixture f(rows);
  const Roc roc = evo::solution_roc_curve(f.solution, f.view(), f.settings, 1000);
  ASSERT_EQ(roc.size(), 1252u);
  EXPECT_EQ(roc.front(), evo::Roc_point(0, 1));
  // Stop 2 is the threshold of the second score: one negative at or below, 1249 positives above.
  EXPECT_EQ(roc[1], evo::Roc_point(1 / 1250.0, 1249 / 1250.0));
  EXPECT_EQ(roc[roc.size() - 2], evo::Roc_point(1, 0));
  EXPECT_EQ(roc.back(), evo::Roc_point(1, 0));
  const std::vector<evo::Threshold_point> t = evo::solution_threshold_curve(f.solution, f.view(), f.settings, 1000);
  ASSERT_EQ(t.size(), 1251u);
  EXPECT_EQ(t[1].threshold, (1 / 4096.0 + 2 / 4096.0) * 0.5);
  EXPECT_EQ(t[1].negative_rate, 1 / 1250.0);
  EXPECT_EQ(t[1].positive_rate, 1249 / 1250.0);
}

TEST(Classification_curves, count_zero_counts_as_one) {
  Metric_fixture f(four_rows);
  const Roc one = evo::solution_roc_curve(f.solution, f.view(), f.settings, 1);
  EXPECT_EQ(evo::solution_roc_curve(f.solution, f.view(), f.settings, 0), one);
  // step = 4: between the ends only the stop at the largest score, which reaches the end.
  EXPECT_EQ(one, (Roc{{0, 1}, {1, 0}, {1, 0}}));
  EXPECT_TRUE(same_points(evo::solution_threshold_curve(f.solution, f.view(), f.settings, 0),
                          evo::solution_threshold_curve(f.solution, f.view(), f.settings, 1)));
}

TEST(Classification_accumulator, row_step_and_walk) {
  evo::Classification_accumulator acc(8);
  // Every score equal: the area is 0, the accuracy the larger class's share.
  acc.add(1, 1, 0.5);
  acc.add(2, 2, 0.5);
  acc.add(1, 0, 0.5);
  acc.add(1, 3, 0.5);
  // Not finite: counted, not stored; its error term is infinite.
  acc.add(1, 0, -inf);
  EXPECT_EQ(acc.positive_count, 3u);
  EXPECT_EQ(acc.negative_count, 2u);
  EXPECT_EQ(acc.positive_scores.size(), 3u);
  EXPECT_EQ(acc.negative_scores.size(), 1u);
  EXPECT_EQ(acc.sums.weight_sum / acc.sums.weights.unit(), 6.0);
  EXPECT_EQ(acc.max_accuracy(false), 3.0 / 5.0);
  EXPECT_EQ(acc.area_under_roc(false), 0.0);
  EXPECT_EQ(acc.area_under_roc(true), inf);
  // The walk leaves its cursor at the sentinel, every score taken.
  EXPECT_EQ(acc.walk_side, 2);
  EXPECT_EQ(acc.walk_value, inf);
  EXPECT_EQ(acc.positive_taken, 3u);
  EXPECT_EQ(acc.negative_taken, 1u);
}

}  // namespace
