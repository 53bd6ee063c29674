/*
 * Fills operand columns for a column evaluation: the variable routine copies values out of a view
 * row by row, and the equal-to routine passes its kernel to the shared two-slot driver.
 */
#include "math/column/view_operands.hpp"

#include "math/column/column_fetch.hpp"
#include "math/data/data_set_view.hpp"
#include "math/kernels/comparison_kernels.hpp"
#include "math/kernels/frame.hpp"

namespace math {

void kernel_variable_double_set(const Index<Vec<double>>& rows, const View_rows& source, std::int32_t v,
                                Vec<double>& result) {
  const Data_set_view* view = source.view;
  if (view == nullptr || source.rows == nullptr || v < 0 || static_cast<std::size_t>(v) >= view->variables.size()) {
    column::nan_broadcast(rows, result);
    return;
  }
  const std::vector<std::int32_t>& listed = *source.rows;
  column::make_stored(result, listed.size());
  // The output is packed: listed rows 4 and 7 land in data[0] and data[1].
  for (std::size_t i = 0; i < listed.size(); ++i) view->get_value(source.series, listed[i], v, &result.data[i]);
}

void kernel_equal_double_stack_set(const Stack_slots<Vec<double>>& operands, Vec<double>& result) {
  frame::stack_slots(operands, result, kernel_equal_double);
}

}  // namespace math
