// Calls of nested functions in the places that have no function bodies (constant folding, the
// settings' expressions, the display side): the call has no value, so it becomes the NaN
// constant and its arguments go with it.

#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"

namespace math {

void Expression::replace_call_without_body() {
  if (op.id == op::FUNCTION) reset();
}

}  // namespace math
