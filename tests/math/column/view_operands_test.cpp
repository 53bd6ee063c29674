#include "column_test_support.hpp"
#include "math/column/view_operands.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace view_operands_test {

using namespace plx_test;
using math::Data_set_view;
using math::Vec;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// V: one variable stored as [14, NaN, 3, -3, 0, +inf], mean 6, median 5, iqm 7, viewed whole.
struct Value_fixture {
  math::Data_set data;
  Data_set_view view;

  explicit Value_fixture(std::vector<std::vector<double>> columns = {{14, nan, 3, -3, 0, inf}}) {
    data.series.push_back(series_of(columns));
    for (std::size_t i = 0; i < columns.size(); ++i) {
      math::Data_stats stats;
      stats.mean = 6;
      stats.median = 5;
      stats.iqm = 7;
      data.x_stats.push_back(stats);
    }
    view.data_set = &data;
    view.series = {0};
    view.rows.emplace_back(columns[0].size());
    std::iota(view.rows[0].begin(), view.rows[0].end(), 0);
    view.variables.resize(columns.size());
    std::iota(view.variables.begin(), view.variables.end(), 0);
    view.value_mode = Data_set_view::raw_mode;
  }
  Value_fixture(const Value_fixture&) = delete;

  void options(bool missing, std::int32_t method, bool normalized, double offset = 10, double scale = 2) {
    view.variable_options.assign(data.x_stats.size(), evo::Variable_options{});
    for (evo::Variable_options& o : view.variable_options) {
      o.missing = missing;
      o.missing_method = method;
      o.normalized = normalized;
      o.normalized_offset_effective = offset;
      o.normalized_scale_effective = scale;
    }
  }

  // The variable column of v over every row of the series.
  Vec<double> column(std::int32_t v = 0) const {
    const std::vector<std::int32_t>& rows = view.rows[0];
    const math::View_rows source{&view, 0, &rows};
    Vec<double> out;
    math::kernel_variable_double_set(rows, source, v, out);
    return out;
  }
};

struct Rule_case {
  const char* what;
  std::int32_t mode;
  bool prepared;
  bool with_options;
  bool missing;
  std::int32_t method;
  bool normalized;
  double offset;
  double scale;
  bool cache_row1;  // the cache holds -3 for row 1
  std::int32_t row;
  double expected;
};

TEST(View_value_rule, OneTableOverModesMethodsAndNormalisation) {
  const std::int32_t raw = Data_set_view::raw_mode, plain = Data_set_view::plain_mode,
                     prepared = Data_set_view::prepared_mode;
  const Rule_case cases[] = {
      // The prepared data set hands out stored values, whatever the view says.
      {"prepared: NaN stays", prepared, true, true, true, 3, true, 10, 2, false, 1, nan},
      {"prepared: 14 stays", prepared, true, true, true, 3, true, 10, 2, false, 0, 14},
      {"prepared: the cache is not read", prepared, true, true, true, 6, false, 0, 1, true, 1, nan},
      // Raw mode: nothing repaired or normalised, but the cache answers.
      {"raw: NaN stays", raw, false, true, true, 3, true, 10, 2, false, 1, nan},
      {"raw: +inf stays", raw, false, true, true, 3, true, 10, 2, false, 5, inf},
      {"raw: no normalisation", raw, false, true, true, 3, true, 10, 2, false, 0, 14},
      {"raw: the cache answers", raw, false, false, false, 0, false, 0, 1, true, 1, -3},
      // Plain mode: the iqm for every missing value, whatever the method.
      {"plain: NaN gets the iqm", plain, false, true, true, 3, true, 10, 2, false, 1, 7},
      {"plain: +inf gets the iqm", plain, false, true, true, 5, false, 0, 1, false, 5, 7},
      {"plain: no options", plain, false, false, false, 0, false, 0, 1, false, 1, 7},
      {"plain: 14 stays", plain, false, true, true, 3, true, 10, 2, false, 0, 14},
      // Prepared mode: repair by method, then normalise.
      {"method 3", prepared, false, true, true, 3, false, 0, 1, false, 1, 6},
      {"method 4", prepared, false, true, true, 4, false, 0, 1, false, 1, 5},
      {"method 5", prepared, false, true, true, 5, false, 0, 1, false, 1, 0},
      {"method 3 normalised", prepared, false, true, true, 3, true, 10, 2, false, 1, -2},
      {"method 4 normalised", prepared, false, true, true, 4, true, 10, 2, false, 1, -2.5},
      {"method 5 normalised: NaN", prepared, false, true, true, 5, true, 10, 2, false, 1, -5},
      {"method 5 normalised: 14", prepared, false, true, true, 5, true, 10, 2, false, 0, 2},
      {"missing off: the iqm", prepared, false, true, false, 3, false, 0, 1, false, 1, 7},
      {"no options: the iqm", prepared, false, false, false, 0, false, 0, 1, false, 1, 7},
      {"unknown method keeps NaN", prepared, false, true, true, 2, false, 0, 1, false, 1, nan},
      {"offset inf, scale NaN", prepared, false, true, true, 5, true, inf, nan, false, 0, 14},
      {"scale 0: 3", prepared, false, true, true, 5, true, 0, 0, false, 2, inf},
      {"scale 0: -3", prepared, false, true, true, 5, true, 0, 0, false, 3, -inf},
      {"scale 0: 0", prepared, false, true, true, 5, true, 0, 0, false, 4, nan},
      {"method 6, empty cache", prepared, false, true, true, 6, true, 10, 2, false, 1, nan},
      // A cached value is final: it is not normalised again.
      {"method 6, cached -3", prepared, false, true, true, 6, true, 10, 2, true, 1, -3},
      {"cached, other method", prepared, false, true, true, 3, true, 10, 2, true, 1, -3},
      {"cached, other rows normalised", prepared, false, true, true, 6, true, 10, 2, true, 0, 2},
      // Any other mode repairs by method and does not normalise.
      {"mode 3: method 3", 3, false, true, true, 3, true, 10, 2, false, 1, 6},
      {"mode 3: no normalisation", 3, false, true, true, 3, true, 10, 2, false, 0, 14},
  };
  for (const Rule_case& c : cases) {
    Value_fixture f;
    f.view.value_mode = c.mode;
    f.data.prepared = c.prepared;
    if (c.with_options) f.options(c.missing, c.method, c.normalized, c.offset, c.scale);
    if (c.cache_row1) f.view.cached_values[Data_set_view::Value_key{0, 1, 0}] = -3;
    const Vec<double> column = f.column();
    ASSERT_EQ(column.count, 0) << c.what;
    ASSERT_EQ(column.data.size(), 6u) << c.what;
    expect_value(c.expected, column.data[c.row], c.what);
    // The column hands out exactly the view's lookup, and the search's fetch agrees with both.
    Vec<double> fetched;
    Data_set_view::get_column_double(f.view, 0, f.view.rows[0], 0, &fetched);
    for (std::int32_t r = 0; r < 6; ++r) {
      double looked_up = 0;
      f.view.get_value(0, r, 0, &looked_up);
      EXPECT_EQ(bits(column.data[r]), bits(looked_up)) << c.what << ", row " << r;
      EXPECT_EQ(bits(fetched.data[r]), bits(looked_up)) << c.what << ", fetched row " << r;
    }
  }
}

