// Variable influence: the partial-dependence computation on small analytic models, the row
// sampling at its 500-row boundaries, the report rows and the cumulative fit.

#include "evo/analysis/influence.hpp"

#include "analysis_support.hpp"
#include "evo/analysis/solution_info.hpp"
#include "evo/metrics/goodness_of_fit.hpp"
#include "utility/log.hpp"
#include "utility/log_config.hpp"
#include "support/log_lines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <sstream>

namespace influence_test {

using namespace plx_test;

const double nan = std::numeric_limits<double>::quiet_NaN();

std::vector<double> ramp(int n, double from = 0.0) {
  std::vector<double> v(static_cast<std::size_t>(n));
  std::iota(v.begin(), v.end(), from);
  return v;
}

evo::Influence_stats influence_of(Analysis_fixture& f, const std::string& model, const math::Expression& input) {
  return evo::compute_influence(parsed(model, f.report->context), input, *f.report->full_view, f.report->context,
                                true);
}

// The report rows of an expression record.
std::vector<evo::Variable_influence> rows_of(Analysis_fixture& f, const std::string& expression) {
  evo::Solution_info info;
  info.create_for_text(f.report, f.results, expression, true);
  return info.variable_influence(*f.report);
}

void expect_same(const evo::Value_summary& a, const evo::Value_summary& b) {
  EXPECT_EQ(a.mean, b.mean);
  EXPECT_EQ(a.min, b.min);
  EXPECT_EQ(a.max, b.max);
  EXPECT_EQ(a.mean_abs_deviation, b.mean_abs_deviation);
  EXPECT_EQ(a.std_dev, b.std_dev);
  EXPECT_EQ(a.distinct_values, b.distinct_values);
  EXPECT_EQ(a.finite_count, b.finite_count);
}

void expect_same(const evo::Influence_stats& a, const evo::Influence_stats& b) {
  expect_same(a.slopes, b.slopes);
  expect_same(a.abs_slopes, b.abs_slopes);
  expect_same(a.negative_slopes, b.negative_slopes);
  expect_same(a.positive_slopes, b.positive_slopes);
  EXPECT_EQ(a.last_slope, b.last_slope);
  EXPECT_EQ(a.input_spread, b.input_spread);
  EXPECT_EQ(a.output_spread, b.output_spread);
  EXPECT_EQ(a.scale, b.scale);
}

// Model values near the largest double, whose total over the sample rows overflows although
// their mean, the partial dependence, does not: the influence is that of the model unscaled.
TEST(Variable_influence, model_values_near_the_largest_double) {
  Analysis_fixture f(ramp(8, 10), ramp(8, 10));
  const evo::Influence_stats plain = influence_of(f, "x", var(1));
  const evo::Influence_stats large = influence_of(f, "1e307*x", var(1));
  ASSERT_GT(plain.slopes.finite_count, 0);
  EXPECT_EQ(large.slopes.finite_count, plain.slopes.finite_count);
  EXPECT_NEAR(large.slopes.mean, plain.slopes.mean, 1e-12 * std::fabs(plain.slopes.mean));
  EXPECT_NEAR(large.abs_slopes.mean, plain.abs_slopes.mean, 1e-12 * std::fabs(plain.abs_slopes.mean));
}

TEST(Variable_influence, a_parabola_over_three_rows) {
  Analysis_fixture f({-1, 0, 1}, {1, 0, 1});
  const evo::Influence_stats r = influence_of(f, "x*x", var(1));
  EXPECT_EQ(r.input_spread, 2.0);
  EXPECT_EQ(r.output_spread, 1.0);
  EXPECT_EQ(r.scale, 2.0);
  EXPECT_EQ(r.slopes.finite_count, 2);
  EXPECT_EQ(r.slopes.mean, 0.0);
  EXPECT_EQ(r.abs_slopes.mean, 2.0);
  EXPECT_EQ(r.last_slope, 2.0);

  const std::vector<evo::Variable_influence> rows = rows_of(f, "x*x");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].variable, 1);
  EXPECT_EQ(rows[0].influence, 2.0);
  EXPECT_EQ(rows[0].fraction_positive, 0.5);
  EXPECT_EQ(rows[0].fraction_negative, 0.5);
  EXPECT_EQ(rows[0].magnitude_positive, 2.0);
  EXPECT_EQ(rows[0].magnitude_negative, 2.0);
  EXPECT_EQ(rows[0].inverse_scale, 0.5);
  EXPECT_EQ(rows[0].variable_sd, f.data->column_stats(1).sd);
}

