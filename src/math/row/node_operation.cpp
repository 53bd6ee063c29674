/*
 * Computes the value of one expression node at one row for three row sources: a view row, a series
 * row and a plain vector of values. Each entry point first offers the node to
 * variable_history_value, which reads the view, and otherwise runs the node_value switch with a
 * lambda that fetches Input Variables from its own source. The history test must come first,
 * because the switch answers those ids with NaN.
 */
#include "math/row/node_operation.hpp"

#include "math/data/data_series.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "math/row/history_row.hpp"
#include "math/row/node_switch.hpp"
#include "math/row/row_source.hpp"
#include "math/row/source_value.hpp"

#include <cstdint>
#include <vector>

namespace math {

namespace {

// The history forms on a raw variable read the view at (series, *row), whatever the row source.
bool variable_history_value(const Expression& node, const Data_set_view& view, int series, const int* row,
                            const Context& context, double* out) {
  // On false, out is left unwritten and the caller must compute the value; on true, out is final.
  if (!op::is_variable_history(node.op.id)) return false;
  *out = variable_history_row_double(node.op, view, series, row, context);
  return true;
}

}  // namespace

void evaluate_node_row_double(const Expression& node, const Data_set_view& view, int series, const int* row,
                              const View_row* source, const Context& context,
                              const Stack_slots<double>& slots, double* out) {
  if (variable_history_value(node, view, series, row, context, out)) return;
  *out = node_value<double>(node.op, slots, [source](std::int32_t x) { return source_value(*source, x); });
}

// The source pointer is dereferenced only inside the lambda, so only an Input Variable node
// touches it.
void Expression::apply_op_row_double_columns(const Expression& node, const Data_set_view& view, int series,
                                             const int* row, const Series_row* source, const Context& context,
                                             const Stack_slots<double>& slots, double* out) {
  if (variable_history_value(node, view, series, row, context, out)) return;
  *out = node_value<double>(node.op, slots, [source](std::int32_t x) { return source_value(*source, x); });
}

// Input Variables come from values here, yet view, series and row still matter: the raw-variable
// history forms read them.
void Expression::apply_op_row_double_folding(const Expression& node, const Data_set_view& view, int series,
                                             const int* row, const std::vector<double>* values,
                                             const Context& context, const Stack_slots<double>& slots,
                                             double* out) {
  if (variable_history_value(node, view, series, row, context, out)) return;
  *out = node_value<double>(node.op, slots, [values](std::int32_t x) { return source_value(*values, x); });
}

}  // namespace math