TEST(View_value_rule, VariableWithoutStatisticsIsRepairedToZero) {
  Value_fixture f;
  f.data.x_stats.clear();
  f.view.value_mode = Data_set_view::plain_mode;
  EXPECT_EQ(f.column().data[1], 0.0);
  f.view.value_mode = Data_set_view::prepared_mode;
  f.options(true, 3, false);
  EXPECT_EQ(f.column().data[1], 0.0);
  f.options(true, 4, false);
  EXPECT_EQ(f.column().data[5], 0.0);
}

TEST(View_value_rule, InterpolationBetweenTheNearestFiniteRows) {
  Value_fixture f({{0, 1, 2, nan, nan, nan, 6}});
  f.view.value_mode = Data_set_view::prepared_mode;
  f.options(true, 1, false);
  // 2 + (6 - 2) * 1/4, 2/4, 3/4.
  EXPECT_TRUE(is_column(f.column(), {0, 1, 2, 3, 4, 5, 6}));
}

TEST(View_value_rule, ShortColumnReadsNothingBeyondItsEnd) {
  // Column 1 is 3 values long while the series has 6 rows: rows 3 to 5 have no value, even
  // where the storage behind the column's end holds numbers.
  Value_fixture f({{1, 2, 3, 4, 5, 6}, {10, 20, 30}});
  f.data.series[0].x[1].reserve(6);
  for (const std::int32_t mode : {Data_set_view::raw_mode, Data_set_view::plain_mode, Data_set_view::prepared_mode}) {
    f.view.value_mode = mode;
    f.options(true, 1, true, 0, 1);
    const Vec<double> column = f.column(1);
    ASSERT_EQ(column.data.size(), 6u);
    EXPECT_EQ(column.data[2], 30) << mode;
    for (std::int32_t r = 3; r < 6; ++r) EXPECT_TRUE(std::isnan(column.data[r])) << mode << ", row " << r;
  }
}

TEST(View_value_rule, VariableBeyondTheSeriesColumnsIsNotRepaired) {
  // The view names two variables, the data set has one column: the second has no stored
  // value to repair, whatever the method says.
  Value_fixture f;
  f.view.variables = {0, 1};
  f.view.value_mode = Data_set_view::prepared_mode;
  f.options(true, 3, false);
  f.view.variable_options.resize(2, f.view.variable_options[0]);
  EXPECT_TRUE(is_column(f.column(1), {nan, nan, nan, nan, nan, nan}));
}