TEST(Variable_influence, linear_models_and_flat_inputs) {
  const struct {
    const char* what;
    std::vector<double> x;
    const char* model;
    double influence, fraction_positive, magnitude_positive, fraction_negative, magnitude_negative, inverse_scale;
  } cases[] = {
      {"rising line", {1, 2, 3, 4, 5, 6}, "3*x + 1", 1, 1, 1, 0, 0, 3},
      {"falling line", {4, 1, 3, 2, 6, 5}, "-2*x", 1, 0, 0, 1, 1, 2},
      {"a line on repeated inputs", {1, 1, 2, 2, 5, 5}, "0.5*x", 1, 1, 1, 0, 0, 0.5},
      // One sample point: no slope, the fresh record.
      {"one value", {5, 5, 5, 5}, "3*x + 1", 0, 0, 0, 0, 0, 1},
      {"no value", {nan, nan, nan}, "3*x + 1", 0, 0, 0, 0, 0, 1},
      // Only zero slopes: they lower both magnitudes and count for neither fraction.
      {"a model flat in x", {1, 2, 3}, "abs(x) - abs(x)", 0, 0, 0, 0, 0, 0.5},
  };
  for (const auto& k : cases) {
    Analysis_fixture f(k.x, std::vector<double>(k.x.size(), 1.0));
    const std::vector<evo::Variable_influence> rows = rows_of(f, k.model);
    ASSERT_EQ(rows.size(), 1u) << k.what;
    EXPECT_NEAR(rows[0].influence, k.influence, 1e-12) << k.what;
    EXPECT_EQ(rows[0].fraction_positive, k.fraction_positive) << k.what;
    EXPECT_NEAR(rows[0].magnitude_positive, k.magnitude_positive, 1e-12) << k.what;
    EXPECT_EQ(rows[0].fraction_negative, k.fraction_negative) << k.what;
    EXPECT_NEAR(rows[0].magnitude_negative, k.magnitude_negative, 1e-12) << k.what;
    EXPECT_NEAR(rows[0].inverse_scale, k.inverse_scale, 1e-12) << k.what;
  }
}

TEST(Variable_influence, the_input_seen_through_negation_and_history) {
  Analysis_fixture f({1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1});
  const evo::Influence_stats plain = influence_of(f, "3*x + 1", var(1));
  // Raising -x lowers the model.
  const evo::Influence_stats negated = influence_of(f, "3*x + 1", neg(var(1)));
  EXPECT_NEAR(negated.slopes.mean, -plain.slopes.mean, 1e-12);
  EXPECT_EQ(negated.negative_slopes.finite_count, 5);
  EXPECT_EQ(negated.positive_slopes.finite_count, 0);
  EXPECT_NEAR(negated.abs_slopes.mean, 1.0, 1e-12);
  // Delays around the input are looked through to the variable.
  expect_same(influence_of(f, "3*x + 1", history(math::op::DELAY, var(1), 1)), plain);
  expect_same(influence_of(f, "3*x + 1", var_history(math::op::DELAYED_VARIABLE, 1, 2)), plain);
}

TEST(Variable_influence, sample_points_in_single_precision_and_by_rank) {
  {
    // 1 + 1e-12 is 1 in single precision; 1e39 is beyond its range but counts in the spread.
    Analysis_fixture f({1, 1 + 1e-12, 2, 1e39}, {0, 0, 0, 0});
    const evo::Influence_stats r = influence_of(f, "3*x", var(1));
    EXPECT_EQ(r.slopes.finite_count, 1);
    EXPECT_GT(r.input_spread, 1e38);
  }
  {
    // 1000 distinct values: 500 points by rank, the smallest and the largest among them, so
    // 499 slopes of the line.
    const std::vector<double> x = ramp(1000);
    Analysis_fixture f(x, std::vector<double>(x.size(), 0.0));
    const evo::Influence_stats r = influence_of(f, "3*x", var(1));
    EXPECT_EQ(r.slopes.finite_count, 499);
    EXPECT_NEAR(r.last_slope, 3 * r.scale, 1e-9);
  }
}

// One series per entry, each with its positions 0 .. n-1 usable.
void set_rows(evo::Influence_context& ctx, const std::vector<int>& series_rows) {
  ctx.num_series = static_cast<std::int64_t>(series_rows.size());
  for (const int n : series_rows) {
    std::vector<int> rows(static_cast<std::size_t>(n));
    std::iota(rows.begin(), rows.end(), 0);
    ctx.num_usable_rows += n;
    ctx.row_lists.push_back(std::move(rows));
  }
}

std::size_t total(const std::vector<std::vector<int>>& lists) {
  std::size_t n = 0;
  for (const auto& l : lists) n += l.size();
  return n;
}

