#pragma once
// Tree builders and a small one-series data view for the tree, inlining and program tests.

#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace plx_test {

inline math::Expression num(double v) {
  math::Op op(math::op::CONSTANT);
  op.real = v;
  return math::Expression(op);
}

inline math::Expression var(std::int32_t x) {
  math::Op op(math::op::INPUT_VARIABLE);
  op.x_index = x;
  return math::Expression(op);
}

inline math::Expression node(math::op::OP_ID id, std::vector<math::Expression> args = {}) {
  return math::Expression(math::Op(id), std::move(args));
}

// A history form: `integer` is the delay or window, `misc_index` the raw variable.
inline math::Expression history(math::op::OP_ID id, std::int32_t integer, std::int32_t misc_index,
                                std::vector<math::Expression> args = {}) {
  math::Op op(id);
  op.integer = integer;
  op.misc_index = misc_index;
  return math::Expression(op, std::move(args));
}

inline math::Expression call(std::int32_t function, std::vector<math::Expression> args) {
  math::Op op(math::op::FUNCTION);
  op.misc_index = function;
  return math::Expression(op, std::move(args));
}

// The expected value, or any NaN when the expected value is NaN.
inline void expect_value(double expected, double got, const std::string& what) {
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(got)) << what << " gave " << got;
  else
    EXPECT_EQ(expected, got) << what;
}

// One series whose columns are given, shown in full (identity row list) in prepared mode
// without options; the view's variable list is 0 .. variables - 1.
struct Row_fixture {
  math::Data_set data;
  math::Data_set_view view;
  math::Context context;
  math::View_row source;
  int row = 0;

  explicit Row_fixture(std::vector<std::vector<double>> columns, std::int32_t variables = 1) {
    math::Data_series series;
    for (const auto& c : columns) {
      hv::aligned_vector<double> column;
      for (double v : c) column.push_back(v);
      series.x.push_back(std::move(column));
    }
    const std::size_t rows = columns.empty() ? 0 : columns.front().size();
    data.series.push_back(std::move(series));
    view.data_set = &data;
    view.series = {0};
    view.rows.emplace_back(rows);
    std::iota(view.rows[0].begin(), view.rows[0].end(), 0);
    view.variables.resize(static_cast<std::size_t>(variables));
    std::iota(view.variables.begin(), view.variables.end(), 0);
    view.value_mode = math::Data_set_view::prepared_mode;
    context.allowed_raw_vars = {0};
    context.num_raw_variables = 0;
    context.max_history_offset = 5;
    source = math::View_row{&view, 0, &row};
  }
  Row_fixture(const Row_fixture&) = delete;
  Row_fixture& operator=(const Row_fixture&) = delete;
};

}  // namespace plx_test