TEST(View_variable_column, ShapesAndRowsOutOfRange) {
  Column_fixture f(f1_columns());
  const math::View_rows whole{&f.view, 0, &r5};
  Vec<double> out;
  for (const std::int32_t v : {-1, 2}) {
    math::kernel_variable_double_set(r5, whole, v, out);
    EXPECT_TRUE(is_nan_broadcast(out, 5)) << v;
  }
  // A broadcast over 7 rows becomes 3 stored values; rows outside the series give NaN alone.
  const std::vector<std::int32_t> rows = {-1, 4, 5};
  const math::View_rows source{&f.view, 0, &rows};
  out = Vec<double>{};
  out.count = 7;
  out.value = 9;
  math::kernel_variable_double_set(rows, source, 1, out);
  EXPECT_TRUE(is_column(out, {nan, 50, nan}));
  // A series the view does not have: NaN in every position, still stored.
  const math::View_rows elsewhere{&f.view, 3, &rows};
  math::kernel_variable_double_set(rows, elsewhere, 0, out);
  EXPECT_TRUE(is_column(out, {nan, nan, nan}));
  // The empty row list: a stored value without entries.
  const std::vector<std::int32_t> none;
  const math::View_rows empty{&f.view, 0, &none};
  math::kernel_variable_double_set(none, empty, 0, out);
  EXPECT_EQ(out.count, 0);
  EXPECT_TRUE(out.data.empty());
}

// The operand routines of a view source, by operator, over two slots a = [1, 2, NaN, 0],
// b = [3, 2, NaN, -0].
TEST(View_operand_routines, TableOfRoutinesByOperator) {
  Column_fixture f(f1_columns());
  const std::vector<std::int32_t> rows = {0, 1, 2, 3};
  const math::View_rows source{&f.view, 0, &rows};
  math::Value_stack<Vec<double>> stack;
  const math::Stack_slots<Vec<double>> slots(stack, 2);
  slots[0].data = {1, 2, nan, 0};
  slots[1].data = {3, 2, nan, -0.0};
  Vec<double> out;

  math::kernel_constant_double_set(rows, 2.5, out);
  EXPECT_EQ(out.count, 4);
  EXPECT_EQ(out.value, 2.5);
  math::kernel_integer_double_set(rows, -7, out);
  EXPECT_EQ(out.count, 4);
  EXPECT_EQ(out.value, -7.0);
  math::kernel_variable_double_set(rows, source, 0, out);
  EXPECT_TRUE(is_column(out, {1, 2, 3, 4}));
  math::kernel_subtract_double_stack_set(slots, out);
  EXPECT_TRUE(is_column(out, {-2, 0, nan, 0}));
  math::kernel_multiply_double_stack_set(slots, out);
  EXPECT_TRUE(is_column(out, {3, 4, nan, -0.0}));
  math::kernel_pow_double_stack_set(slots, out);
  EXPECT_TRUE(is_column(out, {1, 4, nan, 1}));
  math::kernel_equal_double_stack_set(slots, out);
  EXPECT_TRUE(is_column(out, {0, 1, nan, 1}));
  for (auto nan_kernel : {&math::kernel_custom0_double_nan_set, &math::kernel_function_double_nan_set,
                                 &math::kernel_delay_expression_double_nan_set, &math::kernel_mean_double_nan_set,
                                 &math::kernel_density_double_nan_set, &math::kernel_smm_expression_double_nan_set,
                                 &math::kernel_unknown_double_nan_set}) {
    nan_kernel(rows, out);
    EXPECT_TRUE(is_nan_broadcast(out, 4));
  }
  // The operands are left as they were.
  EXPECT_TRUE(is_column(slots[0], {1, 2, nan, 0}));
  EXPECT_TRUE(is_column(slots[1], {3, 2, nan, 0}));
}

TEST(View_operand_routines, EqualToShapesAndItsNan) {
  math::Value_stack<Vec<double>> stack;
  const math::Stack_slots<Vec<double>> slots(stack, 2);
  Vec<double> out;
  // Two broadcasts of different counts: a broadcast with the first one's count.
  slots[0].count = 3;
  slots[0].value = 2;
  slots[1].count = 5;
  slots[1].value = 2;
  math::kernel_equal_double_stack_set(slots, out);
  EXPECT_EQ(out.count, 3);
  EXPECT_EQ(out.value, 1.0);
  // A NaN operand with a sign and a payload still gives the quiet NaN.
  slots[1].value = -std::bit_cast<double>(0x7ff8000000000123ull);
  math::kernel_equal_double_stack_set(slots, out);
  EXPECT_TRUE(is_nan_broadcast(out, 3));
  // A broadcast beside stored values contributes its number to every row.
  slots[0] = Vec<double>{};
  slots[0].data = {1, 2, -0.0};
  slots[1].value = 0;
  math::kernel_equal_double_stack_set(slots, out);
  EXPECT_TRUE(is_column(out, {0, 0, 1}));
  slots[1].data = {nan, 2, 0};
  slots[1].count = 0;
  slots[0].data[0] = -std::bit_cast<double>(0x7ff8000000000123ull);
  math::kernel_equal_double_stack_set(slots, out);
  EXPECT_EQ(bits(out.data[0]), nan_bits<double>);
  EXPECT_EQ(out.data[1], 1.0);
}

}  // namespace view_operands_test
