#pragma once
// The row-source half of the instances that read a data view (the search and interface
// walkers): Input Variables through the view's lookup, bounded by its variable list, and the
// node operation over a view row.

#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/row/node_operation.hpp"
#include "math/row/op_formulas.hpp"
#include "math/row/row_source.hpp"
#include "math/row/source_value.hpp"
#include "math/row/value_stack.hpp"

#include <cstdint>

namespace math {

struct View_row_double {
  using value_type = double;
  using Source = View_row;

  static double entry_variable(const Data_set_view&, const View_row* source, std::int32_t x) {
    return source_value(*source, x);
  }

  static void node_op(const Expression& n, const Data_set_view& view, std::int32_t series,
                      const std::int32_t* row, const View_row* source, const Context& context,
                      const Stack_slots<double>& slots, double* out) {
    evaluate_node_row_double(n, view, series, row, source, context, slots, out);
  }
};

}  // namespace math
