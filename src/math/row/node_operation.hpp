#pragma once
// The node operation of the evaluators that read a data view: the value of one expression node
// at one row from the values of its children, which the tree evaluators have already placed in
// consecutive slots (a, b, c in the order of the children). It never looks at the children.
//
// The forms over a data-set series row and over a plain value vector are math::Expression's
// apply_op_row_double_columns and apply_op_row_double_folding; all three differ only in where
// an Input Variable (id 2) reads its value. An id outside the catalogue, an operator without a
// value at a row and an invalid variable position give the quiet NaN; nothing is reported or
// thrown.

#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"

namespace math {

class Context;
class Data_set_view;
class Expression;

// `view`, `series` and `row` describe the same row as `source`; id 2 reads `source`: the
// view's lookup at its series and current row, NaN for an x_index outside the view's
// variable list.
void evaluate_node_row_double(const Expression& node, const Data_set_view& view, int series,
                              const int* row, const View_row* source, const Context& context,
                              const Stack_slots<double>& slots, double* out);

}  // namespace math
