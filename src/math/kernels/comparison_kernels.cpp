/*
 * Generates the double and float kernels from macros; the logical ones take differently named
 * formulas, since and, or, xor and not are C++ operator words.
 */
#include "math/kernels/comparison_kernels.hpp"

#include "math/kernels/family_wrappers.hpp"

namespace math {

PLX_BINARY_KERNELS(equal, equal)
PLX_BINARY_KERNELS(less, less)
PLX_BINARY_KERNELS(less_or_equal, less_or_equal)
PLX_BINARY_KERNELS(greater, greater)
PLX_BINARY_KERNELS(greater_or_equal, greater_or_equal)
PLX_BINARY_KERNELS(and, logical_and)
PLX_BINARY_KERNELS(or, logical_or)
PLX_BINARY_KERNELS(xor, logical_xor)
PLX_UNARY_KERNELS(not, logical_not)

}  // namespace math
