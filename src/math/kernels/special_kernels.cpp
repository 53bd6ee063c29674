/*
 * Each macro line stands for an operator's double and float kernels, so the names must match the
 * pairs declared in the header.
 */
#include "math/kernels/special_kernels.hpp"

#include "math/kernels/family_wrappers.hpp"

namespace math {

PLX_UNARY_KERNELS(factorial, factorial)
PLX_UNARY_KERNELS(erf, erf)
PLX_UNARY_KERNELS(erfc, erfc)
PLX_UNARY_KERNELS(floor, floor)
PLX_UNARY_KERNELS(ceil, ceil)
PLX_UNARY_KERNELS(round, round)
PLX_UNARY_KERNELS(logistic, logistic)
PLX_UNARY_KERNELS(step, step)
PLX_UNARY_KERNELS(sgn, sgn)
PLX_UNARY_KERNELS(gauss, gauss)

}  // namespace math
