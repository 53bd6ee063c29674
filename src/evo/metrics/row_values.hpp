#pragma once
// The value of a tree at one view row by the display row evaluator (a nested-function call is
// NaN), on the caller's value stack: the row derivative and the implicit metric evaluate many
// rows on one stack, where a stack per value would allocate its slots again every time.

#include "math/column/display_programs.hpp"
#include "math/expr/expression.hpp"
#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"

#include <cstdint>

namespace math {

inline double evaluate_at_row(const Expression& e, const Data_set_view& view, std::int32_t series,
                              std::int32_t row, const Context& context, Value_stack<double>& stack) {
  const View_row source{&view, series, &row};
  double value = 0.0;
  e.evaluate_row_double(&view, series, &row, &source, &context, &column::no_programs(), stack, &value);
  return value;
}

}  // namespace math
