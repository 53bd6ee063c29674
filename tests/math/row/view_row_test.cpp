#include "math/data/variable_options.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/row/node_operation.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace view_row_test {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t rule_nan_bits = 0x7FF8000000000000;
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// One series with the column {1, NaN, 3}, its identity row list and one variable; the column's
// statistics are set by hand so that each replacement is recognisable.
class View_row_test : public ::testing::Test {
 protected:
  math::Data_set data;
  math::Data_set_view view;
  math::Context context;
  math::Value_stack<double> stack;
  int row = 0;
  math::View_row source{&view, 0, &row};

  void SetUp() override {
    math::Data_series series;
    series.x.resize(1);
    for (double v : {1.0, nan, 3.0}) series.x[0].push_back(v);
    data.series.push_back(series);
    math::Data_stats stats;
    stats.mean = 2.0;
    stats.median = 2.5;
    stats.iqm = 7.5;
    data.x_stats = {stats};
    view = math::Data_set_view(data);
    view.variable_options.resize(1);
    view.value_mode = math::Data_set_view::prepared_mode;
  }

  evo::Variable_options& options() { return view.variable_options[0]; }

  // Input Variable x at the current row through the node operation of the view evaluators.
  double read(std::int32_t x = 0) {
    math::Op op(math::op::INPUT_VARIABLE);
    op.x_index = x;
    math::Stack_slots<double> slots(stack, 0);
    double out = -1;
    math::evaluate_node_row_double(math::Expression(op), view, 0, &row, &source, context, slots, &out);
    return out;
  }
};

TEST_F(View_row_test, MissingValuesAreRepairedThenNormalised) {
  row = 1;
  EXPECT_EQ(read(), 7.5);  // `missing` clear: the column's iqm
  options().missing = true;
  options().missing_method = 5;
  options().normalized = true;
  options().normalized_offset_effective = 2.0;
  options().normalized_scale_effective = 4.0;
  EXPECT_EQ(read(), -0.5);  // zero, then (0 - 2) / 4
  row = 0;
  EXPECT_EQ(read(), -0.25);  // a finite value is normalised as well

  options().normalized_offset_effective = nan;  // unusable offset and scale act as 0 and 1
  options().normalized_scale_effective = inf;
  EXPECT_EQ(read(), 1.0);

  options().normalized = false;
  row = 1;
  for (auto [method, value] : {std::pair{3, 2.0}, {4, 2.5}, {1, 2.0}}) {
    options().missing_method = method;
    EXPECT_EQ(read(), value) << method;
  }
  for (int method : {0, 2, 6, 8, 42}) {  // 6 finds no cached replacement: the NaN stays
    options().missing_method = method;
    EXPECT_TRUE(std::isnan(read())) << method;
  }
}

TEST_F(View_row_test, ValueModesDecideRepairAndNormalisation) {
  options().normalized = true;
  options().normalized_offset_effective = 1.0;
  options().normalized_scale_effective = 2.0;
  options().missing = true;
  options().missing_method = 5;
  row = 2;
  view.value_mode = math::Data_set_view::plain_mode;
  EXPECT_EQ(read(), 3.0);
  row = 1;
  EXPECT_EQ(read(), 7.5);  // plain mode gives the iqm whatever the method
  view.value_mode = math::Data_set_view::raw_mode;
  EXPECT_TRUE(std::isnan(read()));
}

TEST_F(View_row_test, CachedValuesAndPreparedDataSetsAreReturnedAsHeld) {
  options().normalized = true;
  options().normalized_offset_effective = 2.0;
  options().normalized_scale_effective = 4.0;
  view.cached_values[{0, 1, 0}] = 0.1;
  row = 1;
  EXPECT_EQ(read(), 0.1);  // not repaired, not normalised a second time

  data.prepared = true;  // stored values only: no table, no repair, no normalisation
  EXPECT_TRUE(std::isnan(read()));
  row = 2;
  EXPECT_EQ(read(), 3.0);
}

TEST_F(View_row_test, PositionsThatDoNotExistGiveTheQuietNan) {
  for (int r : {3, -1}) {
    row = r;
    EXPECT_EQ(bits(read()), rule_nan_bits) << r;
  }
  row = 0;
  EXPECT_EQ(bits(read(1)), rule_nan_bits);  // the variable list bounds x_index
  EXPECT_EQ(bits(read(-1)), rule_nan_bits);
  source.series = 1;
  EXPECT_EQ(bits(read()), rule_nan_bits);
  source.series = 0;

  // a damaged series whose second column is shorter than the first
  data.series[0].x.emplace_back().push_back(5.0);
  view.variables = {0, 1};
  view.variable_options.resize(2);
  EXPECT_EQ(read(1), 5.0);
  row = 2;
  EXPECT_EQ(bits(read(1)), rule_nan_bits);
  double out = 0;
  view.get_value(0, 2, 2, &out);  // not a column
  EXPECT_EQ(bits(out), rule_nan_bits);
}

}  // namespace view_row_test
