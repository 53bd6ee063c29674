// The solution-info record: construction from the front, a solution and text, the suggested
// and best-criterion records, the metric dispatch and the failure messages.

#include "evo/analysis/solution_info.hpp"

#include "analysis_support.hpp"
#include "evo/analysis/strip_target_context.hpp"
#include "evo/metrics/classification.hpp"
#include "evo/metrics/correlation.hpp"
#include "evo/metrics/goodness_of_fit.hpp"
#include "evo/metrics/implicit_derivative.hpp"
#include "evo/metrics/mean_errors.hpp"
#include "evo/metrics/pointwise_errors.hpp"
#include "evo/metrics/quantile_errors.hpp"
#include "evo/metrics/slope_error.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace solution_info_test {

using namespace plx_test;

constexpr double inf = std::numeric_limits<double>::infinity();

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// x and y with y close to 2x + 1 and a classification-friendly spread.
Analysis_fixture line_fixture() { return Analysis_fixture({1, 2, 3, 4, 5, 6}, {3.5, 4.5, 7.25, 9, 11.5, 12.5}); }

TEST(Solution_info, an_empty_front_gives_the_empty_record) {
  Analysis_fixture f = line_fixture();
  f.add_item("2*x + 1", 0.5, 3);
  evo::Solution_info info;
  info.create(f.report, f.results, 0);
  ASSERT_TRUE(info.solution);
  f.results.solutions.front.clear();
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) info.create_suggested(f.report, f.results);
    else info.create_best_aicc(f.report, f.results);
    EXPECT_FALSE(info.solution);
    EXPECT_FALSE(info.display_equation);
    EXPECT_FALSE(info.settings);
    EXPECT_EQ(info.get_complexity(), 0.0);
    EXPECT_EQ(info.get_error(), inf);
    EXPECT_EQ(info.num_constants(), 0.0);
    EXPECT_EQ(info.metric_value(0, true), inf);
    EXPECT_EQ(info.metric_value(2, false), 0.0);
    EXPECT_EQ(info.metric_value(22, true), 0.0);
    EXPECT_EQ(info.metric_value(40, true), 0.0);
  }
}

TEST(Solution_info, a_front_item_keeps_its_stored_objectives) {
  Analysis_fixture f = line_fixture();
  f.add_item("x", 2.0, 1);
  f.add_item("2.5*x + 1.5", 0.25, 7.9);
  evo::Solution_info info;
  info.create(f.report, f.results, 1);
  EXPECT_EQ(info.index, 1);
  EXPECT_EQ(info.get_error(), 0.25);
  EXPECT_EQ(info.get_complexity(), 7.0);
  EXPECT_EQ(info.num_constants(), 2.0);
  EXPECT_FALSE(info.in_settings_context);
  EXPECT_FALSE(info.is_expression);
  EXPECT_EQ(info.results, &f.results);
  EXPECT_EQ(info.display_equation->print_plain(info.context(), "%.15g"), "y = 1.5 + 2.5*x");
  // Sizes that have no whole number or lie beyond the 32-bit range.
  f.add_item("2*x", 1.0, std::nan(""));
  f.add_item("3*x", 1.0, 1e300);
  f.add_item("4*x", 1.0, -7.9);
  info.create(f.report, f.results, 2);
  EXPECT_TRUE(std::isnan(info.get_complexity()));
  info.create(f.report, f.results, 3);
  EXPECT_EQ(info.get_complexity(), 2147483647.0);
  info.create(f.report, f.results, 4);
  EXPECT_EQ(info.get_complexity(), -7.0);
  info.create(f.report, f.results, 1);
  // The record holds a copy: the front may change afterwards.
  f.results.solutions.front.clear();
  EXPECT_EQ(info.display_text("%.15g"), "y = 1.5 + 2.5*x");
}

