// Terms of rounding left out of a model: what a formula carried between units keeps of its
// cancelled scales and offsets goes, a term that is small only in its coefficient stays, and the
// values of what is left are the formula's.

#include "evo/analysis/roundoff_terms.hpp"

#include "analysis_support.hpp"
#include "evo/analysis/solution_info.hpp"
#include "math/kernels/vec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace plx_test;

// x from 290 to 310 (a temperature), y from 1 to 10 (a pressure), z of the order of 1e12.
Analysis_fixture five_rows() {
  return Analysis_fixture({290, 295, 300, 305, 310}, {1, 2.5, 4, 7, 10}, "y = f(x, z)", {"x", "y", "z"}, "",
                          {1e12, 2e12, 3e12, 4e12, 5e12});
}

std::vector<double> values_of(const math::Expression& e, const math::Data_set_view& view, const math::Context& c) {
  std::vector<double> values;
  e.evaluate_all_double(view, c, [&](int, math::Vec<double>& v) {
    for (std::size_t r = 0; r < v.row_count(); ++r) values.push_back(v.count != 0 ? v.value : v.data[r]);
  });
  return values;
}

TEST(Roundoff_terms, leave_out_what_vanishes_beside_its_neighbours_and_keep_the_values) {
  Analysis_fixture f = five_rows();
  const math::Context& c = f.report->context;
  struct Case {
    const char* formula;
    const char* shown;  // the same formula when nothing is left out
  } cases[] = {
      // What the formulas carried: a coefficient left of a cancelled offset, an offset
      // inside a call, a lone constant, each beside terms 1e14 times larger.
      {"0.02*x*y + 4.55e-15*y - 0.3*y^2", "0.02*x*y - 0.3*y^2"},
      {"1.5*log(y - 3.55e-15) + 0.02*x", "1.5*log(y) + 0.02*x"},
      {"0.02*x*y - 9.48e-16", "0.02*x*y"},
      {"-9.48e-16 + 0.02*x", "0.02*x"},
      {"2.2e-16*y/x + x", "x"},
      // Small in the coefficient, not in the values: 1e-12*z is of the order of 1 to 5.
      {"x + 1e-12*z", "x + 1e-12*z"},
      // Small beside nothing: a constant that is the whole model, or a product with no sum.
      {"1e-16", "1e-16"},
      {"1e-16*x*y", "1e-16*x*y"},
      // A coefficient far below 1 in a sum with nothing larger than itself.
      {"1e-16*x + 1e-16*y", "1e-16*x + 1e-16*y"},
      // A scale met by its inverse leaves a factor of one to rounding, inside a call or not.
      {"1.5*log(0.999999999999999*y) + 0.02*x", "1.5*log(y) + 0.02*x"},
      {"1.0000000000000002*x*y", "x*y"},
      {"0.999999999999999*y", "y"},
      // A factor near 1 that is a real factor stays.
      {"sqrt(0.999572233487386*x)", "sqrt(0.999572233487386*x)"},
      {"0.9999999*y", "0.9999999*y"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.formula);
    math::Expression e = math::Expression::from_string(k.formula, c);
    const math::Expression before = e;
    const math::Expression expected = math::Expression::from_string(k.shown, c);
    const bool left_out = evo::leave_out_roundoff_terms(e, *f.report->full_view, c);
    EXPECT_EQ(left_out, std::string(k.formula) != k.shown);
    EXPECT_EQ(e.print_plain(c, "%.15g"), expected.print_plain(c, "%.15g"));
    const std::vector<double> was = values_of(before, *f.report->full_view, c);
    const std::vector<double> is = values_of(e, *f.report->full_view, c);
    ASSERT_EQ(was.size(), 5u);
    ASSERT_EQ(is.size(), was.size());
    for (std::size_t r = 0; r < was.size(); ++r) EXPECT_NEAR(is[r], was[r], 1e-12 * std::fabs(was[r])) << r;
  }
}

Analysis_fixture kepler() {
  return Analysis_fixture(kepler_axis, kepler_period, "y = f(x)", {"axis", "period"}, "period = f(axis)");
}

// A residue is judged against the largest size its neighbours take on the data, not their size
// on each row: what cancelled to leave it was of the size of the values (an offset is one of
// them). A constant above a few units in the last place of that size is the model's own.
TEST(Roundoff_terms, judge_a_residue_by_its_neighbours_size_on_the_data) {
  Analysis_fixture f = kepler();
  const math::Context& c = f.report->context;
  struct Case {
    const char* formula;
    const char* shown;
  } cases[] = {
      // The reported rows, after axis was normalised and the search resumed: 4.09e-14 is about
      // 100 units in the last place of Mercury's axis, 5 of Neptune's.
      {"axis - 4.09e-14", "axis"},
      {"-4.09e-14 + axis", "axis"},
      {"axis*sqrt(axis - 4.09e-14) - 0.0213*axis", "axis*sqrt(axis) - 0.0213*axis"},
      {"1.00000001*axis^1.5 + 2.3e-14*axis", "1.00000001*axis^1.5"},
      // Constants the data tell from rounding stay, however small beside the values.
      {"axis - 1e-10", "axis - 1e-10"},
      {"axis + 1e-12", "axis + 1e-12"},
      {"axis*sqrt(axis) - 3e-12", "axis*sqrt(axis) - 3e-12"},
      // A small coefficient of the variable is of the size of the variable's values.
      {"axis + 1e-14*axis", "axis + 1e-14*axis"},
      // Alone, a small constant is the model.
      {"4.09e-14", "4.09e-14"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.formula);
    math::Expression e = math::Expression::from_string(k.formula, c);
    const math::Expression expected = math::Expression::from_string(k.shown, c);
    EXPECT_EQ(evo::leave_out_roundoff_terms(e, *f.report->full_view, c), std::string(k.formula) != k.shown);
    EXPECT_EQ(e.print_plain(c, "%.15g"), expected.print_plain(c, "%.15g"));
  }
}

TEST(Roundoff_terms, judge_only_on_rows_that_give_numbers) {
  Analysis_fixture f = five_rows();
  const math::Context& c = f.report->context;
  // No rows: nothing to judge by, nothing left out.
  math::Data_set_view empty = *f.report->full_view;
  for (auto& rows : empty.rows) rows.clear();
  math::Expression e = math::Expression::from_string("0.02*x*y + 4.55e-15*y", c);
  EXPECT_FALSE(evo::leave_out_roundoff_terms(e, empty, c));
  // A neighbour that is no number on a row (log of a negative value) leaves the term's size there
  // unknown.
  e = math::Expression::from_string("log(y - 4) + 1e-16*x", c);
  EXPECT_FALSE(evo::leave_out_roundoff_terms(e, *f.report->full_view, c));
}

// The record the results tab, Copy and the reports read a model through shows it without them.
TEST(Roundoff_terms, the_display_text_leaves_them_out) {
  Analysis_fixture f = five_rows();
  evo::Solution_info info;
  info.create_for_solution(f.report, f.results, f.solution({"0.02*x*z - 9.48e-16"}));
  EXPECT_EQ(info.display_text("%.15g"), "y = 0.02*x*z");
  EXPECT_EQ(info.display_equation->print_plain(info.context(), "%.15g"), "y = 0.02*x*z");
}

}  // namespace