TEST(Select_sample_rows, at_the_500_row_boundary) {
  // At most 500 usable rows: all of them, whatever their values.
  evo::Influence_context five_hundred;
  set_rows(five_hundred, {300, 200});
  std::vector<double> values(500, nan);
  EXPECT_EQ(evo::select_sample_rows(five_hundred, values), five_hundred.row_lists);

  // 501 finite values: 500 picks of different rows, in ascending order of value per list.
  evo::Influence_context more;
  set_rows(more, {300, 201});
  values = ramp(501);
  std::reverse(values.begin(), values.begin() + 300);
  const std::vector<std::vector<int>> picked = evo::select_sample_rows(more, values);
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(total(picked), 500u);
  std::set<std::pair<int, int>> distinct;
  for (std::size_t s = 0; s < picked.size(); ++s)
    for (const int row : picked[s]) distinct.insert({static_cast<int>(s), row});
  EXPECT_EQ(distinct.size(), 500u);
  // Series 0 holds its values in reverse: ascending value is descending row.
  EXPECT_TRUE(std::is_sorted(picked[0].rbegin(), picked[0].rend()));
  EXPECT_TRUE(std::is_sorted(picked[1].begin(), picked[1].end()));
  EXPECT_EQ(picked[0].front(), 299);  // the smallest value
  EXPECT_EQ(picked[1].back(), 200);   // the largest

  // No finite value: one empty list per series; one finite value: that row 500 times.
  values.assign(501, nan);
  EXPECT_EQ(evo::select_sample_rows(more, values), (std::vector<std::vector<int>>{{}, {}}));
  values[310] = 4.0;
  EXPECT_EQ(evo::select_sample_rows(more, values), (std::vector<std::vector<int>>{{}, std::vector<int>(500, 10)}));
}

TEST(Select_sample_rows, ties_are_shuffled_the_same_way_every_time) {
  evo::Influence_context ctx;
  set_rows(ctx, {1000});
  const std::vector<double> values(1000, 2.5);
  const std::vector<std::vector<int>> first = evo::select_sample_rows(ctx, values);
  EXPECT_EQ(evo::select_sample_rows(ctx, values), first);
  ASSERT_EQ(first[0].size(), 500u);
  EXPECT_EQ(std::set<int>(first[0].begin(), first[0].end()).size(), 500u);
  // Not the picks of an unshuffled run.
  std::vector<int> in_order;
  for (int k = 0; k < 500; ++k) in_order.push_back(k * 999 / 499);
  EXPECT_NE(first[0], in_order);
}

TEST(Variable_influence, many_rows_and_a_model_without_values) {
  {
    // 600 rows, the model NaN at every row: nothing is sampled, every partial dependence is 0.
    const std::vector<double> x = ramp(600);
    Analysis_fixture f(x, std::vector<double>(x.size(), 0.0));
    const evo::Influence_stats r = influence_of(f, "log(-1 - x*x)", var(1));
    EXPECT_EQ(r.abs_slopes.mean, 0.0);
    EXPECT_EQ(r.positive_slopes.finite_count, 0);
    EXPECT_EQ(r.negative_slopes.finite_count, 0);
  }
  {
    // 501 rows of a line: 500 of them sampled; the figures repeat exactly.
    const std::vector<double> x = ramp(501);
    Analysis_fixture f(x, std::vector<double>(x.size(), 0.0));
    const evo::Influence_stats r = influence_of(f, "2*x + 1", var(1));
    EXPECT_NEAR(r.abs_slopes.mean, 1.0, 1e-12);
    expect_same(influence_of(f, "2*x + 1", var(1)), r);
  }
}

TEST(Variable_influence, the_usable_rows_start_after_the_history_offset) {
  Analysis_fixture f({100, 1, 2, 3}, {0, 0, 0, 0});
  f.report->context.max_history_offset = 1;
  // Without the first row, x runs 1 to 3 and the line's spreads are 2 and 6.
  const evo::Influence_stats r = influence_of(f, "3*x", var(1));
  EXPECT_EQ(r.input_spread, 2.0);
  EXPECT_EQ(r.output_spread, 6.0);
}