TEST(Solution_info, a_solution_or_its_text_gets_error_and_complexity_computed) {
  Analysis_fixture f = line_fixture();
  f.report->fitness_metric = 1;
  const evo::Solution s = f.solution({"2*x + 1"});
  evo::Solution_info from_solution;
  from_solution.create_for_solution(f.report, f.results, s);
  evo::Solution_info from_text;
  from_text.create_for_text(f.report, f.results, "f = 2*x + 1", false);
  // Squared errors 0.25, 0.25, 0.0625, 0, 0.25, 0.25 on the validation view.
  for (const evo::Solution_info* info : {&from_solution, &from_text}) {
    EXPECT_DOUBLE_EQ(info->get_error(), 1.0625 / 6);
    EXPECT_EQ(info->get_complexity(), s.complexity(*f.report));
    EXPECT_EQ(info->index, 0);
    EXPECT_EQ(info->display_text("%.15g"), "y = 1 + 2*x");
  }
  // The minimise form: a model without a value anywhere has error +inf.
  evo::Solution_info nan_model;
  nan_model.create_for_text(f.report, f.results, "f = log(-1 - x*x)", false);
  EXPECT_EQ(nan_model.get_error(), inf);
}

TEST(Solution_info, metric_dispatch_follows_the_metric_table) {
  Analysis_fixture f = line_fixture();
  // The validation view holds the first four rows only, so the view flag shows.
  f.report->validation_view->rows[0] = {0, 1, 2, 3};
  evo::Solution_info info;
  f.add_item("2*x + 1", 0.5, 3);
  info.create(f.report, f.results, 0);
  const math::Expression& lhs = info.display_equation->args[0];
  const math::Expression& rhs = info.display_equation->args[1];
  using Member = double (*)(const math::Expression&, const math::Expression&, const math::Data_set_view&,
                            evo::Engine_settings&, bool);
  const struct {
    std::int32_t id;
    Member member;  // null: the value is NaN
    bool criterion;  // the minimise form whatever is asked
  } table[] = {
      {0, evo::equation_error_mae, false},          {1, evo::equation_error_mse, false},
      {2, evo::equation_error_r2, false},           {3, evo::equation_error_r, false},
      {4, evo::equation_error_max_error, false},    {5, evo::equation_error_mlse, false},
      {6, evo::equation_error_median_error, false}, {7, evo::equation_error_iqme, false},
      {8, evo::equation_error_signed_difference, false}, {9, evo::equation_error_hybrid_r, false},
      {10, evo::equation_error_implicit, false},    {11, nullptr, false},
      {12, nullptr, false},                         {13, nullptr, false},
      {14, evo::equation_error_aic_mse, true},      {15, evo::equation_error_aic_mae, true},
      {16, evo::equation_error_auc, false},         {17, evo::equation_error_log_loss, false},
      {18, evo::equation_error_hinge_loss, false},  {19, evo::equation_error_rank_r, false},
      {20, evo::equation_error_slope, false},       {21, evo::equation_error_mse, false},
      {22, evo::equation_error_max_accuracy, false}, {23, nullptr, false},
      {-1, nullptr, false},
  };
  for (const auto& row : table) {
    for (const bool full : {true, false}) {
      const double value = info.metric_value(row.id, full);
      if (row.member == nullptr) {
        EXPECT_TRUE(std::isnan(value)) << row.id;
        continue;
      }
      const math::Data_set_view& view = full ? *f.report->full_view : *f.report->validation_view;
      EXPECT_TRUE(same(value, row.member(lhs, rhs, view, *f.report, false))) << row.id << " " << full;
      if (row.criterion) {
        EXPECT_TRUE(same(value, row.member(lhs, rhs, view, *f.report, true))) << row.id;
      }
    }
  }
  EXPECT_EQ(info.metric_value(21, true), info.metric_value(1, true));
  // Display form: R squared itself, not its minimised complement.
  EXPECT_GT(info.metric_value(2, true), 0.95);
  EXPECT_NE(info.metric_value(0, true), info.metric_value(0, false));
}

TEST(Solution_info, the_suggested_and_the_best_criterion_items) {
  Analysis_fixture f = line_fixture();
  // 2*x has the lowest criterion (one constant against two) and is the smaller one.
  f.add_item("2*x + 1", 0.1, 5);
  f.add_item("2*x", 0.102, 3);
  f.add_item("x + 1", 1, 2);
  f.add_item("x", 3, 1);
  evo::Solution_info info;
  info.create_suggested(f.report, f.results);
  EXPECT_EQ(info.index, f.results.suggested_solution_index(*f.report));
  EXPECT_EQ(info.index, 1);
  // Metrics 14 and 15 store the criterion as the error: equal smallest criteria pick the first.
  f.report->fitness_metric = 14;
  f.results.solutions.front.clear();
  f.add_item("x", 7, 1);
  f.add_item("2*x", 2, 3);
  f.add_item("2*x + 1", 2, 5);
  info.create_best_aicc(f.report, f.results);
  EXPECT_EQ(info.index, 1);
  EXPECT_EQ(info.get_error(), 2.0);
  // A criterion that is NaN is never the best.
  f.results.solutions.front.clear();
  f.add_item("x", std::nan(""), 1);
  f.add_item("2*x", 4, 3);
  info.create_best_aicc(f.report, f.results);
  EXPECT_EQ(info.index, 1);
}

