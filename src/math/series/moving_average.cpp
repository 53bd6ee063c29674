// The simple, weighted and modified moving averages over whole columns, and the simple moving
// average at one row for the float one-row evaluators.

#include "math/series/moving_average.hpp"

#include "math/data/data_set_view.hpp"
#include "math/row/history_row.hpp"
#include "math/series/history_kernel_support.hpp"
#include "math/series/history_window.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace math {

namespace {

// The result becomes the broadcast {rows, +0}, keeping its buffer: the start of every sum.
template <class T>
void set_zero_column(Vec<T>& out, std::size_t rows) {
  out.count = static_cast<std::int64_t>(rows);
  out.value = T(0);
  out.data.clear();
}

template <class T>
void simple_moving_average(const Data_set_view& view, std::int32_t series, const Index<T>& rows,
                           const Context& context, std::int32_t misc_index, std::int32_t integer, Vec<T>& out) {
  const History_window w = open_history_window(view, context, misc_index, integer, rows.size(), out);
  if (!w.usable) return;
  // A NaN at every row: its sum is NaN whatever else it adds.
  if (window_reaches_before_every_row(rows, w.length)) return set_nan_column(out, rows.size());
  set_zero_column(out, rows.size());
  Index<T> lagged = rows;
  Vec<T> scratch;
  for (std::int32_t k = 0; k < w.length; ++k) {
    fetch_history_column(view, series, lagged, w.variable, scratch);
    history::add(out, scratch, out);
    step_rows_back(lagged);
  }
  // Also for a window of 0: the broadcast zero divided by zero is the NaN column.
  history::divide_scalar(out, out, static_cast<T>(w.length));
}

template <class T>
void weighted_moving_average(const Data_set_view& view, std::int32_t series, const Index<T>& rows,
                             const Context& context, std::int32_t misc_index, std::int32_t integer, Vec<T>& out) {
  const History_window w = open_history_window(view, context, misc_index, integer, rows.size(), out);
  if (!w.usable) return;
  if (window_reaches_before_every_row(rows, w.length)) return set_nan_column(out, rows.size());
  set_zero_column(out, rows.size());
  // Kept as a broadcast, so only its one number grows; it is the empty column for no rows.
  Vec<T> weight_sum;
  set_zero_column(weight_sum, rows.size());
  Index<T> lagged = rows;
  Vec<T> scratch;
  for (std::int32_t weight = w.length; weight >= 1; --weight) {
    const T g = static_cast<T>(weight);
    fetch_history_column(view, series, lagged, w.variable, scratch);
    history::multiply_scalar(scratch, scratch, g);
    history::add(out, scratch, out);
    if (weight_sum.count != 0) weight_sum.value = weight_sum.value + g;
    step_rows_back(lagged);
  }
  history::divide(out, weight_sum, out);
}

// The row shifts of each precision's mma, as the float and double forms name them.
template <class T>
struct Row_shifts;
template <>
struct Row_shifts<double> {
  static constexpr auto& shift = shift_rows_double;
  static constexpr auto& advance = advance_rows_double;
};
template <>
struct Row_shifts<float> {
  static constexpr auto& shift = shift_rows_float;
  static constexpr auto& advance = advance_rows_float;
};

template <class T>
void modified_moving_average(const Data_set_view& view, std::int32_t series, const Index<T>& rows,
                             const Context& context, std::int32_t misc_index, std::int32_t integer, Vec<T>& out) {
  // The decay follows the stored window, not the wrapped one; a window of 0 gives q = 0 and
  // ends below with the NaN column.
  const double q = std::exp(mma_log_weight / static_cast<double>(history_magnitude(integer)));
  const History_window w = history_window(view, context, misc_index, integer);
  set_nan_column(out, rows.size());
  // The oldest position, NaN at every row, starts every recurrence.
  if (!w.usable || w.length == 0 || window_reaches_before_every_row(rows, w.length)) return;
  const double p = 1.0 - q;
  // Formed from p, not taken as q: for a window of 1 the two differ in the last bits.
  const double carry = 1.0 - p;
  const T step_weight = static_cast<T>(p);
  const T carry_weight = static_cast<T>(carry);
  const Index<T> oldest = Row_shifts<T>::shift(rows, w.length - 1);
  Vec<T> x;
  fetch_history_column(view, series, Row_shifts<T>::advance(oldest, 0), w.variable, x);
  history::multiply_scalar(x, x, step_weight);
  out.take(x);
  for (std::int32_t i = 1; i < w.length; ++i) {
    fetch_history_column(view, series, Row_shifts<T>::advance(oldest, i), w.variable, x);
    history::multiply_scalar(out, out, carry_weight);
    history::multiply_scalar(x, x, step_weight);
    history::add(out, x, out);
  }
}

}  // namespace

PLX_HISTORY_FAMILY(kernel_sma, simple_moving_average)
PLX_HISTORY_FAMILY(kernel_wma, weighted_moving_average)
PLX_HISTORY_FAMILY(kernel_mma, modified_moving_average)

void Data_set_view::sma_row_float(std::int32_t k, const std::int32_t* row, const Context& context,
                                  std::int32_t misc_index, std::int32_t integer, float* out) const {
  const History_window w = history_window(*this, context, misc_index, integer);
  if (!w.usable) {
    *out = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  // The float column kernel's sum at this one row: +0, then newest to oldest, in float; a
  // window reaching before the series' first row adds a NaN.
  if (std::int64_t{w.length} > std::int64_t{*row} + 1) {
    *out = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  float sum = 0.0f;
  for (std::int32_t j = 0; j < w.length; ++j) {
    double x;
    get_value(k, offset_row(*row, -std::int64_t{j}), w.variable, &x);
    sum = sum + static_cast<float>(x);
  }
  *out = sum / static_cast<float>(w.length);
}

}  // namespace math
