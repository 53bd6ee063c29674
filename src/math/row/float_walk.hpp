#pragma once
// The single-precision row walk: the search form's deep walker on float values, reached from
// the float forms of the occurrences and density statistics (`Expression::walk_row_float`).
// Data, constants and the double statistics are rounded to float where they enter; sums run in
// float in the double walker's order; the modified average keeps its coefficients and blend in
// double; the special functions give NaN past the largest float.

#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"

namespace math {

class Context;
class Data_set_view;
class Expression;

// The node operation in float: the value of one element-wise node from its operands' slots;
// id 2 reads `source` (the view's lookup at its series and current row, rounded to float).
void evaluate_node_row_float(const Expression& node, const Data_set_view& view, int series,
                             const int* row, const View_row* source, const Context& context,
                             const Stack_slots<float>& slots, float* out);

}  // namespace math
