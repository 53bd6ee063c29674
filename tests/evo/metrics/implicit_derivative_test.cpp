#include "evo/metrics/implicit_derivative.hpp"
#include "evo/metrics/metric_catalogue.hpp"
#include "metric_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace plx_test;
using math::Expression;

const double ln5_over_64 = 0.025147467381782817;

// x (variable 0) and y (variable 1) per series, one weight per row or none; the relation
// y = f0(x), so that the families see F = y - f0(x).
class Implicit_fixture {
 public:
  struct Series {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> w;
  };

  evo::Search_settings settings{evo::Desktop_settings()};
  evo::Solution solution;

  explicit Implicit_fixture(const std::vector<Series>& series, const Expression& f0 = line(1)) {
    auto data = std::make_shared<math::Data_set>();
    bool weighted = false;
    for (const Series& s : series) {
      math::Data_series d;
      d.x.resize(2);
      for (const double v : s.x) d.x[0].push_back(v);
      for (const double v : s.y) d.x[1].push_back(v);
      data->series.push_back(std::move(d));
      weighted = weighted || !s.w.empty();
    }
    data->update_stats();
    settings.data_holder = data;
    settings.full_view = math::make_data_set_view(*data);
    settings.full_view->weights.clear();
    settings.full_view->value_mode = math::Data_set_view::raw_mode;
    if (weighted)
      for (const Series& s : series) settings.full_view->weights.push_back(s.w.empty() ? std::vector<double>(s.x.size(), 1.0) : s.w);
    settings.training_view = std::make_shared<math::Data_set_view>(*settings.full_view);
    settings.validation_view = std::make_shared<math::Data_set_view>(*settings.full_view);
    settings.context = context_of({"x", "y"});
    settings.context.num_functions = 1;
    settings.context.function_context.push_back(context_of({"x0"}));
    settings.search_relation = eq(var(1), call(0, {var(0)}));
    solution.equations.push_back(math::Bytecode(f0));
  }

  // 2 x0 + b, in the nested context, and 2 x + b over the data's x.
  static Expression line(double b) { return add(mul(c(2), var(0)), c(b)); }

  math::Data_set_view& view() { return *settings.full_view; }
  std::int64_t evaluations() const { return settings.evaluations.load(); }

  // Family A, B (the given entries), C (y against `rhs`), each with the value-stack count
  // back where it was afterwards.
  double family_a(bool minimise = true) { return counted([&] { return evo::solution_error_implicit(solution, view(), settings, minimise); }); }
  double family_b(const std::vector<evo::Predictor_sample>& entries, bool minimise = true) {
    return counted([&] { return evo::solution_fitness_implicit(solution, entries, view(), settings, minimise); });
  }
  double family_c(const Expression& rhs, bool minimise = true) {
    return counted([&] { return evo::equation_error_implicit(var(1), rhs, view(), settings, minimise); });
  }

 private:
  template <class F>
  double counted(const F& f) {
    const std::uint64_t before = stack_values_counted();
    const double v = f();
    EXPECT_EQ(stack_values_counted(), before);
    return v;
  }
};

// x = 0.25 + i, y = 1.5 + 2 i, i = 0 .. n - 1: y = 2x + 1 exactly, and neither column is made
// of whole numbers, so both look continuous.
Implicit_fixture::Series exact_line(int n = 7, double x0 = 0.25) {
  Implicit_fixture::Series s;
  for (int i = 0; i < n; ++i) {
    s.x.push_back(x0 + i);
    s.y.push_back(2 * (x0 + i) + 1);
  }
  return s;
}

std::vector<evo::Predictor_sample> positions(std::int32_t series, std::int32_t first, std::int32_t last) {
  std::vector<evo::Predictor_sample> entries;
  for (std::int32_t p = first; p <= last; ++p) entries.push_back({series, p});
  return entries;
}

