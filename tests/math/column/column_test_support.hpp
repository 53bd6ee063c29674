#pragma once
// The small fixture of the column evaluation tests: one series x0 = [1, 2, 3, 4, 5],
// x1 = [10, 20, NaN, 40, 50], viewed whole in raw mode without options or cached values, and
// the evaluation of a tree over a row list in either precision.

#include "../row/row_eval_support.hpp"
#include "math/column/column_rows.hpp"
#include "math/column/scratch.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/row/row_source.hpp"
#include "support/resource_counts.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <type_traits>
#include <vector>

namespace plx_test {

inline std::uint64_t slot_count() { return stack_values_counted(); }

inline math::Data_series series_of(const std::vector<std::vector<double>>& columns) {
  math::Data_series series;
  for (const auto& c : columns) {
    hv::aligned_vector<double> column;
    for (double v : c) column.push_back(v);
    series.x.push_back(std::move(column));
  }
  return series;
}

// C10: raw variables 0 and 1 allowed, ten rows of history, no nested functions.
inline math::Context history_context(std::int32_t max_history_offset = 10) {
  math::Context c;
  c.allowed_raw_vars = {0, 1};
  c.num_raw_variables = 0;
  c.max_history_offset = max_history_offset;
  c.num_functions = 0;
  return c;
}

struct Column_fixture {
  math::Data_set data;
  math::Data_set_view view;
  math::Context context = history_context();
  std::vector<math::Bytecode> programs;

  explicit Column_fixture(const std::vector<std::vector<double>>& columns) {
    data.series.push_back(series_of(columns));
    const std::size_t rows = columns.empty() ? 0 : columns.front().size();
    view.data_set = &data;
    view.series = {0};
    view.rows.emplace_back(rows);
    std::iota(view.rows[0].begin(), view.rows[0].end(), 0);
    view.variables.resize(columns.size());
    std::iota(view.variables.begin(), view.variables.end(), 0);
    view.value_mode = math::Data_set_view::raw_mode;
  }
  Column_fixture(const Column_fixture&) = delete;

  // The node's column over `rows` of series 0, through the entry of precision T.
  template <class T>
  math::Vec<T> eval(const math::Expression& e, const std::vector<std::int32_t>& rows,
                    math::Value_stack<math::Vec<T>>& stack) const {
    const math::View_rows source{&view, 0, &rows};
    math::Vec<T> out;
    if constexpr (std::is_same_v<T, double>) {
      math::Expression::evaluate_column_double_set(e, &view, 0, &rows, &source, &context, programs, &stack, &out);
    } else {
      math::Expression::evaluate_column_float_set(e, &view, 0, &rows, &source, &context, programs, &stack, &out);
    }
    return out;
  }
  template <class T>
  math::Vec<T> eval(const math::Expression& e, const std::vector<std::int32_t>& rows) const {
    math::Value_stack<math::Vec<T>> stack;
    return eval<T>(e, rows, stack);
  }
};

// F1.
inline std::vector<std::vector<double>> f1_columns() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {{1, 2, 3, 4, 5}, {10, 20, nan, 40, 50}};
}

inline const std::vector<std::int32_t> r5 = {0, 1, 2, 3, 4};

inline math::Expression integer_constant(std::int32_t v) {
  math::Op o(math::op::INTEGER_CONSTANT);
  o.integer = v;
  return math::Expression(o);
}

template <class T>
std::uint64_t bits(T x) {
  if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<std::uint64_t>(x);
  } else {
    return std::bit_cast<std::uint32_t>(x);
  }
}

template <class T>
constexpr std::uint64_t nan_bits = std::is_same_v<T, double> ? 0x7ff8000000000000ull : 0x7fc00000ull;

// NaN-b(n): the broadcast of n rows holding the rule NaN, no elements.
template <class T>
::testing::AssertionResult is_nan_broadcast(const math::Vec<T>& v, std::int64_t n) {
  if (v.count != n) return ::testing::AssertionFailure() << "count " << v.count << ", expected " << n;
  if (!v.data.empty()) return ::testing::AssertionFailure() << v.data.size() << " elements";
  if (n != 0 && bits(v.value) != nan_bits<T>) return ::testing::AssertionFailure() << "value " << v.value;
  return ::testing::AssertionSuccess();
}

// A stored column equal to `expected`, NaN matching NaN.
template <class T>
::testing::AssertionResult is_column(const math::Vec<T>& v, const std::vector<double>& expected) {
  if (v.count != 0) return ::testing::AssertionFailure() << "a broadcast of " << v.count;
  if (v.data.size() != expected.size())
    return ::testing::AssertionFailure() << v.data.size() << " elements, expected " << expected.size();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const T e = static_cast<T>(expected[i]);
    if (std::isnan(e) ? !std::isnan(v.data[i]) : v.data[i] != e)
      return ::testing::AssertionFailure() << "element " << i << " is " << v.data[i] << ", expected " << e;
  }
  return ::testing::AssertionSuccess();
}

// The tree's value at one view row of series 0 by the row evaluator of precision T: the double
// row walker, or the single-precision one.
template <class T>
T row_value(const Column_fixture& f, const math::Expression& tree, int row) {
  math::Value_stack<double> doubles;
  math::Value_stack<float> floats;
  const math::View_row at{&f.view, 0, &row};
  if constexpr (std::is_same_v<T, double>) {
    double v = 0;
    tree.evaluate_row_double_set(&f.view, 0, &row, &at, &f.context, &f.programs, doubles, &v);
    return v;
  } else {
    float v = 0;
    tree.walk_row_float(&f.view, 0, &row, &at, &f.context, &f.programs, 0, floats, &v);
    return v;
  }
}

}  // namespace plx_test
