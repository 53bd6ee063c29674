// The table of error metrics: names, lookups, no-solution values, the island rule, and that
// an id without a member evaluates nothing.

#include "evo/metrics/metric_catalogue.hpp"

#include "metric_support.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using namespace plx_test;

// Each table row is checked against four lookups: long name, short name, no-solution value and,
// for real metrics, the id found back from the long name. The ids run past both ends of the table,
// because out-of-range ids must give "Unknown" and 0 rather than fail.
TEST(Metric_catalogue, names_and_default_values) {
  struct Row {
    std::int32_t id;
    const char* name;
    const char* short_name;
    double no_solution;
  };
  // Ids 1 and 21 share the short name "MSE", so a short name cannot identify a metric; their long
  // names differ. The lowest 32-bit value is written as a difference because 2147483648 does not
  // fit an int literal.
  const Row rows[] = {
      {0, "Mean Absolute Error [MAE]", "MAE", inf},
      {1, "Mean Squared Error [MSE]", "MSE", inf},
      {2, "Goodness of Fit [R^2]", "R^2", 0},
      {3, "Correlation Coefficient [r]", "r", 0},
      {4, "Maximum Absolute Error", "MaxErr", inf},
      {5, "Mean Logarithm Squared Error", "MLSE", 0},
      {6, "Median Error", "MedErr", 0},
      {7, "Interquartile Mean Absolute Error", "IQME", 0},
      {8, "Signed Difference Between LHS and RHS", "Custom", 0},
      {9, "Hybrid Correlation Error", "Hybrid-r", 0},
      {10, "Implicit Derivative Error", "Implicit", 0},
      {11, "Unknown", "Unknown", 0},
      {12, "Unknown", "Unknown", 0},
      {13, "Unknown", "Unknown", 0},
      {14, "Squared Error [AIC]", "AIC-MSE", 0},
      {15, "Absolute Error [AIC]", "AIC-MAE", 0},
      {16, "Area Under ROC Error [AUC]", "AUC", 0},
      {17, "Log Loss Error", "LogLoss", 0},
      {18, "Hinge Loss Error", "Hinge", 0},
      {19, "Rank Correlation [1 - r]", "Rank-r", 0},
      {20, "Slope Absolute Error", "Slope", 0},
      {21, "Mean Squared Error, AUC Hybrid [MSE]", "MSE", inf},
      {22, "Maximum Classification Accuracy", "MaxAcc", 0},
      {-1, "Unknown", "Unknown", 0},
      {23, "Unknown", "Unknown", 0},
      {-2147483647 - 1, "Unknown", "Unknown", 0},
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(evo::fitness_metric_name(r.id), r.name) << r.id;
    EXPECT_STREQ(evo::fitness_metric_short_name(r.id), r.short_name) << r.id;
    EXPECT_EQ(evo::fitness_metric_default_value(r.id), r.no_solution) << r.id;
    // Ids 11 to 13 lie inside the table but hold no metric. They must skip the reverse lookup
    // below, since "Unknown" is a name that throws.
    const bool metric = r.id >= 0 && r.id <= 22 && (r.id < 11 || r.id > 13);
    if (metric) {
      EXPECT_EQ(evo::fitness_metric_from_name(r.name), r.id);
    }
  }
  // A null entry marks an id outside 0 to 22. Ids 11 to 13 do have an entry, with null members, so
  // a caller has to test both the entry and the member.
  EXPECT_EQ(evo::fitness_metric_entry(-1), nullptr);
  EXPECT_EQ(evo::fitness_metric_entry(23), nullptr);
}

TEST(Metric_catalogue, unknown_names_throw) {
  // The match is exact: lower case, a trailing space, the empty string and a short name are all
  // refused.
  for (const char* text : {"median error", "Unknown", "", "Median Error ", "MAE"}) {
    try {
      evo::fitness_metric_from_name(text);
      // Reached only if the lookup returned. The failure is non-fatal, so the remaining texts are
      // still tried.
      ADD_FAILURE() << text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Invalid error metric");
    }
  }
  // Null has to end in the same exception type as an unknown name.
  EXPECT_THROW(evo::fitness_metric_from_name(nullptr), std::runtime_error);
}