TEST(Solution_info, an_expression_text_gets_the_report_target_as_left_side) {
  Analysis_fixture f = line_fixture();
  evo::Solution_info info;
  info.create_for_text(f.report, f.results, "2*x", true);
  EXPECT_TRUE(info.is_expression);
  EXPECT_FALSE(info.in_settings_context);
  ASSERT_TRUE(info.solution);
  EXPECT_TRUE(info.solution->equations.empty());
  EXPECT_EQ(*info.display_equation, parsed("y=2*x", f.report->context));
  EXPECT_EQ(info.display_equation_in(math::Context()), *info.display_equation);
  const std::vector<math::Expression> terms = info.searched_terms(*f.report);
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0], parsed("2*x", f.report->context));
  // A text that reads only in part is not taken for its beginning.
  EXPECT_EQ(failure_of([&] { info.create_for_text(f.report, f.results, "2*x + (", true); }),
            "Internal error computing solution info. Expression isn't an equals");
  EXPECT_FALSE(info.solution);
}

TEST(Solution_info, failure_messages) {
  {
    // The report settings do not know x: the display text does not read there.
    Analysis_fixture f({1, 2, 3}, {2, 4, 6}, "y = f(x)", {"z", "y"}, "y = f(z)");
    f.add_item("2*x", 0, 3);
    evo::Solution_info info;
    EXPECT_EQ(failure_of([&] { info.create(f.report, f.results, 0); }),
              "unable to parse expression into Report_settings context: \"y = 2*x\"");
    EXPECT_FALSE(info.solution);
    EXPECT_FALSE(info.settings);
  }
  {
    // The search relation is no equation: its display text is a sum.
    Analysis_fixture f({1, 2, 3}, {2, 4, 6});
    f.results.search_relation = parsed("y + f(x)", f.results.search_context);
    f.add_item("2*x", 0, 3);
    evo::Solution_info info;
    EXPECT_EQ(failure_of([&] { info.create(f.report, f.results, 0); }),
              "expected expression op to be EQUAL but instead was \"Addition\"");
  }
  {
    Analysis_fixture f({1, 2, 3}, {2, 4, 6});
    evo::Solution_info info;
    EXPECT_EQ(failure_of([&] { info.create_for_text(f.report, f.results, "f = ((", false); }),
              "unable to parse expression into Report_settings context: \"f = ((\"");
    EXPECT_EQ(failure_of([&] { evo::check_equation(parsed("1 + x", f.report->context)); }),
              "Internal error computing solution info. Expression isn't an equals");
  }
}

TEST(Solution_info, the_context_the_solution_is_read_in) {
  // The nested context of the report settings names its input otherwise, so the solution's
  // text does not read there: no normalised variable, so the record keeps the search's terms,
  // and its complexity under the report settings is unknown.
  Analysis_fixture f({1, 2, 3}, {2, 4, 6});
  f.report->context.function_context[0].variable_names[0] = "u";
  f.add_item("2.5*x + 1", 0, 3);
  evo::Solution_info info;
  info.create_for_solution(f.report, f.results, f.results.solutions.front[0].object.encoding);
  EXPECT_FALSE(info.in_settings_context);
  EXPECT_EQ(info.display_text("%.15g"), "y = 1 + 2.5*x");
  EXPECT_TRUE(std::isnan(info.get_complexity()));
  // Constants are counted with the results' relation.
  EXPECT_EQ(info.num_constants(), 1.0);
  f.report->search_relation = parsed("y = 0*f(x)", f.report->context);
  EXPECT_EQ(info.num_constants(), 1.0);
}

