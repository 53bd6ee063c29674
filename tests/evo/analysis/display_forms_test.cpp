// The display forms of a solution-info record: texts, sides, nested-function texts, the
// display equation in another context, the searched terms and the term table.

#include "evo/analysis/solution_info.hpp"

#include "analysis_support.hpp"
#include "evo/analysis/strip_target_context.hpp"
#include "evo/metrics/correlation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

using namespace plx_test;

// The tests below share these six rows. The values of y stay close to 1.5 + 2*x (3.5, 5.5, 7.5,
// 9.5, 11.5, 13.5), so a model with a slope near 2 fits well and a steep falling one fits worse
// than the mean. Both lists need one length, since the fixture indexes y by the positions of x.
const std::vector<double> xs = {1, 2, 3, 4, 5, 6};
const std::vector<double> ys = {3.5, 4.5, 7.25, 9, 11.5, 12.5};

// Equation i is parsed in nested context i of the search, so the list may not hold more equations
// than the relation has functions.
evo::Solution_info record_of(Analysis_fixture& f, const std::vector<std::string>& equations) {
  evo::Solution_info info;
  info.create_for_solution(f.report, f.results, f.solution(equations));
  return info;
}

TEST(Display_forms, texts_of_one_and_of_two_functions) {
  Analysis_fixture one(xs, ys);
  const evo::Solution_info a = record_of(one, {"x + x + 1.5"});
  // Simplifying merges x + x into 2*x and puts the constant first; the unsimplified text keeps the
  // order as written.
  EXPECT_EQ(a.display_text("%.15g"), "y = 1.5 + 2*x");
  EXPECT_EQ(a.unsimplified_display_text("%.15g"), "y = x + x + 1.5");
  EXPECT_EQ(a.right_side_text("%.15g"), " 1.5 + 2*x");
  EXPECT_EQ(a.equation_texts("%.15g"), "f = 1.5 + 2*x");
  EXPECT_EQ(a.largest_delay(), 0);

  Analysis_fixture two(xs, ys, "y = f0(x) + f1(x)");
  const evo::Solution_info b = record_of(two, {"3*x", "0.5"});
  EXPECT_EQ(b.equation_texts("%.15g"), "f0 = 3*x, f1 = 0.5");
  // Two functions: the whole text.
  EXPECT_EQ(b.right_side_text("%.15g"), b.display_text("%.15g"));

  // No equations, no texts.
  evo::Solution_info expression;
  // A record made from a text has a display equation but no solution equations to list.
  expression.create_for_text(one.report, one.results, "2*x", true);
  EXPECT_EQ(expression.equation_texts("%.15g"), "");
}

TEST(Display_forms, a_text_the_record_context_cannot_read) {
  Analysis_fixture f(xs, ys);
  // The search printed its nested function's input as q, a name the report settings lack; the
  // display equation (with x put in) still reads there.
  const evo::Solution s = f.solution({"2*x"});
  // The rename has to come after the solution is built, because building it parses "2*x" in this
  // same context, where x must still be a known name.
  f.results.search_context.function_context[0].variable_names[0] = "q";
  evo::Solution_info info;
  info.create_for_solution(f.report, f.results, s);
  EXPECT_EQ(info.display_text("%.15g"), "y = 2*x");
  EXPECT_EQ(info.equation_texts("%.15g"), "f = 2*q");

  // A context without x: the NaN constant, nothing raised.
  const math::Context other = search_context({"<row>", "z", "y"}, 1);
  math::Expression e;
  EXPECT_NO_THROW(e = info.display_equation_in(other));
  EXPECT_EQ(e.op.id, math::op::CONSTANT);
  EXPECT_TRUE(std::isnan(e.op.real));
  EXPECT_TRUE(e.args.empty());
  EXPECT_EQ(info.display_equation_in(f.report->context), *info.display_equation);
}