TEST(Metric_catalogue, members_and_the_mse_hybrid) {
  // 21 is computed by 1's members; the ids without a metric have none.
  const evo::Fitness_metric_entry* mse = evo::fitness_metric_entry(1);
  const evo::Fitness_metric_entry* hybrid = evo::fitness_metric_entry(21);
  // These compare function pointers, so equal values from two separate functions would not be
  // enough.
  EXPECT_EQ(hybrid->solution_error, mse->solution_error);
  EXPECT_EQ(hybrid->solution_fitness, mse->solution_fitness);
  EXPECT_EQ(hybrid->equation_error, mse->equation_error);
  for (std::int32_t id : {11, 12, 13}) {
    const evo::Fitness_metric_entry* e = evo::fitness_metric_entry(id);
    EXPECT_EQ(e->solution_error, nullptr);
    EXPECT_EQ(e->solution_fitness, nullptr);
    EXPECT_EQ(e->equation_error, nullptr);
  }
  for (std::int32_t id : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15, 16, 17, 18, 19, 20, 21, 22}) {
    const evo::Fitness_metric_entry* e = evo::fitness_metric_entry(id);
    EXPECT_NE(e->solution_error, nullptr) << id;
    EXPECT_NE(e->solution_fitness, nullptr) << id;
    EXPECT_NE(e->equation_error, nullptr) << id;
  }
}

// The weights weigh every metric's value but the classification metrics', which count rows: a
// row of weight 3 counts once there, three times elsewhere.
TEST(Metric_catalogue, which_metrics_the_weights_weigh) {
  for (std::int32_t id = -1; id <= 23; ++id) {
    const bool metric = id >= 0 && id <= 22 && (id < 11 || id > 13);
    EXPECT_EQ(evo::fitness_metric_weighs_rows(id), metric && id != 16 && id != 22) << id;
  }
  // The fixtures differ only in the last row's weight, 1 against 3.
  Metric_fixture once({{1, 0.9}, {0, 0.1}, {0, 0.8}});
  Metric_fixture weighed({{1, 0.9}, {0, 0.1}, {0, 0.8, 3}});
  EXPECT_EQ(evo::equation_metric(22, weighed.lhs, weighed.rhs, weighed.view(), weighed.settings, false),
            evo::equation_metric(22, once.lhs, once.rhs, once.view(), once.settings, false));
  // The errors are 0.1, 0.1 and 0.8: the mean is 1.0 / 3 = 0.333 unweighted, and (0.1 + 0.1 + 2.4)
  // / 5 = 0.52 with the weight.
  EXPECT_NE(evo::equation_metric(0, weighed.lhs, weighed.rhs, weighed.view(), weighed.settings, false),
            evo::equation_metric(0, once.lhs, once.rhs, once.view(), once.settings, false));
}

TEST(Metric_catalogue, an_id_without_a_member_evaluates_nothing) {
  Metric_fixture f({{3, 2, 2}, {0, 4, 1}});
  for (std::int32_t id : {12, 11, 13, -1, 23}) {
    // NaN is expected in the minimise form too, where a metric that has members turns a NaN result
    // into infinity.
    EXPECT_TRUE(std::isnan(evo::equation_metric(id, f.lhs, f.rhs, f.view(), f.settings, true))) << id;
    EXPECT_TRUE(std::isnan(evo::equation_metric(id, f.lhs, f.rhs, f.view(), f.settings, false))) << id;
  }
  EXPECT_EQ(f.evaluations(), 0);
  // Errors 1 and -4 with weights 2 and 1 give (2 + 4) / 3 = 2 here and (2 + 16) / 3 = 6 for the
  // squares below.
  EXPECT_EQ(evo::equation_metric(0, f.lhs, f.rhs, f.view(), f.settings, false), 2.0);
  EXPECT_EQ(evo::equation_metric(21, f.lhs, f.rhs, f.view(), f.settings, false), 6.0);
  // Two calls over two rows each; the ten calls without a member added nothing.
  EXPECT_EQ(f.evaluations(), 4);
}

TEST(Metric_catalogue, metric_of_an_objective) {
  evo::Search_settings settings{evo::Desktop_settings()};
  settings.fitness_metric = 2;
  // -3 and -7 keep the configured metric although they are congruent to 1 modulo 4; C++ gives them
  // the remainder -3, not 1.
  for (std::int32_t objective : {0, 2, 3, 4, -3, -7, 6}) EXPECT_EQ(settings.get_fitness_metric(objective), 2) << objective;
  // Each of these leaves remainder 1 when divided by 4, and metric 2 is replaced by metric 0, the
  // mean absolute error.
  for (std::int32_t objective : {1, 5, 9, 2147483645}) EXPECT_EQ(settings.get_fitness_metric(objective), 0) << objective;
  // The replacement depends on the configured metric: 10 stays in force for objectives 1 and 5.
  settings.fitness_metric = 10;
  EXPECT_EQ(settings.get_fitness_metric(1), 10);
  EXPECT_EQ(settings.get_fitness_metric(5), 10);
}

}  // namespace
