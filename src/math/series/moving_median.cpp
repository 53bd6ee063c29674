// The simple moving median over whole columns and the row-wise ordering of lag columns.

#include "math/series/moving_median.hpp"

#include "math/data/data_set_view.hpp"
#include "math/row/nan_last_less.hpp"
#include "math/series/history_kernel_support.hpp"

#include <algorithm>
#include <cstdint>

namespace math {

namespace {

// Sorts a window in the NaN-last order. Windows are short (at most the history limit), and for
// a short one insertion sort beats the general sort; both give the same order of values.
template <class T>
void sort_window(std::vector<T>& window) {
  const auto less = [](T a, T b) { return nan_last_less(a, b); };
  if (window.size() > 32) {
    std::sort(window.begin(), window.end(), less);
    return;
  }
  for (std::size_t i = 1; i < window.size(); ++i) {
    const T x = window[i];
    std::size_t j = i;
    for (; j > 0 && less(x, window[j - 1]); --j) window[j] = window[j - 1];
    window[j] = x;
  }
}

template <class T>
void order_rows(std::vector<Vec<T>>& columns) {
  if (columns.empty()) return;
  const std::size_t rows = columns.front().row_count();
  if (rows == 0) return;
  for (Vec<T>& c : columns) c.expand();
  const std::size_t m = columns.size();
  // One buffer for every row: no ordered structure is carried from one row to the next.
  std::vector<T> window(m);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < m; ++j) window[j] = columns[j].data[i];
    sort_window(window);
    for (std::size_t j = 0; j < m; ++j) columns[j].data[i] = window[j];
  }
}

template <class T>
void select_median(std::vector<Vec<T>>& ordered, std::size_t rows, Vec<T>& out) {
  const std::size_t m = ordered.size();
  if (m == 0) {
    set_nan_column(out, rows);
    return;
  }
  if (m % 2 == 1) {
    out = ordered[m / 2];
    return;
  }
  Vec<T>& lower = ordered[m / 2 - 1];
  history::add(ordered[m / 2], lower, lower);
  history::divide_scalar(lower, out, T(2));
}

template <class T>
void simple_moving_median(const Data_set_view& view, std::int32_t series, const Index<T>& rows,
                          const Context& context, std::int32_t misc_index, std::int32_t integer, Vec<T>& out) {
  const History_window w = history_window(view, context, misc_index, integer);
  // At least half of every row's window lies before the series' first row: the NaNs, sorted
  // last, reach the middle.
  if (!w.usable || w.length == 0 || window_reaches_before_every_row(rows, (std::int64_t{w.length} + 1) / 2)) {
    set_nan_column(out, rows.size());
    return;
  }
  Index<T> lagged = rows;
  std::vector<Vec<T>> lags;
  lags.reserve(static_cast<std::size_t>(w.length));
  for (std::int32_t k = 0; k < w.length; ++k) {
    Vec<T> scratch;
    fetch_history_column(view, series, lagged, w.variable, scratch);
    lags.push_back(std::move(scratch));
    step_rows_back(lagged);
  }
  order_rows(lags);
  select_median(lags, rows.size(), out);
}

}  // namespace

PLX_HISTORY_FAMILY(kernel_smm, simple_moving_median)

void moving_median(std::vector<Vec<double>>& columns) { order_rows(columns); }
void moving_median_float(std::vector<Vec<float>>& columns) { order_rows(columns); }

void select_moving_median(std::vector<Vec<double>>& ordered, std::size_t rows, Vec<double>& out) {
  select_median(ordered, rows, out);
}
void select_moving_median_float(std::vector<Vec<float>>& ordered, std::size_t rows, Vec<float>& out) {
  select_median(ordered, rows, out);
}

}  // namespace math
