// The shared preamble of the history operators, the row shifts and the delayed variable.

#include "math/series/history_window.hpp"

#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/row/history_row.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace math {

namespace {

// The 64-bit delta carries any negated 32-bit shift without overflow, and offset_row brings the
// sum back into range.
Index<double> offset_rows(const Index<double>& rows, std::int64_t delta) {
  Index<double> out;
  out.reserve(rows.size());
  for (const std::int32_t r : rows) out.push_back(offset_row(r, delta));
  return out;
}

}  // namespace

History_window history_window(const Data_set_view& view, const Context& context, std::int32_t misc_index,
                              std::int32_t integer) {
  History_window w;
  const std::int64_t count = raw_variable_modulus(context);
  // No division without a positive count: the node is unusable then whatever v would be.
  w.variable = count >= 1 ? static_cast<std::int32_t>(history_magnitude(misc_index) % count) : 0;
  // A negative limit becomes 0, so the divisor below is at least 1 and the modulus is always
  // defined.
  const std::int64_t limit = std::max<std::int64_t>(context.max_history_offset, 0);
  // With a limit of 10, an integer of -25 gives 25 % 11 = 3, while 11 wraps to 0.
  w.length = static_cast<std::int32_t>(history_magnitude(integer) % (limit + 1));
  // The order matters: the context is asked about the variable only once the count is positive and
  // the index is known to lie within the view. The remainder is not negative, so the cast to
  // size_t cannot turn it into a huge index.
  w.usable = count >= 1 && static_cast<std::size_t>(w.variable) < view.variables.size() &&
             context.is_allowed_raw_variable(w.variable) && context.max_history_offset >= 1;
  return w;
}

// k is widened before it is negated, since -INT32_MIN does not fit in 32 bits. Row 2 shifted by 3
// becomes -1, which reads NaN.
Index<double> shift_rows_double(const Index<double>& rows, std::int32_t k) { return offset_rows(rows, -std::int64_t{k}); }
Index<float> shift_rows_float(const Index<float>& rows, std::int32_t k) { return offset_rows(rows, -std::int64_t{k}); }
Index<double> advance_rows_double(const Index<double>& rows, std::int32_t k) { return offset_rows(rows, k); }
Index<float> advance_rows_float(const Index<float>& rows, std::int32_t k) { return offset_rows(rows, k); }

// Works in place, so a lag loop can reuse one list: after j calls an entry that began at r stands
// at r - j. Saturation keeps a very low row from wrapping round to a large positive one.
void step_rows_back(Index<double>& rows) {
  for (std::int32_t& r : rows) r = offset_row(r, -1);
}

void fetch_history_column(const Data_set_view& view, std::int32_t series, const Index<double>& rows,
                          std::int32_t v, Vec<double>& out) {
  Data_set_view::get_column_double(view, series, rows, v, &out);
}
void fetch_history_column(const Data_set_view& view, std::int32_t series, const Index<float>& rows,
                          std::int32_t v, Vec<float>& out) {
  Data_set_view::get_column_float(view, series, rows, v, &out);
}

template <class T>
void delayed_variable_column(const Data_set_view& view, std::int32_t series, const Index<T>& rows,
                             const Context& context, std::int32_t misc_index, std::int32_t integer, Vec<T>& out) {
  // For a rejected node this call has already filled out with NaN, so the early return still
  // leaves a complete result.
  const History_window w = open_history_window(view, context, misc_index, integer, rows.size(), out);
  if (!w.usable) return;
  // The shifted list is a temporary that lives until the fetch returns. With a length of 2, rows
  // {0, 1, 5} become {-2, -1, 3}: two NaNs, then the value at row 3.
  fetch_history_column(view, series, offset_rows(rows, -std::int64_t{w.length}), w.variable, out);
}

// The header declares these two instantiations extern, so the code that other source files link
// against is generated here.
template void delayed_variable_column<double>(const Data_set_view&, std::int32_t, const Index<double>&,
                                              const Context&, std::int32_t, std::int32_t, Vec<double>&);
template void delayed_variable_column<float>(const Data_set_view&, std::int32_t, const Index<float>&,
                                             const Context&, std::int32_t, std::int32_t, Vec<float>&);

void kernel_delay_double_set_program(const Data_set_view& view, std::int32_t series, const Index<double>& rows,
                                     const Context& context, std::int32_t misc_index, std::int32_t integer,
                                     Vec<double>& out) {
  delayed_variable_column(view, series, rows, context, misc_index, integer, out);
}

}  // namespace math