TEST(Display_forms, report_settings_that_cannot_read_the_display_text) {
  Analysis_fixture f(xs, ys);
  Analysis_fixture other(xs, ys, "y = f(x)", {"z", "y"}, "y = f(z)");
  evo::Solution_info info = record_of(f, {"2*x"});
  // Swapping the settings under a finished record leaves its equation in x while the report knows
  // only z and y.
  info.settings = other.report;
  EXPECT_EQ(failure_of([&] { info.display_text("%.15g"); }), "unable to parse expression into Report_settings context.");
  EXPECT_EQ(failure_of([&] { info.unsimplified_display_text("%.4g"); }),
            "unable to parse expression into Report_settings context.");
  EXPECT_EQ(failure_of([&] { info.largest_delay(); }),
            "Internal error: unable to create display expression when calculating largest delay in solution.");
  math::Expression out;
  // The same failure comes back as a return value here, where the text methods throw.
  EXPECT_FALSE(info.display_expression(out, false));
}

TEST(Display_forms, split_sides_simplified_only_under_the_display_switch) {
  Analysis_fixture f(xs, ys);
  evo::Solution_info info;
  info.create_for_text(f.report, f.results, "x + x", true);
  const math::Context& ctx = f.report->context;
  math::Expression left, right;
  info.split_display_expression(left, right);
  EXPECT_EQ(left, parsed("y", ctx));
  EXPECT_EQ(right.print_plain(ctx, "%.15g"), "2*x");
  // The switch is changed on the shared report settings after the record was made, and the next
  // split must already follow it.
  f.report->set_display_simplifications(false);
  info.split_display_expression(left, right);
  EXPECT_EQ(left, parsed("y", ctx));
  EXPECT_EQ(right.print_plain(ctx, "%.15g"), "x + x");
}

TEST(Display_forms, the_searched_part_inside_the_target) {
  {
    Analysis_fixture f(xs, ys);
    const evo::Solution_info info = record_of(f, {"1.5 + 2*x"});
    // Nothing surrounds the call in y = f(x), so the searched part is the whole right side,
    // args[1] of the equals node.
    EXPECT_EQ(evo::strip_target_context(*info.display_equation, *f.report), info.display_equation->args[1]);
  }
  {
    Analysis_fixture f(xs, ys, "y = exp(f(x))");
    const evo::Solution_info info = record_of(f, {"x*x + 2*x"});
    EXPECT_EQ(info.display_text("%.15g"), "y = exp(2*x + x^2)");
    // With exp taken off, the sum inside splits into its terms; otherwise exp(...) would count as
    // a single term.
    const std::vector<math::Expression> terms = info.searched_terms(*f.report);
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[0].print_plain(f.report->context, "%.15g"), "2*x");
    EXPECT_EQ(terms[1].print_plain(f.report->context, "%.15g"), "x^2");
  }
  {
    // The descent stops at the addition around the call.
    Analysis_fixture f(xs, ys, "y = exp(f(x)) + 1");
    const evo::Solution_info info = record_of(f, {"1.5 + 2*x"});
    // Makes sure simplification left the addition outermost, as the next check depends on that
    // shape.
    ASSERT_EQ(info.display_equation->args[1].op.id, math::op::ADD);
    EXPECT_EQ(evo::strip_target_context(*info.display_equation, *f.report), info.display_equation->args[1]);
  }
}

// Population standard deviation of `v`.
double spread_of(const std::vector<double>& v) {
  double mean = 0;
  for (double x : v) mean += x / static_cast<double>(v.size());
  // Divides by n, so {2, 4, 6, 8} with mean 5 gives (9 + 1 + 1 + 9) / 4 = 5 and a spread of about
  // 2.236.
  double var = 0;
  for (double x : v) var += (x - mean) * (x - mean) / static_cast<double>(v.size());
  return std::sqrt(var);
}