TEST(Implicit_derivative, the_exact_line_in_every_family) {
  const auto line = exact_line();
  for (const double b : {1.0, 3.0}) {
    // F = y - (2x + b): the implied slope is the data's; F is 1 - b on every row.
    const double expected = b == 1.0 ? 0.0 : ln5_over_64;
    for (const bool minimise : {true, false}) {
      Implicit_fixture f({line}, Implicit_fixture::line(b));
      EXPECT_TRUE(f.view().looks_continuous(0));
      EXPECT_TRUE(f.view().looks_continuous(1));
      EXPECT_TRUE(metric_near(f.family_a(minimise), expected)) << b;
      EXPECT_EQ(f.evaluations(), 7 + 2 * 7);
      EXPECT_TRUE(metric_near(f.family_c(Implicit_fixture::line(b), minimise), expected)) << b;
      EXPECT_EQ(f.evaluations(), 2 * (7 + 2 * 7));
      // Positions 0 and 6 are used as 1 and 5; the median walk counts nothing.
      EXPECT_TRUE(metric_near(f.family_b(positions(0, 0, 6), minimise), expected)) << b;
      EXPECT_EQ(f.evaluations(), 2 * (7 + 2 * 7) + 7);
    }
  }
}

TEST(Implicit_derivative, a_wrong_slope_costs_its_difference_in_standard_deviations) {
  // y = 2x (no offset, so that the deviations are exactly in the ratio 2) and F = y - 3x:
  // data slope 2 against the implied 3. In standard deviations both data slopes are 1, so the
  // tie compares a against b: r_ba |F_b / F_a + s_ab| = 2 |-1/3 + 1/2| = 1/3 on every row,
  // plus the penalty of the median of F = -0.25 - i over rows 1 to 5.
  Implicit_fixture::Series s;
  for (int i = 0; i < 7; ++i) {
    s.x.push_back(0.25 + i);
    s.y.push_back(2 * (0.25 + i));
  }
  Implicit_fixture f({s}, mul(c(3), var(0)));
  const double m = -3.25;
  const double expected = 1.0 / 3.0 + std::log(1 + m * m) / 64;
  EXPECT_NEAR(f.family_a(), expected, 1e-12);
  EXPECT_NEAR(f.family_c(mul(c(3), var(0))), expected, 1e-12);
}

TEST(Implicit_derivative, pairs_need_two_continuous_variables_in_f) {
  const auto line = exact_line();
  // one variable only
  Implicit_fixture one({line});
  EXPECT_EQ(one.family_c(c(3)), inf);
  // a variable read only through a history form is not contained
  EXPECT_EQ(one.family_c(var_history(op::DELAYED_VARIABLE, 0, 1)), inf);
  // whole numbers everywhere: x = 0 .. 6 does not look continuous
  Implicit_fixture::Series whole;
  for (int i = 0; i < 7; ++i) {
    whole.x.push_back(i);
    whole.y.push_back(2 * i + 1.5);
  }
  Implicit_fixture integers({whole});
  EXPECT_FALSE(integers.view().looks_continuous(0));
  EXPECT_EQ(integers.family_a(), inf);
  // no inputs: the median walk still counts, no pair is examined
  Implicit_fixture none({line});
  none.settings.context.num_inputs = 0;
  EXPECT_EQ(none.family_a(), inf);
  EXPECT_EQ(none.evaluations(), 7);
}

TEST(Implicit_derivative, rows_need_both_neighbours_and_start_past_the_history_reach) {
  // A second series of two rows adds its counts but no row.
  auto two = exact_line(2, 7.25);
  Implicit_fixture f({exact_line(), two});
  EXPECT_TRUE(metric_near(f.family_a(), 0.0));
  EXPECT_EQ(f.evaluations(), 9 + 2 * 9);

  // A wrong y at row 1 spoils the slopes of rows 1 and 2 only; from the reach 3 on, rows 4
  // and 5 are walked and the line is exact again.
  auto bent = exact_line();
  bent.y[1] += 0.5;
  Implicit_fixture spoiled({bent});
  EXPECT_GT(spoiled.family_a(), 0.0);
  Implicit_fixture late({bent});
  late.settings.context.max_history_offset = 3;
  EXPECT_TRUE(metric_near(late.family_a(), 0.0));
  EXPECT_EQ(late.evaluations(), 4 + 2 * 4);
}

