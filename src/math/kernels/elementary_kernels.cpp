/*
 * Binds each elementary function to the one-operand frame, through an array form or element by
 * element.
 */
#include "math/kernels/elementary_kernels.hpp"

#include "math/kernels/family_wrappers.hpp"

namespace math {

// Each name here must exist both in formula and in elementary::Function.
PLX_LIBRARY_KERNELS(sin)
PLX_LIBRARY_KERNELS(cos)
PLX_LIBRARY_KERNELS(tan)
PLX_LIBRARY_KERNELS(asin)
PLX_LIBRARY_KERNELS(acos)
PLX_LIBRARY_KERNELS(atan)
PLX_LIBRARY_KERNELS(sinh)
PLX_LIBRARY_KERNELS(cosh)
PLX_LIBRARY_KERNELS(tanh)
PLX_LIBRARY_KERNELS(exp)
PLX_LIBRARY_KERNELS(log)
PLX_UNARY_KERNELS(sqrt, sqrt)
PLX_UNARY_KERNELS(abs, abs)
PLX_UNARY_KERNELS(asinh, asinh)
PLX_UNARY_KERNELS(acosh, acosh)
PLX_UNARY_KERNELS(atanh, atanh)

}  // namespace math
