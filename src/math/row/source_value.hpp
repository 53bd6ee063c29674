#pragma once
// The one question every row source answers: the value of input variable x at its current
// row, NaN where x or the row is not valid for that source. The entries and the node
// operations of every evaluator instance read Input Variables through these.

#include "math/data/data_series.hpp"
#include "math/data/data_set_view.hpp"
#include "math/row/op_formulas.hpp"
#include "math/row/row_source.hpp"

#include <cstdint>
#include <vector>

namespace math {

// Through the view's lookup (rows mapped, missing values repaired); x is bounded by the view's
// variable list.
inline double source_value(const View_row& source, std::int32_t x) {
  const Data_set_view& view = *source.view;
  if (x < 0 || static_cast<std::size_t>(x) >= view.variables.size()) return quiet_nan<double>;
  double value;
  view.get_value(source.series, *source.row, x, &value);
  return value;
}

// As stored; the row is bounded by the series' first column.
inline double source_value(const Series_row& source, std::int32_t x) {
  const auto& columns = source.series->x;
  const std::int32_t row = *source.row;
  if (x < 0 || static_cast<std::size_t>(x) >= columns.size() || row < 0 || row >= columns.front().size())
    return quiet_nan<double>;
  // The columns of a series are as long as the first one, unless a damaged file broke that.
  const auto& column = columns[static_cast<std::size_t>(x)];
  return row < column.size() ? column[row] : quiet_nan<double>;
}

// Element x of a plain value vector.
inline double source_value(const std::vector<double>& values, std::int32_t x) {
  if (x < 0 || static_cast<std::uint64_t>(x) >= values.size()) return quiet_nan<double>;
  return values[static_cast<std::size_t>(x)];
}

}  // namespace math
