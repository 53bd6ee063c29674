// The weighted figures over the whole range of doubles: weights near the largest double or
// subnormal, differences whose squares or sums leave the range although the mean does not,
// and differences so small that 1 + d^2 rounds to 1.

#include "evo/metrics/metric_catalogue.hpp"

#include "metric_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace plx_test;

constexpr std::int32_t mae = 0;
constexpr std::int32_t mse = 1;
constexpr std::int32_t mlse = 5;
constexpr std::int32_t signed_difference = 8;

struct Range_case {
  const char* name;
  std::vector<Metric_row> rows;
  std::int32_t metric;
  double expected;
  // Family B evaluates the sides in single precision: only where they are floats exactly.
  bool float_exact;
};

TEST(Weighted_range, figures_that_are_numbers_stay_numbers) {
  const double big = 1e308;
  const double largest_weight = 1.797e308;
  // Just above the square root of the largest double: its square overflows.
  const double wide = 1.3408e154;
  const double least = std::numeric_limits<double>::denorm_min();
  const Range_case cases[] = {
      // Two rows of weight 1e308: the weight sum overflows.
      {"two_huge_weights_mae", {{1, 0, big}, {3, 0, big}}, mae, 2.0, true},
      {"two_huge_weights_mse", {{1, 0, big}, {3, 0, big}}, mse, 5.0, true},
      {"two_huge_weights_mlse", {{1, 0, big}, {3, 0, big}}, mlse, (std::log(2.0) + std::log(10.0)) / 2, true},
      {"two_huge_weights_signed", {{1, 0, big}, {3, 0, big}}, signed_difference, 2.0, true},
      // One row whose weighted term overflows.
      {"largest_weight_mae", {{3, 0, largest_weight}}, mae, 3.0, true},
      {"largest_weight_mse", {{3, 0, largest_weight}}, mse, 9.0, true},
      {"largest_weight_signed", {{0, 3, largest_weight}}, signed_difference, -3.0, true},
      // A square beyond the largest double, whose mean over three rows is not.
      {"wide_difference_mse", {{wide, 0}, {0, 0}, {0, 0}}, mse,
       static_cast<double>(static_cast<long double>(wide) * wide / 3), false},
      // The least subnormal weight: its term rounded to the weight itself.
      {"least_weight_mlse", {{1, 0, least}}, mlse, std::log(2.0), true},
      // 1 + d^2 rounds to 1.
      {"tiny_differences_mlse", {{1e-9, 0}, {2e-9, 0}}, mlse, 2.5e-18, false},
  };
  for (const Range_case& k : cases) {
    SCOPED_TRACE(k.name);
    for (bool minimise : {false, true}) {
      Metric_fixture f(k.rows);
      const evo::Fitness_metric_entry* entry = evo::fitness_metric_entry(k.metric);
      EXPECT_TRUE(metric_near(entry->solution_error(f.solution, f.view(), f.settings, minimise), k.expected)) << "A";
      EXPECT_TRUE(metric_near(entry->equation_error(f.lhs, f.rhs, f.view(), f.settings, minimise), k.expected))
          << "C";
      if (k.float_exact) {
        EXPECT_TRUE(metric_near(
            entry->solution_fitness(f.solution, f.every_row(), *f.settings.training_view, f.settings, minimise),
            k.expected))
            << "B";
      }
    }
  }
}

// The information criteria scale the error by the target column's standard deviation: a
// target near both ends of the range has a finite one (1e308 here), which the error is then
// measured on, rather than an overflowed one that hid every error.
TEST(Weighted_range, information_criteria_on_a_target_near_the_largest_double) {
  const double big = 1e308;
  const double shrink = 1.0 - std::ldexp(1.0, -20);
  Metric_fixture f({{big, big * shrink}, {-big, -big * shrink}});
  EXPECT_EQ(f.settings.data_holder->column_stats(0).sd, big);
  const long double d = static_cast<long double>(big) - static_cast<long double>(big * shrink);
  const long double log_error = std::log(1e-10L + d * d / big);
  const long double k = 2;  // 1 + the size of either side
  const double expected = static_cast<double>(2 * log_error + 2 * k + 2 * k * (k + 1) / 1);
  const evo::Fitness_metric_entry* entry = evo::fitness_metric_entry(14);
  EXPECT_TRUE(metric_near(entry->equation_error(f.lhs, f.rhs, f.view(), f.settings, true), expected));
}

}  // namespace
