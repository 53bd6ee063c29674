#pragma once
// A column value multiplied or divided by one number of its element type, for the moving-window
// operators and the tree walkers. Arguments: (operand, result, number); the result may be the
// operand, and used in place on a stored value a kernel rewrites the elements where they are.
//
// Division is the quotient by the number itself, never a product with its reciprocal: 3 / 10
// rounds to 0.3 in double, while 3 * (1 / 10) gives 0.30000000000000004.

#include "math/kernels/vec.hpp"

namespace math {

void kernel_multiply_scalar_double(const Vec<double>& a, Vec<double>& out, double x);
void kernel_multiply_scalar_float(const Vec<float>& a, Vec<float>& out, float x);
void kernel_divide_scalar_double(const Vec<double>& a, Vec<double>& out, double x);
void kernel_divide_scalar_float(const Vec<float>& a, Vec<float>& out, float x);

// Scaling by the modified moving average's factor is the same product.
inline constexpr auto& kernel_scale_double = kernel_multiply_scalar_double;
inline constexpr auto& kernel_scale_float = kernel_multiply_scalar_float;

}  // namespace math
