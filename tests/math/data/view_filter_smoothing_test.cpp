// The refresh's expression steps: the row filter and the smoothing of variables.

#include "math/data/spline.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"
#include "view_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace view_filter_smoothing_test {

using namespace plx_test;
using math::Data_set_view;

math::Context context_of(std::vector<std::string> names) {
  math::Context context;
  context.num_inputs = static_cast<std::int32_t>(names.size());
  context.variable_names = std::move(names);
  return context;
}

std::vector<double> stored_rows(const Data_set_view& view) {
  std::vector<double> out;
  for (std::int32_t r : view.rows.at(0)) out.push_back(view.data_set->series[0].x[0][r]);
  return out;
}

TEST(View_filter, keeps_the_rows_where_the_filter_is_above_zero) {
  const math::Data_set ds = data_set({series({}, {{1, 2, 3, NaN}})});
  ASSERT_EQ(ds.x_stats[0].iqm, 1.5);
  const math::Context context = context_of({"x"});
  struct Case {
    const char* text;
    std::vector<std::int32_t> kept;
  };
  const Case cases[] = {
      {"x > 2", {2}},            // no value: the filter cannot keep the row
      {"x < 2", {0}},            // ...whatever it asks, though the iqm 1.5 would pass
      {"x - 2", {2}},            // 0 and negative values remove the row
      {"1", {0, 1, 2, 3}},       // a constant keeps every row, whatever its value
      {"0", {0, 1, 2, 3}},
      {"-1", {0, 1, 2, 3}},
      {"x >", {0, 1, 2, 3}},     // does not parse: a constant NaN
      {"log(x - 3)", {}},        // NaN or -inf at every row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto o = options(1);
    o[0].filter = true;
    o[0].filter_expression = c.text;
    Data_set_view view(ds);
    view.set_variable_options(o, &context, true, true);
    const std::vector<std::vector<std::int32_t>> expected =
        c.kept.empty() ? std::vector<std::vector<std::int32_t>>{} : std::vector<std::vector<std::int32_t>>{c.kept};
    EXPECT_EQ(view.rows, expected);
    EXPECT_EQ(view.weights.size(), expected.size());
  }
}

// A row whose value the filter reads is missing cannot be judged, whatever replaces the value
// later: the filter leaves it out. A missing value the filter does not read keeps no row out.
TEST(View_filter, leaves_out_the_rows_where_a_value_it_reads_is_missing) {
  const math::Data_set ds = data_set({series({}, {{1, 2, NaN, 4}, {1, NaN, 3, 4}})});
  const math::Context context = context_of({"x", "y"});
  for (const std::int32_t method : {-1, 0, 1, 3, 6}) {
    SCOPED_TRACE(method);
    auto o = options(2);
    o[0].filter = true;
    o[0].filter_expression = "x > 0";
    if (method >= 0) {
      o[0].missing = true;
      o[0].missing_method = method;
    }
    Data_set_view view(ds);
    view.set_variable_options(o, &context, true, true);
    EXPECT_EQ(view.rows, (std::vector<std::vector<std::int32_t>>{{0, 1, 3}}));
  }
}

// The rows a missing value leaves out are counted among those the filter keeps: a row the
// filter leaves out anyway is not one the missing values cost.
TEST(View_filter, rows_left_out_for_a_missing_value_are_counted_among_the_rows_it_keeps) {
  const math::Data_set ds = data_set({series({}, {{1, 2, 6, 7, 8}, {NaN, NaN, NaN, 4, 5}})});
  const math::Context context = context_of({"t", "y"});
  auto o = options(2);
  o[1].missing = true;
  o[1].missing_method = 0;  // ignore the entire row
  EXPECT_EQ(math::count_rows_without_values(ds, o, &context), 3);
  o[0].filter = true;
  o[0].filter_expression = "t > 5";
  EXPECT_EQ(math::count_rows_without_values(ds, o, &context), 1);
  o[0].filter_expression = "1";  // keeps every row
  EXPECT_EQ(math::count_rows_without_values(ds, o, &context), 3);
}

