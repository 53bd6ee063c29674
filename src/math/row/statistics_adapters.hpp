#pragma once
// The per-row statistics (occurrences, density) for a whole column, for the column evaluators:
// one statistic call per element, each on a value stack this call creates and destroys, so the
// caller's column stacks are never touched. Equal values and rows hit the statistics' caches.
// Each output becomes a stored column (never a broadcast), reserved in full before the loop.

#include "math/kernels/vec.hpp"
#include "math/row/value_stack.hpp"

#include <cstdint>
#include <vector>

namespace math {

class Bytecode;
class Context;
class Data_set_view;
class Expression;
struct View_rows;

// out[i] = the search-side occurrences of `child` for the value at element i of `values` (its
// broadcast value for every one of its rows when it is a broadcast). The column stack is not
// used.
void column_occurrences_double(const Expression& child, const Vec<double>& values, const Data_set_view& view,
                               const Context& context, const std::vector<Bytecode>* programs,
                               std::int32_t depth, Value_stack<Vec<double>>& unused, Vec<double>& out);
// The display side's form, through column_occurrences_local (the display caches).
void column_occurrences_local_values(const Expression& child, const Vec<double>& values, const Data_set_view& view,
                                     const Context& context, const std::vector<Bytecode>* programs,
                                     std::int32_t depth, Value_stack<Vec<double>>& unused, Vec<double>& out);
// The same in single precision, through column_occurrences_float.
void column_occurrences_float_values(const Expression& child, const Vec<float>& values,
                                     const Data_set_view& view, const Context& context,
                                     const std::vector<Bytecode>* programs, std::int32_t depth,
                                     Value_stack<Vec<float>>& unused, Vec<float>& out);
// out[i] = column_density_float of `node` at view row rows[i] of view series `series`, in list
// order, each row its own View_row source. The source and the column stack are not used.
void column_density_float_set(const Expression& node, const Data_set_view& view, std::int32_t series,
                              const std::vector<std::int32_t>& rows, const View_rows* unused_source,
                              const Context& context, const std::vector<Bytecode>* programs,
                              std::int32_t depth, Value_stack<Vec<float>>& unused, Vec<float>& out);

}  // namespace math