TEST(Solution_info, a_normalised_variable_moves_the_solution_into_the_report_settings) {
  Analysis_fixture f({1, 2, 3}, {2, 4, 6});
  f.report->variable_options[1].normalized = true;
  f.report->variable_options[1].normalized_offset_effective = 1;
  f.report->variable_options[1].normalized_scale_effective = 2;
  f.add_item("2*x", 0, 3);
  evo::Solution_info info;
  info.create(f.report, f.results, 0);
  EXPECT_TRUE(info.in_settings_context);
  EXPECT_EQ(info.display_text("%.15g"), "y = 2*x");
  // Only the nested functions' texts are turned back into the data's units.
  EXPECT_EQ(info.equation_texts("%.15g"), "f = x - 1");
}

// Coefficients are the fitted constants of the formula as it is shown: one folded into a whole
// number is still one, a whole number of the form (x*x shown x^2, x + x shown 2*x, an integer
// the search drew) none, and a residue of rounding left out of the shown formula is not counted.
TEST(Solution_info, coefficients_are_the_fitted_constants_of_the_shown_formula) {
  struct Case {
    const char* found;
    const char* shown;
    double coefficients;
  } cases[] = {
      {"2.5*x + 3.5*x", "y = 6*x", 1},
      {"2.5*x + 1.5", "y = 1.5 + 2.5*x", 2},
      {"x*x", "y = x^2", 0},
      {"2*x", "y = 2*x", 0},
      {"x + x", "y = 2*x", 0},
      {"x*x*x + x*x*x", "y = 2*x^3", 0},
      {"2.5*x*x + 3.5*x*x", "y = 6*x^2", 1},
      // A fitted factor of 1 that the shown formula has none of.
      {"1.0*x", "y = x", 0},
      {"x/2.5 + 0.25", "y = 0.25 + 0.4*x", 2},
      {"x^2.0", "y = x^2", 1},
      {"4.5*x - 2.5*x + 0.5", "y = 0.5 + 2*x", 2},
      {"x - 4.09e-14", "y = x", 0},
      {"x*sqrt(x - 4.09e-14) + 2.5", "y = 2.5 + x*sqrt(x)", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.found);
    Analysis_fixture f = line_fixture();
    f.add_item(k.found, 0.5, 3);
    evo::Solution_info info;
    info.create(f.report, f.results, 0);
    EXPECT_EQ(info.display_text("%.15g"), k.shown);
    EXPECT_EQ(info.num_constants(), k.coefficients);
  }
}

// The reported rows: kepler.csv's axis normalised (offset its mean, scale its deviation) after a
// search, and the resumed search finding period = axis in those units. Carried back into the
// data's units the offset cancels but for rounding, which the shown formula leaves out.
TEST(Solution_info, a_normalised_axis_carried_back_leaves_no_residue) {
  const std::vector<double>& axis = kepler_axis;
  // x the axis, y the period.
  Analysis_fixture f(axis, kepler_period);
  double mean = 0;
  for (const double a : axis) mean += a / static_cast<double>(axis.size());
  double variance = 0;
  for (const double a : axis) variance += (a - mean) * (a - mean) / static_cast<double>(axis.size() - 1);
  const double deviation = std::sqrt(variance);
  evo::Variable_options& options = f.report->variable_options[1];
  options.normalized = true;
  options.normalized_offset_effective = mean;
  options.normalized_scale_effective = deviation;
  f.report->denormalize_search_relation();
  char found[256];
  std::snprintf(found, sizeof found, "%.17g*x + %.17g", deviation, mean);
  char rooted[512];
  std::snprintf(rooted, sizeof rooted, "(%.17g*x + %.17g)*sqrt(%.17g*x + %.17g) - 0.0213*(%.17g*x + %.17g)",
                deviation, mean, deviation, mean, deviation, mean);
  struct Case {
    const char* found;
    const char* shown;
    double coefficients;
  } cases[] = {{found, "y = x", 0}, {rooted, "y = x*sqrt(x) - 0.0213*x", 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.found);
    f.results.solutions.front.clear();
    f.add_item(k.found, 0.5, 3);
    evo::Solution_info info;
    info.create(f.report, f.results, 0);
    EXPECT_TRUE(info.in_settings_context);
    EXPECT_EQ(info.display_text("%.15g"), k.shown);
    // The function's own text in the data's units, as the details report explodes it.
    EXPECT_EQ("f = " + info.display_text("%.15g").substr(4), info.equation_texts("%.15g"));
    EXPECT_EQ(info.num_constants(), k.coefficients);
  }
}

}  // namespace solution_info_test
