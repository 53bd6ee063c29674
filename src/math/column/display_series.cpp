// The whole-series, whole-view and single-row entries of the display evaluator. The entries
// that make scratch of their own (a row list, a value stack, a result) hold it in locals, so
// that it is released, and the value-stack count lowered, on every return and every
// exception alike.

#include "math/column/column_rows.hpp"
#include "math/column/display_programs.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "math/row/row_source.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <vector>

namespace math {

namespace {

// The rows of view series s; 0 for an index outside the view's row lists.
std::size_t series_rows(const Data_set_view& view, std::int32_t s) {
  return s >= 0 && static_cast<std::size_t>(s) < view.rows.size() ? view.rows[s].size() : 0;
}

// The display row evaluator at view row `row` of series s, with a value stack of its own.
double row_value(const Expression& e, const Data_set_view& view, std::int32_t s, std::int32_t row,
                 const Context& context) {
  const View_row source{&view, s, &row};
  Value_stack<double> stack;
  double value = 0;
  e.evaluate_row_double(&view, s, &row, &source, &context, &column::no_programs(), stack, &value);
  return value;
}

}  // namespace

void Expression::evaluate_series_double(const Data_set_view& view, std::int32_t series, const Context& context,
                                        std::vector<std::int32_t>& rows, Value_stack<Vec<double>>& stack,
                                        Vec<double>& result) const {
  rows.clear();
  const std::size_t n = series_rows(view, series);
  rows.resize(n);
  std::iota(rows.begin(), rows.end(), 0);
  const View_rows source{&view, series, &rows};
  evaluate_column_double_view(&view, series, &rows, &source, &context, &stack, &result);
}

void Expression::evaluate_series_double_standalone(const Data_set_view& view, std::int32_t series,
                                                   const Context& context, Vec<double>& result) const {
  std::vector<std::int32_t> rows;
  Value_stack<Vec<double>> stack;
  evaluate_series_double(view, series, context, rows, stack, result);
}

void Expression::evaluate_all_double(const Data_set_view& view, const Context& context,
                                     const std::function<void(int, Vec<double>&)>& callback) const {
  std::vector<std::int32_t> rows;
  Value_stack<Vec<double>> stack;
  Vec<double> result;
  for (std::size_t s = 0; s < view.series.size(); ++s) {
    const std::size_t n = series_rows(view, static_cast<std::int32_t>(s));
    if (n == 0) continue;
    result.count = 0;
    result.data.clear();
    result.data.reserve(n);
    evaluate_series_double(view, static_cast<std::int32_t>(s), context, rows, stack, result);
    callback(static_cast<int>(s), result);
  }
}

std::vector<double> Expression::evaluate_all_rows_double(const Data_set_view& view, const Context& context) const {
  std::vector<double> values;
  evaluate_all_double(view, context, [&](int, Vec<double>& v) {
    if (v.count != 0)
      values.insert(values.end(), static_cast<std::size_t>(v.count), v.value);
    else
      values.insert(values.end(), v.data.begin(), v.data.end());
  });
  return values;
}

double Expression::evaluate_row_at_double(const Data_set_view& view, std::int32_t series, std::int32_t row,
                                          const Context& context) const {
  return row_value(*this, view, series, row, context);
}

std::vector<double> Expression::evaluate_beyond_series_double(const Data_set_view& view, std::int32_t series,
                                                              const Context& context, std::int32_t count) const {
  std::vector<double> values;
  // A negative count fails here, before any row is evaluated.
  values.reserve(static_cast<std::size_t>(count));
  const std::int64_t n = static_cast<std::int64_t>(series_rows(view, series));
  for (std::int64_t i = 0; i < count; ++i) {
    // Rows past the 32-bit range do not exist: NaN, as for any row outside the series.
    const std::int64_t row = n + i;
    values.push_back(row <= std::numeric_limits<std::int32_t>::max() ? row_value(*this, view, series, static_cast<std::int32_t>(row), context)
                                      : std::numeric_limits<double>::quiet_NaN());
  }
  return values;
}

double Expression::evaluate_next_row_double(const Data_set_view& view, std::int32_t series,
                                            const Context& context) const {
  return evaluate_beyond_series_double(view, series, context, 1).front();
}

}  // namespace math
