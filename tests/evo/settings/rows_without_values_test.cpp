// The rows where a part of the relation that the data alone give has no value: one rule finds
// them for the search, which leaves them out of its data, for the report, which leaves them out
// of its views, and for the start's warning, which names them by the user's row numbers.

#include "evo/settings/final_settings.hpp"

#include "evo/metrics/mean_errors.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace rows_without_values_test {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// "<row>" numbered from 1, x = r + 1 and y = 2 x + 1 over 20 rows, then the case's edits.
std::shared_ptr<evo::Desktop_settings> settings_for(const char* relation,
                                                    const std::function<void(math::Data_series&)>& edit) {
  auto s = std::make_shared<evo::Desktop_settings>();
  s->set_variables({"x", "y"});
  math::Data_series series(20, 3);
  for (int r = 0; r < 20; ++r) {
    series.x[0][r] = r + 1;
    series.x[1][r] = r + 1;
    series.x[2][r] = 2.0 * (r + 1) + 1;
  }
  if (edit) edit(series);
  s->data_original->series.assign(1, std::move(series));
  s->data_original->update_stats();
  s->set_search_relation(math::Expression::from_string(relation, s->context), true);
  return s;
}

std::int64_t rows_of(const math::Data_set_view& view) {
  std::int64_t n = 0;
  for (const auto& rows : view.rows) n += static_cast<std::int64_t>(rows.size());
  return n;
}

TEST(Rows_without_values, every_part_of_either_side_is_judged_as_the_search_reads_it) {
  struct Case {
    const char* relation;
    std::function<void(math::Data_series&)> edit;
    std::vector<std::string> texts;    // the parts without a value, in the relation's order
    std::vector<std::int64_t> numbers;  // the user's row numbers of the first part
    std::int64_t left_out;
  };
  const auto y_at = [](int r, double v) { return [r, v](math::Data_series& s) { s.x[2][r] = v; }; };
  const auto x_at = [](int r, double v) { return [r, v](math::Data_series& s) { s.x[1][r] = v; }; };
  const Case cases[] = {
      // The reported target: one y below 0, at the user's row 17.
      {"log(y) = f(x)", y_at(16, -2.47), {"log(y)"}, {17}, 1},
      {"sqrt(y) = f(x)", y_at(3, -1), {"sqrt(y)"}, {4}, 1},
      {"y = f(1/x)", x_at(4, 0), {"1/x"}, {5}, 1},
      {"y = f(log(x))", x_at(2, -1), {"log(x)"}, {3}, 1},
      // Both sides, two rows, one of them counted once.
      {"log(y) = f(1/x)", [](math::Data_series& s) { s.x[2][5] = -1; s.x[1][5] = 0; s.x[1][9] = 0; },
       {"log(y)", "1/x"}, {6}, 2},
      // The first rows a lag needs are no rows without a value: the search starts after them.
      {"y - delay(y, 1) = f(x)", nullptr, {}, {}, 0},
      {"y = f(delay(x, 2))", nullptr, {}, {}, 0},
      // A lagged value past them that has none is: y below 0 at row 10 leaves the logarithm
      // of its lag without a value at row 11 (and at row 1, which has no lag and is no such
      // row), and y itself is not read.
      {"log(delay(y, 1)) = f(x)", y_at(9, -1), {"log(delay(y, 1))"}, {11}, 1},
      // Named as typed, a part inside a part and grouping parentheses too.
      {"(log(sqrt(y)) + 1)*2 = f(x)", y_at(0, -4), {"(log(sqrt(y)) + 1)*2"}, {1}, 1},
      // A column's own missing value is the missing-value step's, counted as such.
      {"y = f(x)", y_at(7, nan), {}, {}, 0},
      {"log(y) = f(x)", nullptr, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relation);
    const auto s = settings_for(c.relation, c.edit);
    const evo::Rows_without_values found = evo::rows_without_values(*s, s->data_original);
    ASSERT_EQ(found.terms.size(), c.texts.size());
    for (std::size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(found.terms[i].text, c.texts[i]);
    if (!c.numbers.empty()) {
      EXPECT_EQ(found.terms[0].row_numbers, c.numbers);
    }
    EXPECT_EQ(found.count, c.left_out);

    // The search leaves out those rows and no others, and reads a value on every row it fits.
    const auto search = evo::make_search_settings(*s, s->data_original, true);
    EXPECT_EQ(search->rows_without_values.count, c.left_out);
    const auto report = evo::make_report_settings(*s, s->data_original);
    EXPECT_EQ(report->rows_without_values.count, c.left_out);
    // The rows the missing-value step leaves out go from both as well.
    const std::int64_t missing = std::isnan(s->data_original->series[0].x[2][7]) ? 1 : 0;
    EXPECT_EQ(rows_of(*search->full_view), 20 - c.left_out - missing);
    EXPECT_EQ(rows_of(*report->full_view), rows_of(*search->full_view));
    EXPECT_EQ(rows_of(*report->training_view), rows_of(*search->training_view));
    EXPECT_EQ(rows_of(*report->validation_view), rows_of(*search->validation_view));
    // The figures on the report's rows: the target side is a number on each. (A lag the report
    // evaluates itself reads the row before in its view, which a row left out changes; the
    // search's lags were computed before.)
    if (s->search_relation.uses_history()) continue;
    const math::Expression& relation = report->search_relation;
    ASSERT_EQ(relation.args.size(), 2u);
    const math::Expression lhs = relation.args[0];
    const math::Expression rhs = math::Expression::from_string("0", report->context);
    EXPECT_TRUE(std::isfinite(evo::equation_error_mse(lhs, rhs, *report->validation_view, *report, false)))
        << "the target side has a value on every row the figures rest on";
  }
}

// A report built from the search's own record leaves out the same rows as one that finds them.
TEST(Rows_without_values, a_report_given_the_search_record_leaves_out_the_same_rows) {
  const auto s = settings_for("log(y) = f(x)", [](math::Data_series& d) { d.x[2][16] = -2.47; });
  const auto search = evo::make_search_settings(*s, s->data_original, true);
  const auto given = evo::make_report_settings(*s, s->data_original, search->rows_without_values);
  const auto found = evo::make_report_settings(*s, s->data_original);
  EXPECT_EQ(given->full_view->rows, found->full_view->rows);
  EXPECT_EQ(given->validation_view->rows, found->validation_view->rows);
  ASSERT_EQ(given->validation_view->rows.size(), 1u);
  for (const std::int32_t r : given->validation_view->rows[0]) EXPECT_NE(r, 16);
  // Views updated again for a report keep leaving the row out.
  given->update_data_views_for_report(given->search_relation);
  for (const std::int32_t r : given->training_view->rows[0]) EXPECT_NE(r, 16);
}

}  // namespace rows_without_values_test
