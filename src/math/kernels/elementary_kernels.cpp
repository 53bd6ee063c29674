#include "math/kernels/elementary_kernels.hpp"

#include "math/kernels/family_wrappers.hpp"

namespace math {

PLX_UNARY_KERNELS(sin, sin)
PLX_UNARY_KERNELS(cos, cos)
PLX_UNARY_KERNELS(tan, tan)
PLX_UNARY_KERNELS(asin, asin)
PLX_UNARY_KERNELS(acos, acos)
PLX_UNARY_KERNELS(atan, atan)
PLX_UNARY_KERNELS(sinh, sinh)
PLX_UNARY_KERNELS(cosh, cosh)
PLX_UNARY_KERNELS(tanh, tanh)
PLX_UNARY_KERNELS(exp, exp)
PLX_UNARY_KERNELS(log, log)
PLX_UNARY_KERNELS(sqrt, sqrt)
PLX_UNARY_KERNELS(abs, abs)
PLX_UNARY_KERNELS(asinh, asinh)
PLX_UNARY_KERNELS(acosh, acosh)
PLX_UNARY_KERNELS(atanh, atanh)

}  // namespace math
