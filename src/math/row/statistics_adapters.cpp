/*
 * Lifts statistics that answer for one value or one row to whole columns, calling them element by
 * element. The occurrence functions share one template loop and differ only in element type and in
 * the statistic whose address they pass; density has its own loop, since it goes through row
 * positions instead of values. Each loop first resets the output, then appends in input order.
 */
#include "math/row/statistics_adapters.hpp"

#include "math/expr/expression.hpp"
#include "math/row/row_source.hpp"
#include "math/series/column_statistics.hpp"
#include "math/series/density.hpp"

#include <cstdint>
#include <vector>

namespace math {

namespace {

// Makes `out` an empty stored column with room for n elements (its buffer kept).
template <class T>
void start_stored(Vec<T>& out, std::size_t n) {
  // A count left nonzero would mark the column as a broadcast, and a reader such as
  // occurrences_column would ignore the elements appended later.
  out.count = 0;
  out.data.clear();
  out.data.reserve(n);
}

// Occurrences is deduced from the address passed in, so the statistic must be a single function,
// not an overload set. `out` must not be `values`: it is cleared before the stored elements are
// read.
template <class T, class Occurrences>
void occurrences_column(const Expression& child, const Vec<T>& values, const Data_set_view& view,
                        const Context& context, const std::vector<Bytecode>* programs, std::int32_t depth,
                        Vec<T>& out, Occurrences occurrences) {
  // A broadcast count below 0 cannot be formed by the kernels; it stands for no rows.
  const bool broadcast = values.count != 0;
  // Count 5 with value 2.0 gives five calls for 2.0; count 0 with three stored elements gives
  // three calls.
  const std::size_t n = broadcast ? static_cast<std::size_t>(values.count > 0 ? values.count : 0)
                                  : values.data.size();
  start_stored(out, n);
  Value_stack<T> stack;
  for (std::size_t i = 0; i < n; ++i) {
    const T value = broadcast ? values.value : values.data[i];
    T count = T(0);
    occurrences(child, value, view, context, programs, depth, stack, count);
    out.data.push_back(count);
  }
}

}  // namespace

void column_occurrences_double(const Expression& child, const Vec<double>& values, const Data_set_view& view,
                               const Context& context, const std::vector<Bytecode>* programs,
                               std::int32_t depth, Value_stack<Vec<double>>&, Vec<double>& out) {
  occurrences_column(child, values, view, context, programs, depth, out, &column_occurrences);
}

void column_occurrences_local_values(const Expression& child, const Vec<double>& values, const Data_set_view& view,
                                     const Context& context, const std::vector<Bytecode>* programs,
                                     std::int32_t depth, Value_stack<Vec<double>>&, Vec<double>& out) {
  occurrences_column(child, values, view, context, programs, depth, out, &column_occurrences_local);
}

void column_occurrences_float_values(const Expression& child, const Vec<float>& values,
                                     const Data_set_view& view, const Context& context,
                                     const std::vector<Bytecode>* programs, std::int32_t depth,
                                     Value_stack<Vec<float>>&, Vec<float>& out) {
  occurrences_column(child, values, view, context, programs, depth, out, &column_occurrences_float);
}

void column_density_float_set(const Expression& node, const Data_set_view& view, std::int32_t series,
                              const std::vector<std::int32_t>& rows, const View_rows*, const Context& context,
                              const std::vector<Bytecode>* programs, std::int32_t depth,
                              Value_stack<Vec<float>>&, Vec<float>& out) {
  start_stored(out, rows.size());
  Value_stack<float> stack;
  // Rows {4, 4, 2} give three elements, the first two for the same row; an empty list gives an
  // empty column.
  for (const std::int32_t r : rows) {
    std::int32_t position = r;
    // The source holds a pointer to position, so it is valid only within this iteration.
    const View_row source{&view, series, &position};
    float scratch = 0.0f;
    float density = 0.0f;
    column_density_float(node, &scratch, view, series, r, &source, context, programs, depth, stack, density);
    out.data.push_back(density);
  }
}

}  // namespace math
