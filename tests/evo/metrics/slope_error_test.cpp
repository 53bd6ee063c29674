#include "evo/metrics/metric_catalogue.hpp"
#include "evo/metrics/slope_error.hpp"
#include "metric_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace plx_test;

// The metric in the three families over the whole view (family B with every position once),
// each call leaving the value-stack count where it was.
struct Slope_values {
  double a, b, c;
};

Slope_values slope_values(Metric_fixture& f, bool minimise) {
  const std::uint64_t before = stack_values_counted();
  Slope_values v{evo::solution_error_slope(f.solution, f.view(), f.settings, minimise),
                 evo::solution_fitness_slope(f.solution, f.every_row(), f.view(), f.settings, minimise),
                 evo::equation_error_slope(f.lhs, f.rhs, f.view(), f.settings, minimise)};
  EXPECT_EQ(stack_values_counted(), before);
  return v;
}

TEST(Slope_error, increments_in_every_family) {
  struct Case {
    std::string name;
    std::vector<Metric_row> rows;
    double display;
    double minimise;
  };
  const std::vector<Case> cases = {
      // pairs (0, 1), (1, 2): S_D = 1 + 1, S_P = 2; S_L - S_R = 9 - 8 over S_W = 2
      {"two pairs", {{1, 2}, {3, 3}, {6, 5}}, 1.0, 1.05},
      {"a constant offset", {{1, 6}, {3, 8}, {6, 11}}, 0.0, 0.5},
      // weights 2 and 3 weigh the pair term |2 - 1| by 6; no offset on the second row
      {"weighted pair", {{1, 2, 2}, {3, 3, 3}}, 1.0, 1.0},
      {"weighted offset", {{1, 2, 2}, {3, 2, 3}}, 2.0, 2.0 + 0.1 * 3.0 / 3.0},
  };
  for (const Case& t : cases) {
    Metric_fixture f(t.rows);
    const Slope_values display = slope_values(f, false);
    const Slope_values minimise = slope_values(f, true);
    EXPECT_TRUE(metric_near(display.a, t.display)) << t.name;
    EXPECT_TRUE(metric_near(display.c, t.display)) << t.name;
    EXPECT_TRUE(metric_near(minimise.a, t.minimise)) << t.name;
    EXPECT_TRUE(metric_near(minimise.c, t.minimise)) << t.name;
  }
}

// A row whose weight is not used joins no pair: the next used row pairs with the one before it.
TEST(Slope_error, an_unused_row_is_bridged) {
  for (const double w : {0.0, -1.0, qnan, inf}) {
    Metric_fixture f({{1, 2}, {3, 3, w}, {6, 5}});
    const Slope_values v = slope_values(f, false);
    EXPECT_EQ(v.a, 2.0) << w;  // |(6 - 1) - (5 - 2)|, pair weight 1
    EXPECT_EQ(v.c, 2.0) << w;
    EXPECT_EQ(f.evaluations(), 3 + 6 + 3) << w;
  }
}

TEST(Slope_error, no_pair_is_infinite_in_both_forms) {
  // one used row per series; pairs never join two series
  Metric_fixture f(std::vector<std::vector<Metric_row>>{{{1, 2}, {3, 3, 0}}, {{5, 1}}});
  for (const bool minimise : {false, true}) {
    const Slope_values v = slope_values(f, minimise);
    EXPECT_EQ(v.a, inf);
    EXPECT_EQ(v.b, inf);
    EXPECT_EQ(v.c, inf);
  }

  Metric_fixture empty({{1, 2}});
  empty.view().series.clear();
  empty.view().rows.clear();
  EXPECT_EQ(evo::equation_error_slope(empty.lhs, empty.rhs, empty.view(), empty.settings, false), inf);
  EXPECT_EQ(evo::solution_error_slope(empty.solution, empty.view(), empty.settings, true), inf);
  EXPECT_EQ(empty.evaluations(), 0);
}

