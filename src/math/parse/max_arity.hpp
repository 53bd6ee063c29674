#pragma once
// The most arguments a call of an operator may have in formula text.

#include "math/expr/op_catalog.hpp"

#include <cstdint>
#include <limits>

namespace math::op {

// The catalogue arity, except for the operators a user may write with any number of
// arguments (the chainable arithmetic, equations, nested-function calls and the density) and
// the derivative, which also takes the variable and the order. Unknown ids answer 0.
inline std::int32_t max_arity(std::int32_t id) {
  switch (id) {
    case ADD:
    case SUBTRACT:
    case MULTIPLY:
    case DIVIDE:
    case POW:
    case EQUATION_EQUAL:
    case FUNCTION:
    case DENSITY:
      return std::numeric_limits<std::int32_t>::max();
    case DERIVATIVE:
      return 3;
    default:
      return arity(id);
  }
}

}  // namespace math::op