TEST(View_filter, is_dropped_unless_kept_and_judges_stored_values_on_every_refresh) {
  // x normalised by 10: the filter still compares the stored values, so a second refresh of the
  // prepared view removes nothing more.
  const math::Data_set ds = data_set({series({}, {{1, 2, 3, 4}, {5, 0, 7, 8}})});
  const math::Context context = context_of({"x", "y"});
  auto o = options(2);
  o[0].normalized = true;
  o[0].normalized_scale_effective = 10.0;
  o[0].filter = true;
  o[0].filter_expression = "x > 2";
  o[1].filter = true;
  o[1].filter_expression = "y";  // 0 at the second row
  Data_set_view view(ds);
  view.set_variable_options(o, &context, true, true);
  EXPECT_EQ(stored_rows(view), (std::vector<double>{3, 4}));
  EXPECT_EQ(read(view, 0, 0, 0), 0.3);
  view.refresh();
  EXPECT_EQ(stored_rows(view), (std::vector<double>{3, 4}));

  Data_set_view unfiltered(ds);
  unfiltered.set_variable_options(o, &context, true, false);
  EXPECT_EQ(unfiltered.rows[0].size(), 4u);

  // Without a context no name is known: the text does not parse and nothing is removed.
  Data_set_view no_context(ds);
  no_context.set_variable_options(o, nullptr, true, true);
  EXPECT_EQ(no_context.rows[0].size(), 4u);
}

// ---- Smoothing

// 60 rows of a noisy curve in two series: the row number (as the settings put it in column 0),
// the value y, a weight w and a second coordinate z.
math::Data_set smoothing_data() {
  std::vector<math::Data_series> list(2);
  for (int r = 0; r < 60; ++r) {
    math::Data_series& s = list[r < 35 ? 0 : 1];
    if (s.x.empty()) s.x.resize(4);
    s.x[0].push_back(r);
    s.x[1].push_back(50.0 + 8.0 * std::sin(0.15 * r) + 1.5 * std::sin(37.0 * r));
    s.x[2].push_back(1.0 + r % 4);
    s.x[3].push_back(0.5 * r + 0.3 * std::cos(11.0 * r));
  }
  return data_set(std::move(list));
}

const math::Context& smoothing_context() {
  static const math::Context context = context_of({"<row>", "y", "w", "z"});
  return context;
}

math::Expression parsed(const std::string& text) {
  return math::Expression::from_string(text, smoothing_context());
}

// The set a view's smoothing of variable v should use, built directly over every row of the
// data set prepared with the same options but no smoothing.
std::shared_ptr<math::Spline_set> direct_set(const math::Data_set& ds, std::vector<evo::Variable_options> o,
                                             std::int32_t v, const math::Expression& weight) {
  const evo::Variable_options smoothed = o[v];
  for (auto& record : o) record.smooth = false;
  Data_set_view all(ds);
  all.set_variable_options(o, &smoothing_context(), true, true);
  math::Op variable(math::op::INPUT_VARIABLE);
  variable.x_index = v;
  return math::make_spline_set(all, parsed(smoothed.smooth_along), math::Expression(variable), weight,
                               smoothing_context(), smoothed.smooth_amount, 3);
}

math::Expression one() {
  math::Op c(math::op::CONSTANT);
  c.real = 1.0;
  return math::Expression(c);
}

double along_value(const Data_set_view& view, std::int32_t k, std::int32_t j, const std::string& along) {
  math::Value_stack<double> stack;
  const math::View_row source{&view, k, &j};
  double a = NaN;
  parsed(along).evaluate_row_double(&view, k, &j, &source, &smoothing_context(), nullptr, stack, &a);
  return a;
}

