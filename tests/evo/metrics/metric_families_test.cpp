// The summing metrics through their three families, checked against hand-computed values,
// and the shared walks: used rows, start row, blocks, predictor rows, the evaluation counter.

#include "evo/metrics/classification.hpp"
#include "evo/metrics/correlation.hpp"
#include "evo/metrics/goodness_of_fit.hpp"
#include "evo/metrics/mean_errors.hpp"
#include "evo/metrics/metric_catalogue.hpp"
#include "evo/metrics/pointwise_errors.hpp"
#include "evo/metrics/quantile_errors.hpp"

#include "math/column/scratch.hpp"
#include "metric_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace plx_test;

enum class Family { a, b, c };

// One metric of the table in one family, by id; raises the fixture's counter as a call does.
double evaluate(std::int32_t id, Family family, Metric_fixture& f, bool minimise,
                const std::vector<evo::Predictor_sample>* samples = nullptr) {
  const evo::Fitness_metric_entry* entry = evo::fitness_metric_entry(id);
  switch (family) {
    case Family::a:
      return entry->solution_error(f.solution, f.view(), f.settings, minimise);
    case Family::b: {
      const std::vector<evo::Predictor_sample> all = f.every_row();
      return entry->solution_fitness(f.solution, samples ? *samples : all, *f.settings.training_view, f.settings,
                                     minimise);
    }
    case Family::c:
      return entry->equation_error(f.lhs, f.rhs, f.view(), f.settings, minimise);
  }
  return 0.0;
}

struct Metric_case {
  std::string name;
  std::int32_t id;
  std::vector<Metric_row> rows;
  double display;
  double minimise;
  // Single precision holds every value exactly, so family B agrees to the same digits.
  bool float_exact = true;
};

const std::vector<Metric_row> two_rows = {{3, 2, 2}, {0, 4, 1}};