TEST(Slope_error, nan_is_infinite_in_the_display_form_too) {
  Metric_fixture f({{1, 2}, {3, qnan}, {6, 5}});
  const Slope_values v = slope_values(f, false);
  EXPECT_EQ(v.a, inf);
  EXPECT_EQ(v.b, inf);
  EXPECT_EQ(v.c, inf);
  // a NaN on a used row that forms no pair changes nothing
  Metric_fixture lone(std::vector<std::vector<Metric_row>>{{{1, 2}, {3, 3}}, {{qnan, 4}}});
  EXPECT_EQ(evo::equation_error_slope(lone.lhs, lone.rhs, lone.view(), lone.settings, false), 1.0);
}

TEST(Slope_error, whole_view_walks_start_at_the_history_reach) {
  // With the reach 2 the first two rows are left out: pairs (2, 3), (3, 4).
  Metric_fixture f({{100, 0}, {-50, 7}, {1, 2}, {3, 3}, {6, 5}});
  f.settings.context.max_history_offset = 2;
  EXPECT_EQ(evo::equation_error_slope(f.lhs, f.rhs, f.view(), f.settings, false), 1.0);
  EXPECT_TRUE(metric_near(evo::solution_error_slope(f.solution, f.view(), f.settings, true), 1.05));
  EXPECT_EQ(f.evaluations(), 6);
}

TEST(Slope_error, family_b_pairs_each_entry_with_the_row_before_it) {
  // lhs increments 1, 2, 4, 8, 16; rhs constant: entry p's pair term is the increment into p
  std::vector<Metric_row> rows;
  for (const double l : {0, 1, 3, 7, 15, 31, 63}) rows.push_back({l, 0});
  struct Case {
    std::int32_t reach;
    std::vector<evo::Predictor_sample> entries;
    double display;
  };
  const std::vector<Case> cases = {
      {0, {{0, 0}}, 1},           // rows 0 and 1
      {0, {{0, 5}}, 16},          // rows 4 and 5
      {0, {{0, 5}, {0, 5}}, 16},  // a repeated entry adds its pair again
      {0, {{0, 1}, {0, 3}}, 2.5}, // (1 + 4) / 2: entries never pair with each other
      {3, {{0, 2}}, 8},           // not beyond the reach: rows 3 and 4
      {3, {{0, 4}}, 8},           // rows 3 and 4
      {0, {{0, 6}, {0, 7}}, 32},  // row 7 is past the end: that entry adds nothing
      {0, {{1, 3}}, inf},         // no such series
      {0, {}, inf},
  };
  for (const Case& t : cases) {
    Metric_fixture f(rows);
    f.settings.context.max_history_offset = t.reach;
    const std::uint64_t before = stack_values_counted();
    EXPECT_EQ(evo::solution_fitness_slope(f.solution, t.entries, f.view(), f.settings, false), t.display)
        << t.entries.size();
    EXPECT_EQ(stack_values_counted(), before);
    EXPECT_EQ(f.evaluations(), 2 * static_cast<std::int64_t>(t.entries.size()));
  }
  // The minimise form's offset: second rows only, lhs 1 and 31 against rhs 0 over weight 2.
  Metric_fixture f(rows);
  EXPECT_TRUE(metric_near(evo::solution_fitness_slope(f.solution, {{0, 0}, {0, 5}}, f.view(), f.settings, true),
                          8.5 + 0.1 * 32.0 / 2.0));
}

TEST(Slope_error, catalogue_reaches_the_members) {
  Metric_fixture f({{1, 2}, {3, 3}, {6, 5}});
  EXPECT_TRUE(metric_near(evo::equation_metric(20, f.lhs, f.rhs, f.view(), f.settings, true), 1.05));
  const evo::Fitness_metric_entry* entry = evo::fitness_metric_entry(20);
  EXPECT_EQ(entry->solution_error(f.solution, f.view(), f.settings, false), 1.0);
  EXPECT_EQ(entry->solution_fitness(f.solution, f.every_row(), f.view(), f.settings, false), 1.0);
}

}  // namespace