TEST(Implicit_derivative, weights_enter_as_given) {
  auto line = exact_line();
  // A NaN weight makes the only pair NaN, which the minimum ignores.
  line.w = {1, 1, 1, qnan, 1, 1, 1};
  Implicit_fixture nan_weight({line});
  EXPECT_EQ(nan_weight.family_a(), inf);
  // Weight 0 on every walked row: 0 / 0 for the pair.
  line.w = {1, 0, 0, 0, 0, 0, 1};
  Implicit_fixture zero({line});
  EXPECT_EQ(zero.family_a(), inf);
  // A weight of 0 on one row is no used-row test: the other rows still count.
  line.w = {1, 1, 0, 1, 1, 1, 1};
  Implicit_fixture some({line}, Implicit_fixture::line(3));
  EXPECT_TRUE(metric_near(some.family_a(), ln5_over_64));
}

TEST(Implicit_derivative, family_b_moves_entries_to_rows_with_neighbours) {
  auto bent = exact_line();
  bent.y[1] += 0.5;
  Implicit_fixture f({bent, exact_line(2, 7.25)});
  const double first = f.family_b({{0, 1}});
  EXPECT_GT(first, 0.0);
  EXPECT_EQ(f.family_b({{0, 0}}), first);
  EXPECT_EQ(f.family_b({{0, -5}}), inf);  // -4 has no row before it: skipped
  EXPECT_EQ(f.family_b({{0, 6}}), f.family_b({{0, 5}}));
  EXPECT_EQ(f.family_b({{0, 9}}), f.family_b({{0, 5}}));
  EXPECT_NE(f.family_b({{0, 5}}), first);
  const std::int64_t before = f.evaluations();
  // a series of two rows and a series the view does not have: nothing walked, NaN pairs
  EXPECT_EQ(f.family_b({{1, 0}, {1, 1}, {2, 3}}), inf);
  EXPECT_EQ(f.evaluations(), before + 3);
  EXPECT_EQ(f.family_b({}), inf);
  EXPECT_EQ(f.evaluations(), before + 3);
}

TEST(Implicit_derivative, broken_models_are_infinite_never_nan) {
  // A call in a side of family C has no body: NaN values and derivatives.
  Implicit_fixture f({exact_line()});
  EXPECT_EQ(f.family_c(call(0, {var(0)})), inf);

  // x runs through -1, where the factorial's derivative meets the poles of digamma and tgamma.
  Implicit_fixture::Series through_pole;
  for (int i = 0; i < 7; ++i) {
    through_pole.x.push_back(-2.5 + 0.75 * i);
    through_pole.y.push_back(0.3 + 1.1 * i);
  }
  Implicit_fixture pole({through_pole}, unary(op::FACTORIAL, var(0)));
  ASSERT_EQ(pole.settings.full_view->data_set->series[0].x[0][2], -1.0);
  double a = 0.0;
  double c = 0.0;
  EXPECT_NO_THROW(a = pole.family_a());
  EXPECT_NO_THROW(c = pole.family_c(unary(op::FACTORIAL, var(0))));
  EXPECT_FALSE(std::isnan(a));
  EXPECT_FALSE(std::isnan(c));
}

TEST(Implicit_derivative, the_catalogue_reaches_the_members) {
  Implicit_fixture f({exact_line()}, Implicit_fixture::line(3));
  EXPECT_TRUE(metric_near(evo::equation_metric(10, var(1), Implicit_fixture::line(3), f.view(), f.settings, false),
                          ln5_over_64));
  const evo::Fitness_metric_entry* entry = evo::fitness_metric_entry(10);
  EXPECT_TRUE(metric_near(entry->solution_error(f.solution, f.view(), f.settings, true), ln5_over_64));
  EXPECT_TRUE(metric_near(entry->solution_fitness(f.solution, positions(0, 1, 5), f.view(), f.settings, true),
                          ln5_over_64));
}

}  // namespace