std::vector<Metric_case> metric_cases() {
  return {
      {"mae", 0, two_rows, 2.0, 2.0},
      {"mse", 1, two_rows, 6.0, 6.0},
      {"mse_hybrid_is_mse", 21, two_rows, 6.0, 6.0},
      {"max_error", 4, two_rows, 4.0, 5.09861228866811},
      {"mlse", 5, two_rows, 1.4065025683920356, 1.4065025683920356},
      {"signed_difference", 8, two_rows, -2.0 / 3.0, -2.0 / 3.0},
      {"log_loss", 17, {{1, 0.9}, {0, 0.2}}, 0.16424022800038857, 0.16424022800038857, false},
      {"hinge_loss", 18, {{1, 0.9}, {0, 0.2}, {1, 0.25}, {-2, 0.75}}, 0.9, 0.9, false},
      {"r2_perfect", 2, {{1, 1}, {2, 2}, {4, 4}}, 1.0, 0.0},
      {"r2_weighted_mean_model", 2, {{0, 3, 1}, {4, 3, 3}}, 0.0, 1.0},
      // The weight before a row is the running total, not the new total less the row's
      // weight (which rounds to 0 here and would make the variance 0/0).
      {"r2_tiny_first_weight", 2, {{5, 5, 1e-20}, {1, 1, 1}, {3, 3, 1}}, 1.0, 0.0},
      {"r2_one_row", 2, {{1, 3}}, -inf, 4e6},
      // Unusable weights are walked but add nothing: the mean of the one used row.
      {"mae_unusable_weights", 0, {{0, 5, 0}, {0, 5, -1}, {0, 5, qnan}, {0, 5, inf}, {1, 3, 2}}, 2.0, 2.0},
      {"mae_nan_prediction", 0, {{1, 1}, {2, qnan}, {3, 1}}, qnan, inf},
      {"mse_nan_prediction", 1, {{1, 1}, {2, qnan}, {3, 1}}, qnan, inf},
      {"max_error_nan_prediction", 4, {{1, 1}, {2, qnan}, {3, 1}}, inf, inf},
      {"mlse_nan_prediction", 5, {{1, 1}, {2, qnan}}, qnan, inf},
      // An infinite term makes the mean infinite wherever it comes; infinities of both signs
      // make it NaN.
      {"mae_infinity_last", 0, {{0, 0}, {0, inf}, {1, 1, 0}}, inf, inf},
      {"mae_infinity_then_a_row", 0, {{0, inf}, {1, 1}}, inf, inf},
      {"signed_difference_infinity", 8, {{0, inf}}, -inf, -inf},
      {"signed_difference_infinity_then_a_row", 8, {{0, inf}, {1, 1}}, -inf, -inf},
      {"signed_difference_infinities_of_both_signs", 8, {{0, inf}, {1, 1}, {inf, 0}}, qnan, inf},
      {"mae_no_used_row", 0, {{1, 2, 0}}, qnan, inf},
      {"max_error_no_used_row", 4, {{1, 2, 0}}, 0.0, inf},
      {"max_error_exact", 4, {{1, 1}, {2, 2}}, 0.0, 0.0},
      {"r2_no_used_row", 2, {{1, 2, 0}}, qnan, inf},
      {"log_loss_beyond_bounds", 17, {{1, 1.5}}, qnan, inf},
      {"log_loss_nan_target_is_negative", 17, {{qnan, 0.5}}, 0.6931271807599425, 0.6931271807599425, false},
      {"hinge_clipped", 18, {{1, 2}, {1, inf}}, 0.0, 0.0},
      {"hinge_infinite", 18, {{0, inf}}, inf, inf},

      // Correlation: r clamped, without spread 0; the minimise form's spread term.
      {"r_no_used_row", 3, {{1, 2, 0}}, 0.0, 2.0},
      {"r_one_row", 3, {{3, 1}}, 0.0, 2.001609437912434},
      {"r_perfect", 3, {{1, 1}, {2, 2}, {4, 4}}, 1.0, 0.0},
      {"r_negative", 3, {{1, -1}, {2, -2}, {4, -4}}, -1.0, 2.003125785401802},
      {"r_constant_side", 3, {{1, 5}, {2, 5}, {4, 5}}, 0.0, 2.002268683541318},
      {"r_nan_prediction", 3, {{1, 1}, {2, qnan}, {4, 4}}, 0.0, inf},
      {"r_non_finite_on_unused_rows", 3, {{1, 1}, {qnan, 7, 0}, {2, 2}, {inf, 1, -1}, {4, 4}, {1, qnan, qnan}},
       1.0, 0.0},
      {"r_weighted", 3, {{0, 1, 1}, {2, 1.5, 2}, {4, 5, 0.5}, {1, 0, 4}, {3, 2.5, 1}}, 0.840320785336204,
       0.1599415938618252},
      {"hybrid_r_weighted", 9, {{0, 1, 1}, {2, 1.5, 2}, {4, 5, 0.5}, {1, 0, 4}, {3, 2.5, 1}}, 1.0008744860133711,
       1.0008744860133711},
      {"rank_r_weighted", 19, {{0, 1, 1}, {2, 1.5, 2}, {4, 5, 0.5}, {1, 0, 4}, {3, 2.5, 1}}, 0.851942751370597,
       0.14839227707420724},
      {"hybrid_r_no_used_row", 9, {{1, 2, 0}}, qnan, inf},
      {"hybrid_r_perfect", 9, {{1, 1}, {2, 2}, {4, 4}}, 0.0, 0.0},
      // L = ln(1 + 10 / sqrt(14/9)) = 2.199... is capped.
      {"hybrid_r_capped_log", 9, {{1, 11}, {2, 12}, {4, 14}}, 2.0, 2.0},
      {"hybrid_r_partial", 9, {{1, 2}, {2, 1}, {3, 4}, {4, 3}}, 1.5100099468262336, 1.5100099468262336},
      {"hybrid_r_negative", 9, {{1, -1}, {2, -2}, {4, -4}}, 3.0, 3.0},
      {"hybrid_r_constant_side", 9, {{1, 5}, {2, 5}, {4, 5}}, 2.0, 2.0},
      {"hybrid_r_nan_prediction", 9, {{1, 1}, {2, qnan}, {4, 4}}, qnan, inf},
      {"rank_r_no_used_row", 19, {{1, 2, 0}}, 0.0, 2.002},
      {"rank_r_one_row", 19, {{3, 1}}, 0.0, 2.0020016094379125},
      // A constant side is ranked in walk order.
      {"rank_r_ties_in_walk_order", 19, {{5, 1}, {5, 2}, {5, 3}}, 1.0, 0.002002367123614132},
      {"rank_r_ties_reversed", 19, {{5, 3}, {5, 2}, {5, 1}}, -1.0, 2.0020023671236142},
      {"rank_r_monotone", 19, {{1, 1}, {2, 8}, {3, 27}}, 1.0, 3.9037665096505206e-05},
      {"rank_r_infinite_side", 19, {{1, 1}, {inf, 2}, {3, 3}}, qnan, inf},
      {"rank_r_nan_on_unused_row", 19, {{1, 1}, {2, qnan, 0}, {3, 3}}, 1.0, 0.0},

      // Median: the estimator's value; a NaN error on a used row is NaN.
      {"median_error_constant", 6, std::vector<Metric_row>(10, {3, 1}), 2.0, 2.0},
      {"median_error_nan_prediction", 6,
       {{3, 1}, {3, 1}, {3, 1}, {3, 1}, {3, 1}, {3, 1}, {3, qnan}, {3, 1}, {3, 1}, {3, 1}}, qnan, inf},
      {"median_error_no_used_row", 6, {{1, 2, 0}}, 0.0, 0.0},
      {"median_error_nan_on_unused_row", 6, {{3, 1}, {3, 1}, {3, 1}, {3, 1}, {3, 1}, {3, 1}, {3, qnan, 0}}, 2.0, 2.0},

      // Interquartile mean: the window n/4 <= i < 3n/4 of the sorted errors, by pairs.
      {"iqme_weighted", 7, {{10, 0, 1}, {3, 0, 3}, {1, 0, 1}, {2, 0, 1}}, 2.75, 2.75},
      {"iqme_no_used_row", 7, {{1, 2, 0}}, qnan, inf},
      {"iqme_one_pair", 7, {{1, 2}}, qnan, inf},
      {"iqme_two_pairs", 7, {{3, 0, 1}, {1, 0, 2}}, 1.0, 1.0},
      {"iqme_three_pairs", 7, {{5, 0, 1}, {1, 0, 2}, {2, 0, 3}}, 8.0 / 5.0, 8.0 / 5.0},
      {"iqme_four_pairs", 7, {{4, 0, 1}, {1, 0, 1}, {3, 0, 1}, {2, 0, 2}}, 7.0 / 3.0, 7.0 / 3.0},
      {"iqme_five_pairs", 7, {{5, 0}, {4, 0}, {1, 0}, {3, 0}, {2, 0, 3}}, 9.0 / 4.0, 9.0 / 4.0},
      {"iqme_eight_pairs", 7, {{8, 0}, {7, 0}, {6, 0, 2}, {5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}}, 24.0 / 5.0,
       24.0 / 5.0},
      // A NaN error sorts last: outside the window it changes nothing, inside it is NaN.
      {"iqme_nan_outside_window", 7, {{1, 0}, {2, qnan}, {2, 0}, {3, 0}}, 2.5, 2.5},
      {"iqme_nan_inside_window", 7, {{qnan, 0}, {0, qnan}, {1, 0}, {2, 0}}, qnan, inf},

      // Classification: positives (lhs > 0) scored 0.9 and 0.4, negatives 0.1 and 0.6; the
      // minimise forms add 0.001 times the mean absolute error 0.35.
      {"auc_four_rows", 16, {{1, 0.9}, {0, 0.1}, {1, 0.4}, {0, 0.6}}, 0.75, 0.25035, false},
      {"max_accuracy_four_rows", 22, {{1, 0.9}, {0, 0.1}, {1, 0.4}, {0, 0.6}}, 0.75, 0.25035, false},
      {"auc_no_used_row", 16, {{1, 2, 0}}, 0.0, inf},
      {"max_accuracy_no_used_row", 22, {{1, 2, 0}}, 1.0, 1.0},
      // Equal scores across the classes add no area.
      {"auc_equal_scores", 16, {{1, 0.5}, {0, 0.5}}, 0.0, 1.0005},
      {"max_accuracy_equal_scores", 22, {{1, 0.5}, {0, 0.5}}, 0.5, 0.5005},
      // A weight counts once in the area and the accuracy, w times in the error term.
      {"auc_weights", 16, {{1, 0.5, 3}, {0, 0.25, 1}, {0, 0.75, 0}}, 1.0, 0.0004375},
      {"max_accuracy_weights", 22, {{1, 0.5, 3}, {0, 0.25, 1}, {0, 0.75, 0}}, 1.0, 0.0004375},
      // A positive with a NaN score stays in its class, never above a threshold.
      {"auc_nan_score", 16, {{1, qnan}, {1, 0.5}, {0, 0.25}}, 0.5, inf},
      {"max_accuracy_nan_score", 22, {{1, qnan}, {1, 0.5}, {0, 0.25}}, 2.0 / 3.0, inf},
      // A NaN target is negative.
      {"auc_nan_target", 16, {{qnan, 0.25}, {1, 0.5}}, 1.0, inf},
      {"auc_only_positives", 16, {{1, 0.5}, {2, inf}, {1, 0.25}}, 2.0 / 3.0, inf},
      {"max_accuracy_only_negatives", 22, {{0, 0.5}, {0, 0.25}}, 1.0, 0.000375},
  };
}

