/*
 * Turns a formula pattern and a length into numbers that can be compared across evaluators.
 * formula() writes the length into a pattern, the caller builds a math::Expression from that text,
 * and each entry of evaluators() runs it over a Window_data and returns one double per row. Column
 * evaluators take all rows in one call and pass their result through widened(), while one-row
 * evaluators are driven row by row by row_values(), so both kinds end in the same shape. Each
 * evaluator call makes its own stack and output and takes the Window_data as const.
 */
#pragma once
// The moving windows and delays of the long-window regression test: a table of formulas over an
// 8-row data set, each evaluated through every evaluator family, so that its values can be
// compared bit for bit with the table recorded before the windows were bounded.

#include "math/column/column_rows.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/kernels/vec.hpp"
#include "math/parse/parse.hpp"
#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace plx_test::windows {

// Must equal the length of the columns written out in Window_data: it sizes the view's row list
// and bounds the loop in row_values().
inline constexpr std::int32_t rows = 8;

// x = 1 .. 8; y with a missing value at row 5 and values of both signs.
struct Window_data {
  // The view holds a pointer to this member, so the two have to stay together in one object at a
  // fixed address.
  math::Data_set data;
  math::Data_set_view view;
  math::Context context;
  // Left empty by the constructor; all evaluators but "display" hand it on with the context.
  std::vector<math::Bytecode> programs;

  // The default limit of 3 is shorter than the 8 rows, so a length such as 5 exceeds the limit
  // while still fitting the data. The raw-variable patterns need a larger limit passed in here.
  explicit Window_data(std::int32_t max_history_offset = 3) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<double>> columns = {{1, 2, 3, 4, 5, 6, 7, 8},
                                                      {0.5, -1.25, 3, 0.1, 7, nan, 2.5, -4}};
    math::Data_series series;
    for (const auto& c : columns) {
      hv::aligned_vector<double> column;
      for (double v : c) column.push_back(v);
      series.x.push_back(std::move(column));
    }
    data.series.push_back(std::move(series));
    view.data_set = &data;
    view.series = {0};
    view.rows.emplace_back(static_cast<std::size_t>(rows));
    std::iota(view.rows[0].begin(), view.rows[0].end(), 0);
    view.variables = {0, 1};
    // In raw mode the NaN at row 5 of y reaches the formulas as NaN instead of being replaced by a
    // statistic; x_stats is left empty here.
    view.value_mode = math::Data_set_view::raw_mode;
    context.variable_names = {"x", "y"};
    context.num_inputs = 2;
    context.allowed_raw_vars = {0, 1};
    context.max_history_offset = max_history_offset;
  }
  // A copy's view.data_set would still point into the source object. Declaring this also
  // suppresses the implicit move, which would leave the same stale pointer.
  Window_data(const Window_data&) = delete;
};

// One evaluator's values at the 8 rows, as doubles (a float result widened exactly).
using Evaluator = std::function<std::vector<double>(const math::Expression&, const Window_data&)>;

inline std::vector<std::int32_t> all_rows() {
  std::vector<std::int32_t> r(static_cast<std::size_t>(rows));
  std::iota(r.begin(), r.end(), 0);
  return r;
}

template <class T>
std::vector<double> widened(const math::Vec<T>& v) {
  std::vector<double> out;
  // A nonzero count marks a broadcast, one number standing for all rows, whose data may be empty;
  // the test on count therefore comes before data[i] is touched. With count 8 and value 1 the
  // result is eight ones.
  for (std::size_t i = 0; i < v.row_count(); ++i) out.push_back(static_cast<double>(v.count != 0 ? v.value : v.data[i]));
  return out;
}

// A one-row evaluator's values at every row, one row source per row.
template <class T, class One_row>
std::vector<double> row_values(const Window_data& d, One_row&& one_row) {
  std::vector<double> out;
  // One stack serves all rows of a call, so an evaluator that left entries behind could disturb
  // the rows after it.
  math::Value_stack<T> stack;
  for (std::int32_t p = 0; p < rows; ++p) {
    // Points at the loop variable, so the source is valid only within this iteration and one_row
    // must not keep it.
    const math::View_row source{&d.view, 0, &p};
    T v = T(0);
    one_row(&p, &source, stack, &v);
    out.push_back(static_cast<double>(v));
  }
  return out;
}

