#include "math/row/node_operation.hpp"

#include "math/data/data_series.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "math/row/history_row.hpp"
#include "math/row/node_switch.hpp"
#include "math/row/row_source.hpp"

#include <cstdint>
#include <vector>

namespace math {

namespace {

// The history forms on a raw variable read the view at (series, *row), whatever the row source.
bool variable_history_value(const Expression& node, const Data_set_view& view, int series, const int* row,
                            const Context& context, double* out) {
  if (!op::is_variable_history(node.op.id)) return false;
  *out = variable_history_row_double(node.op, view, series, row, context);
  return true;
}

}  // namespace

void evaluate_node_row_double(const Expression& node, const Data_set_view& view, int series, const int* row,
                              const View_row* source, const Context& context,
                              const Stack_slots<double>& slots, double* out) {
  if (variable_history_value(node, view, series, row, context, out)) return;
  *out = node_value<double>(node.op, slots, [source](std::int32_t x) {
    const Data_set_view& view = *source->view;
    if (x < 0 || static_cast<std::size_t>(x) >= view.variables.size()) return quiet_nan<double>;
    double value;
    view.get_value(source->series, *source->row, x, &value);
    return value;
  });
}

void Expression::apply_op_row_double_columns(const Expression& node, const Data_set_view& view, int series,
                                             const int* row, const Series_row* source, const Context& context,
                                             const Stack_slots<double>& slots, double* out) {
  if (variable_history_value(node, view, series, row, context, out)) return;
  *out = node_value<double>(node.op, slots, [source](std::int32_t x) {
    const auto& columns = source->series->x;
    const std::int32_t row = *source->row;
    if (x < 0 || static_cast<std::size_t>(x) >= columns.size() || row < 0 ||
        row >= columns.front().size())
      return quiet_nan<double>;
    // The columns of a series are as long as the first one, unless a damaged file broke that.
    const auto& column = columns[static_cast<std::size_t>(x)];
    return row < column.size() ? column[row] : quiet_nan<double>;
  });
}

void Expression::apply_op_row_double_folding(const Expression& node, const Data_set_view& view, int series,
                                             const int* row, const std::vector<double>* values,
                                             const Context& context, const Stack_slots<double>& slots,
                                             double* out) {
  if (variable_history_value(node, view, series, row, context, out)) return;
  *out = node_value<double>(node.op, slots, [values](std::int32_t x) {
    if (x < 0 || static_cast<std::uint64_t>(x) >= values->size()) return quiet_nan<double>;
    return (*values)[static_cast<std::size_t>(x)];
  });
}

}  // namespace math