TEST(Variable_influence, report_rows_by_descending_influence) {
  Analysis_fixture f({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, "y = f(x, z)", {"x", "y", "z"}, "", {3, 1, 4, 1, 5, 9});
  const std::vector<evo::Variable_influence> rows = rows_of(f, "x + 10*z");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_GE(std::fabs(rows[0].influence), std::fabs(rows[1].influence));
  EXPECT_EQ(rows[0].variable, 3);
  EXPECT_EQ(rows[1].variable, 1);
  // A model that reads no input has no rows; an empty record neither.
  EXPECT_TRUE(rows_of(f, "3").empty());
  evo::Solution_info empty;
  EXPECT_TRUE(empty.variable_influence(*f.report).empty());
  // A display equation that is no equation.
  evo::Solution_info info;
  info.create_for_text(f.report, f.results, "x", true);
  info.display_equation = std::make_shared<math::Expression>(add(var(1), var(3)));
  EXPECT_EQ(failure_of([&] { info.variable_influence(*f.report); }),
            "Internal error computing solution info. Expression isn't an equals");
  EXPECT_EQ(failure_of([&] { info.cumulative_fit(*f.report, rows); }),
            "Internal error computing solution info. Expression isn't an equals");
}

TEST(Variable_influence, each_row_is_logged_with_the_name_as_an_argument) {
  hv::dlog_stop();
  {
    hv::dlog_scope scope("[]");
    const auto lines = plx_test::capture_log(hv::log_component::EVO, hv::log_level::DEBUG);

    Analysis_fixture f({-1, 0, 1}, {1, 0, 1});
    evo::Solution_info info;
    info.create_for_text(f.report, f.results, "x*x", true);
    f.report->context.variable_names[1] = "x%s%n";
    info.variable_influence(*f.report);
    EXPECT_NE(lines->out.str().find(" Influence of variable  1 x%s%n               : influence=2.0000, "
                                    "fraction(+)=0.5000, magnitude(+)=2.0000, fraction(-)=0.5000, "
                                    "magnitude(-)=2.0000"),
              std::string::npos)
        << lines->out.str();
  }
  hv::dlog_stop();
}

TEST(Cumulative_fit, percentages_never_fall_and_start_at_zero_or_more) {
  EXPECT_EQ(evo::cumulative_percentages({0.5, 0.4, 0.9}), (std::vector<double>{50, 50, 90}));
  EXPECT_EQ(evo::cumulative_percentages({-0.2}), (std::vector<double>{0}));
  EXPECT_EQ(evo::cumulative_percentages({-0.2, 0.25, 0.1}), (std::vector<double>{0, 25, 25}));
  // A NaN R squared neither lowers the curve nor shows as a value.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(evo::cumulative_percentages({0.5, nan, 0.25, 0.75}), (std::vector<double>{50, 50, 50, 75}));
  EXPECT_EQ(evo::cumulative_percentages({nan, 0.25}), (std::vector<double>{0, 25}));
}

TEST(Cumulative_fit, later_variables_held_at_their_means) {
  const std::vector<double> x = {1, 2, 3, 4, 5, 6};
  const std::vector<double> z = {3, 1, 4, 1, 5, 9};
  std::vector<double> y;
  for (std::size_t i = 0; i < x.size(); ++i) y.push_back(x[i] + 0.5 * z[i] + (i % 2 == 0 ? 0.25 : -0.25));
  Analysis_fixture f(x, y, "y = f(x, z)", {"x", "y", "z"}, "", z);
  evo::Solution_info info;
  info.create_for_text(f.report, f.results, "x + 0.5*z", true);
  std::vector<evo::Variable_influence> rows(2);
  rows[0].variable = 1;
  rows[1].variable = 3;
  const std::vector<std::pair<std::int32_t, double>> fit = info.cumulative_fit(*f.report, rows);
  ASSERT_EQ(fit.size(), 2u);
  const math::Context& ctx = f.report->context;
  const double mean_z = f.data->column_stats(3).mean;
  const double first = evo::equation_error_r2(var(2), add(var(1), mul(c(0.5), c(mean_z))), *f.report->validation_view,
                                              *f.report, false);
  const double all = evo::equation_error_r2(var(2), parsed("x + 0.5*z", ctx), *f.report->validation_view, *f.report,
                                            false);
  EXPECT_EQ(fit[0].first, 1);
  EXPECT_DOUBLE_EQ(fit[0].second, 100 * std::max(0.0, first));
  EXPECT_EQ(fit[1].first, 3);
  EXPECT_DOUBLE_EQ(fit[1].second, 100 * std::max(first, all));
  EXPECT_GT(fit[1].second, fit[0].second);

  // Nothing without a solution or when the validation view maps no variable.
  evo::Solution_info empty;
  EXPECT_TRUE(empty.cumulative_fit(*f.report, rows).empty());
  f.report->validation_view->variables.clear();
  EXPECT_TRUE(info.cumulative_fit(*f.report, rows).empty());
}

}  // namespace influence_test