// The evaluators by name: the search column entry (both precisions), the one-row entry and the
// one-row deep walkers, the lagged entry (both precisions, lags 0 and 2) and the display entry.
inline std::vector<std::pair<std::string, Evaluator>> evaluators() {
  std::vector<std::pair<std::string, Evaluator>> list;
  list.emplace_back("column_double", [](const math::Expression& e, const Window_data& d) {
    const std::vector<std::int32_t> r = all_rows();
    // Holds the address of r, so r is declared first and outlives the evaluation.
    const math::View_rows source{&d.view, 0, &r};
    math::Value_stack<math::Vec<double>> stack;
    math::Vec<double> out;
    math::Expression::evaluate_column_double_set(e, &d.view, 0, &r, &source, &d.context, d.programs, &stack, &out);
    return widened(out);
  });
  list.emplace_back("column_float", [](const math::Expression& e, const Window_data& d) {
    const std::vector<std::int32_t> r = all_rows();
    const math::View_rows source{&d.view, 0, &r};
    math::Value_stack<math::Vec<float>> stack;
    math::Vec<float> out;
    math::Expression::evaluate_column_float_set(e, &d.view, 0, &r, &source, &d.context, d.programs, &stack, &out);
    return widened(out);
  });
  list.emplace_back("row_entry", [](const math::Expression& e, const Window_data& d) {
    // Capturing e by reference is fine because row_values() finishes all its calls before it
    // returns.
    return row_values<double>(d, [&](const std::int32_t* p, const math::View_row* source,
                                     math::Value_stack<double>& stack, double* v) {
      e.evaluate_row_double_set(&d.view, 0, p, source, &d.context, &d.programs, stack, v);
    });
  });
  list.emplace_back("row_walk_depth1", [](const math::Expression& e, const Window_data& d) {
    return row_values<double>(d, [&](const std::int32_t* p, const math::View_row* source,
                                     math::Value_stack<double>& stack, double* v) {
      // The literal 1 is the walk's starting depth; the float walk below starts at 0.
      e.walk_row_double_set(&d.view, 0, p, source, &d.context, &d.programs, 1, stack, v);
    });
  });
  list.emplace_back("row_walk_float", [](const math::Expression& e, const Window_data& d) {
    return row_values<float>(d, [&](const std::int32_t* p, const math::View_row* source,
                                    math::Value_stack<float>& stack, float* v) {
      e.walk_row_float(&d.view, 0, p, source, &d.context, &d.programs, 0, stack, v);
    });
  });
  list.emplace_back("lagged_double_lag2", [](const math::Expression& e, const Window_data& d) {
    const std::vector<std::int32_t> r = all_rows();
    const math::View_rows source{&d.view, 0, &r};
    math::Value_stack<math::Vec<double>> stack;
    math::Vec<double> out;
    // The 2 after the programs is the lag; "lagged_float" passes 0 in the same place.
    math::Expression::evaluate_column_lagged_double_set(e, &d.view, 0, &r, &source, &d.context, d.programs, 2,
                                                        &stack, &out);
    return widened(out);
  });
  list.emplace_back("lagged_float", [](const math::Expression& e, const Window_data& d) {
    const std::vector<std::int32_t> r = all_rows();
    const math::View_rows source{&d.view, 0, &r};
    math::Value_stack<math::Vec<float>> stack;
    math::Vec<float> out;
    math::Expression::evaluate_column_lagged_float_set(e, &d.view, 0, &r, &source, &d.context, d.programs, 0,
                                                       &stack, &out);
    return widened(out);
  });
  list.emplace_back("display", [](const math::Expression& e, const Window_data& d) {
    const std::vector<std::int32_t> r = all_rows();
    const math::View_rows source{&d.view, 0, &r};
    math::Value_stack<math::Vec<double>> stack;
    math::Vec<double> out;
    // Called on the expression itself and, unlike the other entries, given no programs.
    e.evaluate_column_double_view(&d.view, 0, &r, &source, &d.context, &stack, &out);
    return widened(out);
  });
  return list;
}

// The formulas on raw variables, evaluated under a history limit of 1000 so that the direct
// forms at the entries take their windows as written.
inline const std::vector<std::string>& variable_patterns() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> patterns = {
      "sma(x, L)", "wma(x, L)", "mma(x, L)", "smm(x, L)", "delay(x, L)", "sma(y, L) + smm(y, L)",
      "wma(y, L) * mma(y, L)", "smm(x, L) - sma(x, L) * 2",
  };
  return patterns;
}

// The formulas, "L" standing for the window or delay length.
inline const std::vector<std::string>& formula_patterns() {
  // Where L occurs twice, as in nested windows, both places get the same length. Fixed delays such
  // as -3 and -2 stay as written whatever the length.
  static const std::vector<std::string> patterns = {
      "sma(1, L)",
      "sma(y + 1, L)",
      "wma(sma(y + 1, L), L)",
      "delay(y, L)",
      "delay(y + 1, L)",
      "sma(0.1, L)",
      "sma(-0.3 + x * 0, L) + 1",
      "wma(y + x, L)",
      "wma(1, L)",
      "wma(0.7, L)",
      "mma(y - 2, L)",
      "mma(0.3, L)",
      "mma(greater(y, 1), L)",
      "smm(y * x, L)",
      "smm(3, L)",
      "smm(less(y, 2), L)",
      "sma(not(greater(x, 3)), L)",
      "wma(greater(y, 0), L)",
      "sma(delay(x, -3) + y, L)",
      "smm(delay(x + y, -2), L)",
      "sma(mean(x * x), L)",
      "sma(x * 0.1 + 2, L)",
      "wma(x - 3, L)",
      "mma(x / 3, L)",
      "smm(x - 4, L)",
      "sma(N(), L) + smm(delay(x, 2), L)",
      "mma(sum(x), L) * x",
      "sma(sma(x, L), L)",
      "smm(mma(x, L), L)",
      "delay(sma(x + y, L), L)",
      "sma(wma(y, L) + mma(x, L), L)",
  };
  return patterns;
}

// Pattern "wma(sma(y + 1, L), L)" with length 3 gives "wma(sma(y + 1, 3), 3)". A negative length
// is written with its sign.
inline std::string formula(const std::string& pattern, std::int64_t length) {
  std::string out;
  for (const char c : pattern) {
    // Matches single characters, not whole words, so a pattern may use a capital L only for the
    // length; lowercase letters, as in "less" or "delay", pass through.
    if (c == 'L')
      out += std::to_string(length);
    else
      out += c;
  }
  return out;
}

}  // namespace plx_test::windows
