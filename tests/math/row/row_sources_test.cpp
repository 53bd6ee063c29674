/*
 * Checks how a variable leaf gets its value from two row sources, a stored data series and a plain
 * vector of values, and how Context treats raw variable indexes. The fixture's two helpers each
 * evaluate a single node: at_series_row points a Series_row at the series, while at_values passes
 * the vector and may preload operand slots. Indexes outside the source must give the fixed NaN
 * pattern, which is why those results are compared as bits. The Context test stands apart and uses
 * no evaluation.
 */
#include "math/data/data_series.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

namespace row_sources_test {

constexpr std::uint64_t rule_nan_bits = 0x7FF8000000000000;
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

hv::aligned_vector<double> column(std::initializer_list<double> values) {
  hv::aligned_vector<double> c;
  for (double v : values) c.push_back(v);
  return c;
}

math::Expression variable(std::int32_t x) {
  math::Op op(math::op::INPUT_VARIABLE);
  op.x_index = x;
  return math::Expression(op);
}

// The view and context keep their defaults, so the values under test come from the source or the
// operand slots.
class Row_source_test : public ::testing::Test {
 protected:
  math::Data_set_view view;
  math::Context context;
  math::Value_stack<double> stack;

  double at_series_row(const math::Expression& node, const math::Data_series& series, int row) {
    // The source holds the addresses of the series and of this function's own row parameter; both
    // outlive the evaluation below.
    const math::Series_row source{&series, &row};
    math::Stack_slots<double> slots(stack, 3);
    double out = 0;
    math::Expression::apply_op_row_double_columns(node, view, 0, &row, &source, context, slots, &out);
    return out;
  }

  double at_values(const math::Expression& node, const std::vector<double>& values,
                   std::initializer_list<double> operands = {}) {
    int row = 0;
    math::Stack_slots<double> slots(stack, 3);
    std::uint64_t k = 0;
    // Operands fill the slots from 0 upwards. Only three slots were opened, so callers may pass at
    // most three.
    for (double v : operands) slots[k++] = v;
    double out = 0;
    math::Expression::apply_op_row_double_folding(node, view, 0, &row, &values, context, slots, &out);
    return out;
  }
};

TEST_F(Row_source_test, SeriesRowReadsStoredValuesAndNothingOutsideTheSeries) {
  math::Data_series series;
  // Sign bit and payload make this NaN distinguishable from the fixed pattern returned for a
  // missing value.
  const double stored_nan = std::bit_cast<double>(std::uint64_t{0xFFF8000000000042});
  series.x.push_back(column({1.0, 2.0, 3.0}));
  series.x.push_back(column({10.0, stored_nan, 30.0}));
  EXPECT_EQ(at_series_row(variable(1), series, 2), 30.0);
  // a stored NaN is not repaired: it comes back as stored
  EXPECT_EQ(bits(at_series_row(variable(1), series, 1)), 0xFFF8000000000042u);
  // Row before the first, row past the last, column past the last, and a negative column.
  for (auto [x, row] : {std::pair{0, -1}, {0, 3}, {2, 0}, {-1, 0}})
    EXPECT_EQ(bits(at_series_row(variable(x), series, row)), rule_nan_bits) << x << " " << row;

  // a damaged series whose second column is shorter than the first
  series.x[1] = column({10.0});
  // Row 2 exists in the first column but not in this one, so the bound has to come from the column
  // being read.
  EXPECT_EQ(bits(at_series_row(variable(1), series, 2)), rule_nan_bits);
}

TEST_F(Row_source_test, ValueVectorIsIndexedByTheVariable) {
  EXPECT_EQ(at_values(variable(1), {4.0, 5.0}), 5.0);
  EXPECT_EQ(bits(at_values(variable(2), {4.0, 5.0})), rule_nan_bits);
  EXPECT_EQ(bits(at_values(variable(0), {})), rule_nan_bits);
  math::Expression sum{math::Op(math::op::ADD)};
  // ADD takes its operands from the slots and works although the value vector is empty.
  EXPECT_EQ(at_values(sum, {}, {1.5, 2.0}), 3.5);
}

TEST(Context_row, RawVariablePermissionAndCacheKeyText) {
  math::Context context;
  context.allowed_raw_vars = {0, 4};
  EXPECT_FALSE(context.is_allowed_raw_variable(2));  // below 5 but not listed
  EXPECT_TRUE(context.is_allowed_raw_variable(4));
  EXPECT_FALSE(context.is_allowed_raw_variable(-1));
  context.num_raw_variables = 3;  // the modulus bounds the index before the list is searched
  EXPECT_FALSE(context.is_allowed_raw_variable(4));
  EXPECT_TRUE(context.is_allowed_raw_variable(0));
  context.num_raw_variables = 0;
  context.allowed_raw_vars = {};
  // An empty list permits nothing, not even index 0.
  EXPECT_FALSE(context.is_allowed_raw_variable(0));

  // wrap_raw_variable: |i| mod n, with n derived from the list when num_raw_variables is 0
  context.allowed_raw_vars = {0, 4};
  context.num_raw_variables = 3;
  EXPECT_EQ(context.wrap_raw_variable(-7), 1);
  // The magnitude 2^31 does not fit in int32, so negating the index in its own type would
  // overflow.
  EXPECT_EQ(context.wrap_raw_variable(std::numeric_limits<std::int32_t>::min()), 2);  // 2^31 mod 3
  context.num_raw_variables = 0;
  // The derived n is the largest listed index plus one, not the list's length: 7 mod 5 is 2, while
  // 7 mod 2 would be 1.
  EXPECT_EQ(context.wrap_raw_variable(-7), 2);
  context.allowed_raw_vars = {};
  // With no list and no count there is no modulus to divide by, and the result is 0.
  EXPECT_EQ(context.wrap_raw_variable(-7), 0);

  EXPECT_EQ(context.cache_key_text(), "");
  context.variable_names = {"x", "y", "z"};
  // The separator stands only between names, so a single name has none.
  EXPECT_EQ(context.cache_key_text(), "x;y;z");
  context.variable_names = {"only"};
  EXPECT_EQ(context.cache_key_text(), "only");
}

}  // namespace row_sources_test
