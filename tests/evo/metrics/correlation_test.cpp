// The correlation metrics beyond the family table: the sides treated alike, the rank state's
// walk (ordinal ranks, walk order restored, the first non-finite side ending it).

#include "evo/metrics/correlation.hpp"
#include "evo/metrics/metric_catalogue.hpp"

#include "metric_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace plx_test;

// Swapping the two sides changes every correlation metric by rounding at most, in every
// family and form (ties included: both sides rank them in walk order).
TEST(Correlation_metrics, sides_are_treated_alike) {
  std::vector<Metric_row> rows;
  for (int i = 0; i < 700; ++i)
    rows.push_back({(i % 23) * 0.25 - 2.0, (i % 7) * 0.5 + (i % 11) * 0.125, 0.5 + (i % 5) * 0.25});
  for (std::int32_t id : {3, 9, 19}) {
    const evo::Fitness_metric_entry* entry = evo::fitness_metric_entry(id);
    for (bool minimise : {false, true}) {
      Metric_fixture f(rows);
      Metric_fixture swapped(rows);
      swapped.settings.search_relation = eq(call(0, {var(1)}), var(0));
      const std::vector<evo::Predictor_sample> all = f.every_row();
      const double a = entry->solution_error(f.solution, f.view(), f.settings, minimise);
      const double b = entry->solution_fitness(f.solution, all, f.view(), f.settings, minimise);
      const double c = entry->equation_error(f.lhs, f.rhs, f.view(), f.settings, minimise);
      EXPECT_TRUE(std::isfinite(a) && a != 0.0) << id;
      EXPECT_NEAR(entry->solution_error(swapped.solution, swapped.view(), swapped.settings, minimise), a,
                  1e-12 * std::fabs(a))
          << id << " minimise " << minimise;
      EXPECT_NEAR(entry->solution_fitness(swapped.solution, all, swapped.view(), swapped.settings, minimise), b,
                  1e-12 * std::fabs(b))
          << id << " minimise " << minimise;
      EXPECT_NEAR(entry->equation_error(f.rhs, f.lhs, f.view(), f.settings, minimise), c, 1e-12 * std::fabs(c))
          << id << " minimise " << minimise;
    }
  }
}

TEST(Correlation_metrics, ranks_are_ordinal_and_return_to_walk_order) {
  evo::Rank_correlation_state state;
  const double lhs[] = {3, 1, 3, 2};
  const double rhs[] = {0.5, 0.5, 0.25, 0.75};
  for (int i = 0; i < 4; ++i) state.add(1.0, lhs[i], rhs[i]);
  ASSERT_FALSE(state.failed);
  const double value = evo::rank_correlation_value(state, false);
  // lhs ranks 2, 0, 3, 1 (the two 3s in walk order); rhs ranks 1, 2, 0, 3.
  const std::int32_t lhs_ranks[] = {2, 0, 3, 1};
  const std::int32_t rhs_ranks[] = {1, 2, 0, 3};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(state.lhs_entries[i].key, i);
    EXPECT_EQ(state.rhs_entries[i].key, i);
    EXPECT_EQ(state.lhs_entries[i].value, lhs[i]);
    EXPECT_EQ(state.rhs_entries[i].value, rhs[i]);
    EXPECT_EQ(state.lhs_entries[i].rank, lhs_ranks[i]) << i;
    EXPECT_EQ(state.rhs_entries[i].rank, rhs_ranks[i]) << i;
  }
  evo::Correlation_accumulator ranks;
  for (int i = 0; i < 4; ++i) ranks.add(1.0, lhs_ranks[i], rhs_ranks[i]);
  EXPECT_EQ(value, ranks.value(false));
  EXPECT_EQ(evo::rank_correlation_value(state, true), ranks.value(true) + 0.001 * state.values.value(true));
}

TEST(Correlation_metrics, ranking_a_state_with_foreign_keys) {
  // Keys that are not the walk's 0 .. n - 1 (a caller's own state) still come back in key
  // order, ranked.
  evo::Rank_correlation_state state;
  state.lhs_entries = {{3.0, 30, 0}, {1.0, 10, 0}, {2.0, 10, 0}};
  state.rhs_entries = {{0.0, 7, 0}, {5.0, -2, 0}, {4.0, 40, 0}};
  state.weights = {1.0, 1.0, 1.0};
  evo::rank_correlation_value(state, false);
  EXPECT_TRUE(std::is_sorted(state.lhs_entries.begin(), state.lhs_entries.end(), evo::rank_entry_key_less));
  EXPECT_TRUE(std::is_sorted(state.rhs_entries.begin(), state.rhs_entries.end(), evo::rank_entry_key_less));
  EXPECT_EQ(state.lhs_entries[2].rank, 2);
  EXPECT_EQ(state.rhs_entries[0].rank, 2);
}

TEST(Correlation_metrics, the_first_non_finite_side_ends_the_rank_walk) {
  Metric_fixture f({{1, 1}, {2, 2}, {3, -inf}, {4, 4}, {qnan, 5}});
  evo::Rank_correlation_state state;
  evo::equation_error_rank_r_sums(state, f.lhs, f.rhs, f.view(), f.settings);
  EXPECT_TRUE(state.failed);
  // The failing row is recorded; nothing after it.
  EXPECT_EQ(state.lhs_entries.size(), 3u);
  EXPECT_EQ(state.rhs_entries.size(), 3u);
  EXPECT_EQ(state.weights.size(), 3u);
  EXPECT_EQ(f.evaluations(), 5);
  // The family-A walk takes the sides it is given, with the solution's functions.
  evo::Rank_correlation_state swapped;
  evo::solution_error_rank_r_sums(swapped, f.settings.search_relation.args[1], f.settings.search_relation.args[0],
                                  f.solution, f.view(), f.settings);
  ASSERT_EQ(swapped.lhs_entries.size(), 3u);
  EXPECT_EQ(swapped.lhs_entries[2].value, -inf);
  EXPECT_EQ(swapped.rhs_entries[2].value, 3.0);
}

TEST(Correlation_metrics, hybrid_sums_keep_their_own_weights) {
  Metric_fixture f({{1, 2, 2}, {2, 1, 1}, {3, 4, 0}});
  evo::Hybrid_correlation_accumulator acc;
  evo::solution_fitness_hybrid_r_sums(acc, f.solution, f.every_row(), f.view(), f.settings);
  // Stored on the weights scaled by their largest.
  EXPECT_EQ(acc.weight_sum / acc.weights.unit(), 3.0);
  EXPECT_EQ(acc.absolute.weight_sum / acc.absolute.weights.unit(), 3.0);
  EXPECT_EQ(acc.absolute.mean(), 1.0);
  EXPECT_EQ(acc.lhs_mean, 4.0 / 3.0);
  EXPECT_EQ(acc.rhs_mean, 5.0 / 3.0);
}

}  // namespace