class Metric_table : public ::testing::TestWithParam<Metric_case> {};

TEST_P(Metric_table, every_family_and_form) {
  const Metric_case& m = GetParam();
  for (Family family : {Family::a, Family::b, Family::c}) {
    for (bool minimise : {false, true}) {
      Metric_fixture f(m.rows);
      const double value = evaluate(m.id, family, f, minimise);
      const double expected = minimise ? m.minimise : m.display;
      const char* label = family == Family::a ? "A" : family == Family::b ? "B" : "C";
      if (family == Family::b && !m.float_exact) {
        EXPECT_NEAR(value, expected, 1e-6 * std::fabs(expected)) << label << " minimise " << minimise;
      } else {
        EXPECT_TRUE(metric_near(value, expected)) << label << " minimise " << minimise;
      }
      EXPECT_EQ(f.evaluations(), static_cast<std::int64_t>(m.rows.size())) << label;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Metrics, Metric_table, ::testing::ValuesIn(metric_cases()),
                         [](const auto& info) { return info.param.name; });

// Every metric with members gives the same value in A and C, and in B over a predictor
// naming every row once, on data single precision holds exactly. The criteria count their
// parameters differently for a solution and for two sides, so only A and B meet there. The
// implicit (10) and slope (20) metrics are left out: their family B walks rows of its own (an
// entry's neighbours, an entry's pair of rows) and counts them by its own rule.
// The largest error in the target's units beside the weighted maximum: every used row counts
// whatever its weight, a row of weight 0 not at all, and a NaN difference is +inf.
TEST(Metric_families, the_largest_absolute_error_leaves_the_weights_out) {
  struct Case {
    const char* name;
    std::vector<Metric_row> rows;
    double weighted, largest;
  } cases[] = {
      {"weights", {{1, 0.9, 400}, {5, 1, 0.25}, {2, 2, 1}}, 40.0, 4.0},
      {"unweighted", {{1, 0.5}, {2, 4}}, 2.0, 2.0},
      {"a_row_of_weight_0", {{1, 0.5, 1}, {9, 0, 0}}, 0.5, 0.5},
      {"nan", {{1, 1}, {2, std::numeric_limits<double>::quiet_NaN()}}, inf, inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Metric_fixture f(c.rows);
    const auto near = [](double value, double expected) {
      return std::isinf(expected) ? value == expected : std::fabs(value - expected) <= 1e-12;
    };
    EXPECT_PRED2(near, evo::equation_metric(4, f.lhs, f.rhs, f.view(), f.settings, false), c.weighted);
    EXPECT_PRED2(near, evo::equation_largest_absolute_error(f.lhs, f.rhs, f.view(), f.settings), c.largest);
  }
}

TEST(Metric_families, agree_on_float_exact_data) {
  std::vector<Metric_row> rows;
  for (int i = 0; i < 1203; ++i)
    rows.push_back({(i % 17) * 0.125 - 1.0, (i % 13) * 0.0625, 1.0 + (i % 3) * 0.5});
  for (std::int32_t id = 0; id <= evo::max_fitness_metric; ++id) {
    const evo::Fitness_metric_entry* entry = evo::fitness_metric_entry(id);
    if (entry->solution_error == nullptr || id == 10 || id == 20) continue;
    for (bool minimise : {false, true}) {
      Metric_fixture f(rows);
      const double a = evaluate(id, Family::a, f, minimise);
      const double b = evaluate(id, Family::b, f, minimise);
      const double c = evaluate(id, Family::c, f, minimise);
      EXPECT_TRUE(std::isfinite(a)) << id;
      EXPECT_EQ(a, b) << id << " minimise " << minimise;
      if (id != 14 && id != 15) {
        EXPECT_EQ(a, c) << id << " minimise " << minimise;
      }
      EXPECT_EQ(f.evaluations(), 3 * 1203);
    }
  }
}

TEST(Metric_families, information_criteria_of_a_perfect_model) {
  struct Case {
    int rows;
    double aic_mse;
    double aic_mae;
  };
  for (const Case& k : {Case{100, -2298.4613816538395, -4601.046474647886},
                        Case{3, -53.07755278982137, -122.15510557964274}}) {
    std::vector<Metric_row> rows;
    for (int i = 0; i < k.rows; ++i) rows.push_back({1.5 * i, 0.0});
    Metric_fixture f(rows);
    f.rhs = var(0);
    for (bool minimise : {false, true}) {
      EXPECT_TRUE(metric_near(evo::equation_metric(14, f.lhs, f.rhs, f.view(), f.settings, minimise), k.aic_mse));
      EXPECT_TRUE(metric_near(evo::equation_metric(15, f.lhs, f.rhs, f.view(), f.settings, minimise), k.aic_mae));
    }
    EXPECT_EQ(f.evaluations(), 4 * k.rows);
  }
}

TEST(Metric_families, information_criteria_scale_n_and_k) {
  // Errors 1 and -4 (weights 2, 1) on a target column of sd s, k the solution's num_terms.
  Metric_fixture f(two_rows);
  const double s = f.settings.data_holder->column_stats(0).sd;
  const double k = f.solution.num_terms(f.settings.search_relation);
  const auto expected = [&](double factor, double error, double n, double params, double scale) {
    const double spare = n - params - 1.0;
    return factor * std::log(1e-10 + error / scale) + 2.0 * params + 2.0 * params * (params + 1.0) /
                                                                         (spare > 1.0 ? spare : 1.0);
  };
  EXPECT_TRUE(metric_near(evo::solution_error_aic_mse(f.solution, f.view(), f.settings, true),
                          expected(2.0, 6.0, 2.0, k, s)));
  EXPECT_TRUE(metric_near(evo::solution_error_aic_mae(f.solution, f.view(), f.settings, false),
                          expected(4.0, 2.0, 2.0, k, s)));
  // Family B: E from the predictor's one row, n from the whole view.
  const std::vector<evo::Predictor_sample> first{{0, 0}};
  EXPECT_TRUE(metric_near(evo::solution_fitness_aic_mae(f.solution, first, f.view(), f.settings, true),
                          expected(4.0, 1.0, 2.0, k, s)));
  // Family C: errors 2 and -3; k from the sides' sizes (p - 1: 3 nodes + 1 constant); a target that is not a
  // plain variable has scale 1.
  const math::Expression model = sub(var(1), c(1.0));
  EXPECT_TRUE(metric_near(evo::equation_error_aic_mse(f.lhs, model, f.view(), f.settings, true),
                          expected(2.0, (2.0 * 4.0 + 1.0 * 9.0) / 3.0, 2.0, 5.0, s)));
  EXPECT_TRUE(metric_near(evo::equation_error_aic_mse(model, f.lhs, f.view(), f.settings, true),
                          expected(2.0, (2.0 * 4.0 + 1.0 * 9.0) / 3.0, 2.0, 5.0, 1.0)));
  // The relation's target an expression: scale 1.
  Metric_fixture g({{std::exp(3.0), 2.0, 2.0}, {1.0, 4.0, 1.0}});
  g.settings.search_relation = eq(unary(math::op::LOG, var(0)), call(0, {var(1)}));
  EXPECT_TRUE(metric_near(evo::solution_error_aic_mae(g.solution, g.view(), g.settings, true),
                          expected(4.0, 2.0, 2.0, k, 1.0)));
  // No used row: +inf in both forms.
  Metric_fixture none({{1, 2, 0}});
  EXPECT_EQ(evo::equation_error_aic_mse(none.lhs, none.rhs, none.view(), none.settings, false), inf);
}

TEST(Metric_walks, views_without_rows) {
  Metric_fixture f(two_rows);
  f.view().series.clear();
  f.view().rows.clear();
  f.view().weights.clear();
  for (bool minimise : {false, true}) {
    const double expected = minimise ? inf : qnan;
    EXPECT_TRUE(metric_near(evo::solution_error_mae(f.solution, f.view(), f.settings, minimise), expected));
    EXPECT_TRUE(metric_near(evo::equation_error_mse(f.lhs, f.rhs, f.view(), f.settings, minimise), expected));
  }
  EXPECT_EQ(f.evaluations(), 0);
  // An empty predictor counts nothing either.
  EXPECT_EQ(evo::solution_fitness_mae(f.solution, {}, f.view(), f.settings, true), inf);
  EXPECT_EQ(f.evaluations(), 0);
  // A relation without two sides evaluates nothing.
  Metric_fixture g(two_rows);
  g.settings.search_relation = var(0);
  EXPECT_EQ(evo::solution_error_mae(g.solution, g.view(), g.settings, true), inf);
  EXPECT_EQ(evo::solution_fitness_mse(g.solution, g.every_row(), g.view(), g.settings, true), inf);
  EXPECT_EQ(g.evaluations(), 0);
}

TEST(Metric_walks, start_row_of_the_history_reach) {
  // Series 0 has 3 rows, series 1 has 5; errors are 10 + row in series 0 and the row number
  // in series 1.
  std::vector<Metric_row> first, second;
  for (int r = 0; r < 3; ++r) first.push_back({10.0 + r, 0.0});
  for (int r = 0; r < 5; ++r) second.push_back({static_cast<double>(r), 0.0});
  struct Case {
    std::int32_t offset;
    std::int64_t rows;
    double mae;
  };
  for (const Case& k : {Case{3, 2, 3.5}, Case{-4, 8, (10 + 11 + 12 + 0 + 1 + 2 + 3 + 4) / 8.0}, Case{0, 8, 43 / 8.0},
                        Case{5, 0, qnan}}) {
    Metric_fixture f(std::vector<std::vector<Metric_row>>{first, second});
    f.settings.context.max_history_offset = k.offset;
    EXPECT_TRUE(metric_near(evo::solution_error_mae(f.solution, f.view(), f.settings, false), k.mae)) << k.offset;
    EXPECT_TRUE(metric_near(evo::equation_error_mae(f.lhs, f.rhs, f.view(), f.settings, false), k.mae)) << k.offset;
    EXPECT_EQ(f.evaluations(), 2 * k.rows) << k.offset;
  }
}

TEST(Metric_walks, blocks_of_five_hundred_positions) {
  std::vector<Metric_row> rows;
  for (int r = 0; r < 1001; ++r) rows.push_back({static_cast<double>(r % 7), 0.0});
  Metric_fixture f(rows);
  double expected = 0.0;
  for (int r = 0; r < 1001; ++r) expected += r % 7;
  expected /= 1001.0;
  EXPECT_TRUE(metric_near(evo::solution_error_mae(f.solution, f.view(), f.settings, true), expected));
  EXPECT_EQ(f.evaluations(), 1001);
  // The thread's row list holds the last block: position 1000 alone, room kept for 500.
  const std::vector<std::int32_t>& list = *math::tls_index_vec_double();
  EXPECT_EQ(list, std::vector<std::int32_t>{1000});
  EXPECT_GE(list.capacity(), 500u);
  // Every slot taken was given back.
  EXPECT_EQ(math::tls_value_stack_vec_double()->top, 0u);
  EXPECT_EQ(math::tls_value_stack_vec_float()->top, 0u);
}

TEST(Metric_walks, predictor_rows) {
  std::vector<Metric_row> rows;
  for (int r = 0; r < 10; ++r) rows.push_back({static_cast<double>(r), 0.0});
  Metric_fixture f(std::vector<std::vector<Metric_row>>{rows, rows});
  // Repeated entries count and sum each time; order within a series is kept.
  const std::vector<evo::Predictor_sample> twice{{0, 7}, {1, 2}, {0, 7}};
  EXPECT_TRUE(metric_near(evo::solution_fitness_mae(f.solution, twice, f.view(), f.settings, true), 16.0 / 3.0));
  EXPECT_EQ(f.evaluations(), 3);
  // Entries naming no row of the view change nothing but are counted.
  const std::vector<evo::Predictor_sample> one{{1, 4}};
  const std::vector<evo::Predictor_sample> with_bad{{1, 4}, {2, 0}, {0, 10}, {-1, 0}, {0, -1}};
  Metric_fixture g(std::vector<std::vector<Metric_row>>{rows, rows});
  const double alone = evo::solution_fitness_mae(g.solution, one, g.view(), g.settings, false);
  EXPECT_EQ(evo::solution_fitness_mae(g.solution, with_bad, g.view(), g.settings, false), alone);
  EXPECT_EQ(alone, 4.0);
  EXPECT_EQ(g.evaluations(), 6);
  // The entries and _sums loop add into the caller's sums.
  evo::Error_sums sums;
  evo::solution_fitness_mse_sums(sums, g.solution, one, g.view(), g.settings);
  evo::solution_fitness_mse_sums(sums, g.solution, twice, g.view(), g.settings);
  // Stored on the weights scaled by their largest.
  EXPECT_EQ(sums.error_sum / sums.weights.unit(), 16.0 + 49.0 + 4.0 + 49.0);
  EXPECT_EQ(sums.weight_sum / sums.weights.unit(), 4.0);
  EXPECT_EQ(sums.mean(), (16.0 + 49.0 + 4.0 + 49.0) / 4.0);
}

TEST(Metric_walks, bad_entries_beside_a_good_one) {
  Metric_fixture f(two_rows);
  const std::int32_t series = static_cast<std::int32_t>(f.view().series.size());
  const std::int32_t length = static_cast<std::int32_t>(f.view().rows[0].size());
  const double one = evo::solution_fitness_mae(f.solution, {{0, 1}}, f.view(), f.settings, true);
  const double with_bad =
      evo::solution_fitness_mae(f.solution, {{0, 1}, {series, 0}, {0, length}}, f.view(), f.settings, true);
  EXPECT_EQ(one, 4.0);
  EXPECT_EQ(with_bad, one);
  EXPECT_EQ(f.evaluations(), 1 + 3);
}

TEST(Metric_walks, counter_is_exact_across_threads) {
  std::vector<Metric_row> rows;
  for (int r = 0; r < 100; ++r) rows.push_back({static_cast<double>(r), 1.0});
  Metric_fixture f(rows);
  const std::vector<evo::Predictor_sample> samples = f.every_row();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i)
        evo::solution_fitness_mae(f.solution, samples, *f.settings.training_view, f.settings, true);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(f.evaluations(), 800000);
}

TEST(Metric_walks, goodness_of_fit_sums) {
  // Weights 1 and 3 on targets 0 and 4: mean 3, variance 3.
  Metric_fixture f({{0, 3, 1}, {4, 3, 3}});
  evo::R2_sums sums;
  evo::equation_error_r2_sums(sums, f.lhs, f.rhs, f.view(), f.settings);
  EXPECT_EQ(sums.row_count, 2u);
  const double unit = sums.squared.weights.unit();
  EXPECT_EQ(sums.target_weight / unit, 4.0);
  EXPECT_EQ(sums.target_mean, 3.0);
  EXPECT_EQ(sums.target_variance, 3.0);
  EXPECT_EQ(sums.squared.error_sum / unit, 12.0);
  // A constant target with errors: minimise divides by 1e-6, display is -inf.
  Metric_fixture g({{2, 3}, {2, 1}});
  EXPECT_TRUE(metric_near(evo::equation_error_r2(g.lhs, g.rhs, g.view(), g.settings, true), 1e6));
  EXPECT_EQ(evo::equation_error_r2(g.lhs, g.rhs, g.view(), g.settings, false), -inf);
  // A NaN target poisons the mean and the variance.
  Metric_fixture h({{1, 1}, {qnan, 2}, {3, 3}});
  EXPECT_EQ(evo::solution_error_r2(h.solution, h.view(), h.settings, true), inf);
  EXPECT_TRUE(std::isnan(evo::solution_error_r2(h.solution, h.view(), h.settings, false)));
}

}  // namespace