TEST(Display_forms, term_shares_follow_the_spreads_on_the_validation_view) {
  Analysis_fixture f(xs, ys);
  // Spreads on the first four rows; R squared and the correlations on all six.
  f.report->validation_view->rows[0] = {0, 1, 2, 3};
  const evo::Solution_info info = record_of(f, {"0.5 + 0.05*x*x + 2*x"});
  const std::vector<evo::Term_row> rows = info.term_table(*f.report, true);
  ASSERT_EQ(rows.size(), 3u);
  // The terms' values at x = 1 to 4. The spreads are about 2.236 and 0.284, so the linear term
  // takes about 88.7 % of R squared and the square 11.3 %; the shares add up to 100 * r2, not to
  // 100.
  const double s_linear = spread_of({2, 4, 6, 8});
  const double s_square = spread_of({0.05, 0.2, 0.45, 0.8});
  // Passes the same flag as the term_table call, so that both refer to the same R squared.
  const double r2 = info.metric_value(2, true);
  const math::Context& ctx = f.report->context;
  ASSERT_GT(r2, 0.9);
  EXPECT_EQ(rows[0].term.print_plain(ctx, "%.15g"), "2*x");
  EXPECT_NEAR(rows[0].share_percent, 100 * r2 * s_linear / (s_linear + s_square), 1e-9);
  EXPECT_EQ(rows[1].term.print_plain(ctx, "%.15g"), "0.05*x^2");
  EXPECT_NEAR(rows[1].share_percent, 100 * r2 * s_square / (s_linear + s_square), 1e-9);
  EXPECT_EQ(rows[2].term, parsed("0.5", ctx));
  EXPECT_EQ(rows[2].share_percent, 0.0);
  for (const evo::Term_row& row : rows) {
    EXPECT_EQ(row.max_delay, 0);
    // The constant term has no spread, so its correlation may be NaN, which never compares equal
    // even to itself.
    EXPECT_TRUE(row.correlation == evo::equation_error_r(parsed("y", ctx), row.term, *f.report->full_view,
                                                         *f.report, false) ||
                std::isnan(row.correlation));
  }
  // NaN would fail this comparison, so the linear term must have a real correlation.
  EXPECT_GT(rows[0].correlation, 0.9);
}

TEST(Display_forms, term_table_without_validation_rows) {
  // Covers both ways to have no rows: no list for any series, where rows[0] does not exist, and
  // one list that is empty. The terms are still listed, but their shares are unknown, hence NaN
  // and not 0.
  for (const bool no_lists : {false, true}) {
    Analysis_fixture f(xs, ys);
    const evo::Solution_info info = record_of(f, {"0.5 + 2*x"});
    if (no_lists) f.report->validation_view->rows.clear();
    else f.report->validation_view->rows[0].clear();
    std::vector<evo::Term_row> rows;
    ASSERT_NO_THROW(rows = info.term_table(*f.report, true));
    ASSERT_EQ(rows.size(), 2u);
    for (const evo::Term_row& row : rows) EXPECT_TRUE(std::isnan(row.share_percent));
  }
}

TEST(Display_forms, constant_terms_share_nothing_and_a_negative_fit_sorts_the_smallest_spread_first) {
  {
    Analysis_fixture f(xs, ys);
    evo::Solution_info info;
    // The only term is constant, so the spreads total 0 and a plain division would be 0/0; the
    // share must still be 0.
    info.create_for_text(f.report, f.results, "3", true);
    const std::vector<evo::Term_row> rows = info.term_table(*f.report, true);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].share_percent, 0.0);
  }
  {
    // A poor model: R squared below 0 makes every share negative.
    Analysis_fixture f(xs, ys);
    // At x = 1 this gives -21 and at x = 6 it gives -156, far from y between 3.5 and 12.5.
    const evo::Solution_info info = record_of(f, {"-20*x - x*x"});
    ASSERT_LT(info.metric_value(2, false), 0.0);
    const std::vector<evo::Term_row> rows = info.term_table(*f.report, false);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_LT(rows[0].share_percent, 0.0);
    // Rows go by descending share. With negative shares the one nearest 0 leads: x^2 has a spread
    // of about 12.2 against 34.2 for 20*x, so the square comes first.
    EXPECT_GE(rows[0].share_percent, rows[1].share_percent);
    EXPECT_EQ(rows[0].term.print_plain(f.report->context, "%.15g"), "-(x^2)");
  }
}

}  // namespace
