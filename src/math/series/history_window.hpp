#pragma once
// What the history operators on a raw variable share over whole columns: which variable they
// read, how the delay or window is brought into the context's range, when the whole column is
// NaN, and how a row list is moved back or forward within its series.
//
// Every history kernel (delay 45, sma 46, wma 72, mma 73, smm 74) and the column evaluators'
// own delay step start with history_window(), so there is one rule for all of them. A kernel
// never changes the caller's row list and always overwrites its result; rows before or past the
// series read NaN without repair, and history never crosses into another series because a row
// number only ever names a row of the one series being evaluated.

#include "math/column/index.hpp"
#include "math/kernels/vec.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace math {

class Context;
class Data_set_view;

// The outcome of the shared preamble for one node.
struct History_window {
  // False: the operator cannot read history here and its column is the NaN column.
  bool usable = false;
  // The raw variable read: |misc_index| mod N, N the context's raw-variable count.
  std::int32_t variable = 0;
  // The delay or window: |integer| mod (max(max_history_offset, 0) + 1).
  std::int32_t length = 0;
};

// |i| in 64 bits, where |INT32_MIN| = 2147483648 fits.
inline std::int64_t history_magnitude(std::int32_t i) { return i < 0 ? -std::int64_t{i} : std::int64_t{i}; }

// The preamble for a node's misc_index and integer as stored. N is num_raw_variables, or the
// derived raw_variable_count() when that is 0. The node is unusable when N < 1, when the
// variable is not below the view's variable count, when the context does not allow it, or when
// max_history_offset < 1. Magnitudes and the modulus are taken in 64 bits, so INT32_MIN counts
// as 2147483648.
History_window history_window(const Data_set_view& view, const Context& context, std::int32_t misc_index,
                              std::int32_t integer);

// The NaN column: a broadcast of the quiet NaN over `rows` rows (the empty column for 0).
template <class T>
inline void set_nan_column(Vec<T>& out, std::size_t rows) {
  out.count = static_cast<std::int64_t>(rows);
  out.value = std::numeric_limits<T>::quiet_NaN();
  out.data.clear();
}

// The preamble as every kernel opens with it: for a rejected node `out` becomes the NaN column
// over `rows` rows and the kernel has nothing more to do.
template <class T>
History_window open_history_window(const Data_set_view& view, const Context& context, std::int32_t misc_index,
                                   std::int32_t integer, std::size_t rows, Vec<T>& out) {
  const History_window w = history_window(view, context, misc_index, integer);
  if (!w.usable) set_nan_column(out, rows);
  return w;
}

// Whether a window of `length` positions reaches before the first row of its series at every
// row of the list, so that it holds a NaN everywhere: the limit a file's context sets may allow
// windows far longer than any series, and those must not cost their length.
inline bool window_reaches_before_every_row(const std::vector<std::int32_t>& rows, std::int64_t length) {
  std::int64_t last = -1;
  for (const std::int32_t r : rows) last = std::max<std::int64_t>(last, r);
  return length > last + 1;
}

// Row r moved by delta within its series, saturating at the int32 bounds: a row out there lies
// outside every series and reads NaN like any other row before or past it.
inline std::int32_t offset_row(std::int32_t r, std::int64_t delta) {
  const std::int64_t moved = std::int64_t{r} + delta;
  if (moved < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (moved > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(moved);
}

// A fresh list of the same length and order with k subtracted from (shift) or added to
// (advance) every entry, as offset_row moves it. Nothing is dropped or reordered.
Index<double> shift_rows_double(const Index<double>& rows, std::int32_t k);
Index<float> shift_rows_float(const Index<float>& rows, std::int32_t k);
Index<double> advance_rows_double(const Index<double>& rows, std::int32_t k);
Index<float> advance_rows_float(const Index<float>& rows, std::int32_t k);

// Every entry of a kernel's private row list moved one row back, as offset_row moves it.
void step_rows_back(Index<double>& rows);

// Op 45 on a raw variable over one row list of one series: entry i is the variable's value at
// row rows[i] - delay, NaN before the series start; a delay of 0 gives the current values.
// The NaN column when the preamble rejects the node. The float form rounds each value once, at
// the fetch. The delay kernels are its named members; an evaluator whose operator switch
// computes op 45 itself opens it with history_window() in the same way.
template <class T>
void delayed_variable_column(const Data_set_view& view, std::int32_t series, const Index<T>& rows,
                             const Context& context, std::int32_t misc_index, std::int32_t integer, Vec<T>& out);
extern template void delayed_variable_column<double>(const Data_set_view&, std::int32_t, const Index<double>&,
                                                     const Context&, std::int32_t, std::int32_t, Vec<double>&);
extern template void delayed_variable_column<float>(const Data_set_view&, std::int32_t, const Index<float>&,
                                                    const Context&, std::int32_t, std::int32_t, Vec<float>&);

// The signature every named history kernel shares: view, view series, row list (read only),
// context, the node's misc_index and integer as stored, result (overwritten). A declaration
// `History_kernel<double> kernel_x;` declares the function kernel_x with it.
template <class T>
using History_kernel = void(const Data_set_view& view, std::int32_t series, const Index<T>& rows,
                            const Context& context, std::int32_t misc_index, std::int32_t integer, Vec<T>& out);

// Op 45 as the nested-function programs over a view call it in double.
History_kernel<double> kernel_delay_double_set_program;

// The column of variable v over a row list through the view's column fetch: one value per
// entry, each what the view's single-value fetch gives (NaN for a row outside the series); the
// float form rounds each value once.
void fetch_history_column(const Data_set_view& view, std::int32_t series, const Index<double>& rows,
                          std::int32_t v, Vec<double>& out);
void fetch_history_column(const Data_set_view& view, std::int32_t series, const Index<float>& rows,
                          std::int32_t v, Vec<float>& out);

}  // namespace math