TEST(View_smoothing, the_view_reads_the_values_of_a_set_fitted_over_the_same_rows) {
  const math::Data_set ds = smoothing_data();
  struct Case {
    const char* name;
    std::string along;
    std::string weight;
    bool normalized;  // y is smoothed in its normalised scale
    bool weighted;
  };
  const Case cases[] = {
      {"along the rows, equal weights", "<row>", "<none>", false, false},
      {"a constant weight is equal weights", "<row>", "3", false, false},
      {"weighted by a column, along another", "z", "w", false, true},
      {"normalised", "<row>", "<none>", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = options(4);
    o[1].smooth = true;
    o[1].smooth_amount = 0.4;
    o[1].smooth_along = c.along;
    o[1].smooth_weight = c.weight;
    o[1].normalized = c.normalized;
    o[1].normalized_offset_effective = 50.0;
    o[1].normalized_scale_effective = 4.0;
    Data_set_view view(ds);
    view.set_variable_options(o, &smoothing_context(), true, true);
    const auto expected = direct_set(ds, o, 1, c.weighted ? parsed("w") : one());
    ASSERT_FALSE(expected->splines.empty());
    for (std::int32_t k = 0; k < 2; ++k) {
      for (std::int32_t j = 0; j < std::int32_t(view.rows[k].size()); ++j) {
        const double y = read(view, k, j, 1);
        ASSERT_EQ(y, expected->value(along_value(view, k, j, c.along))) << k << " " << j;
        if (c.normalized) {
          EXPECT_NEAR(y, 0.0, 3.0);  // not in the stored scale around 50
        }
      }
    }
    // The other variables read as stored.
    EXPECT_EQ(read(view, 1, 0, 3), ds.series[1].x[3][0]);
  }
}

TEST(View_smoothing, a_partial_view_is_smoothed_over_all_rows_that_pass_the_other_steps) {
  math::Data_set ds = smoothing_data();
  ds.series[0].x[1][10] = NaN;
  ds.series[0].x[1][13] = NaN;
  ds.update_stats();
  auto o = options(4);
  o[1].smooth = true;
  o[1].missing = true;
  o[1].missing_method = 0;  // rows 10 and 13 go, from the view and from the fit
  o[3].outliers = true;
  o[3].outliers_factor = 0.8;  // z further than 0.8 iqr from its iqm: the ends of the data go
  o[2].filter = true;
  o[2].filter_expression = "w > 1";  // every fourth row goes

  // A training view of the first 20 rows of each series.
  Data_set_view view(ds);
  view.set_variable_options(o, &smoothing_context(), true, true);
  std::vector<std::vector<std::int32_t>> rows(2);
  std::vector<std::vector<double>> weights(2);
  for (std::int32_t r = 0; r < 20; ++r) {
    rows[0].push_back(r);
    rows[1].push_back(r);
    weights[0].push_back(1.0);
    weights[1].push_back(1.0);
  }
  view.set_rows({0, 1}, rows, weights);

  const auto expected = direct_set(ds, o, 1, one());
  std::size_t shown = 0;
  for (std::int32_t k = 0; k < std::int32_t(view.rows.size()); ++k) {
    for (std::int32_t j = 0; j < std::int32_t(view.rows[k].size()); ++j, ++shown) {
      const std::int32_t r = view.rows[k][j];
      if (view.series[k] == 0) {
        EXPECT_TRUE(r != 10 && r != 13) << r;
      }
      EXPECT_GT(ds.series[view.series[k]].x[2][r], 1.0) << r;
      EXPECT_EQ(read(view, k, j, 1), expected->value(ds.series[view.series[k]].x[0][r]));
    }
  }
  EXPECT_LT(shown, 38u);  // the outliers and the missing rows left
  EXPECT_GT(shown, 10u);
}

TEST(View_smoothing, previous_row_replacements_stay_and_two_variables_smooth_their_own_values) {
  math::Data_set ds = smoothing_data();
  ds.series[1].x[1][3] = NaN;
  ds.update_stats();
  auto o = options(4);
  o[1].smooth = true;
  o[1].smooth_along = "z";  // z is smoothed too, but y is smoothed along z as stored
  o[1].missing = true;
  o[1].missing_method = 6;
  o[3].smooth = true;
  Data_set_view view(ds);
  view.set_variable_options(o, &smoothing_context(), true, true);

  EXPECT_EQ(read(view, 1, 3, 1), ds.series[1].x[1][2]);  // the previous row's value, not smoothed
  const auto y_set = direct_set(ds, o, 1, one());
  const auto z_set = direct_set(ds, o, 3, one());
  EXPECT_EQ(read(view, 1, 4, 1), y_set->value(ds.series[1].x[3][4]));
  EXPECT_EQ(read(view, 0, 9, 3), z_set->value(9.0));
  EXPECT_NE(read(view, 0, 9, 3), ds.series[0].x[3][9]);
}

TEST(View_smoothing, a_coordinate_that_does_not_parse_leaves_every_smoothed_value_nan) {
  const math::Data_set ds = smoothing_data();
  auto o = options(4);
  o[1].smooth = true;
  o[1].smooth_along = "z +";
  Data_set_view view(ds);
  view.set_variable_options(o, &smoothing_context(), true, true);
  ASSERT_EQ(view.rows.size(), 2u);
  for (std::int32_t k = 0; k < 2; ++k) expect_values(read_series(view, k, 1), std::vector<double>(view.rows[k].size(), NaN));
  EXPECT_EQ(read(view, 0, 0, 3), ds.series[0].x[3][0]);
}

}  // namespace view_filter_smoothing_test
