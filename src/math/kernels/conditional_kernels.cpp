/*
 * Binds shared element formulas to the frame's one- and three-operand loops.
 */
#include "math/kernels/conditional_kernels.hpp"

#include "math/kernels/family_wrappers.hpp"

namespace math {

// The rule has its own name because `if` is a keyword: formula::if would not parse.
PLX_TERNARY_KERNELS(if, if_then_else)
PLX_UNARY_KERNELS(require, require)
PLX_TERNARY_KERNELS(between, between)
PLX_TERNARY_KERNELS(constrain, constrain)

}  // namespace math
