#pragma once
// The special functions, rounding and shaping operators of whole column values: factorial,
// erf, erfc, floor, ceil, round, logistic, step, sgn and gauss.
//
// - factorial(a) = Γ(1 + a), the sum rounded to the element type; erf and erfc. Boost.Math at its
//   default precision (long double for a double element, double for a float one). Every error
//   the library reports gives the quiet NaN, never an exception or an infinity: the poles at the
//   negative integers, and results beyond the type (past about 170.62 in double, 34.04 in
//   float). erf and erfc hand a NaN operand back with its own bits.
// - floor and ceil are the library's; round takes halves away from zero as
//   a < 0 ? ceil(a - 0.5) : floor(a + 0.5), the sum rounded first (so 0.49999999999999994 gives
//   1 and -0 gives +0).
// - step: 1 for a > 0, else +0; sgn: -1, +0 or 1; both give the quiet NaN for a NaN.
// - gauss: exp(a * (-a)); logistic: 1 / (1 + exp(-a)).
//
// Arguments: the operand, then the result, which may be the operand.

#include "math/kernels/vec.hpp"

namespace math {

void kernel_factorial_double(const Vec<double>& a, Vec<double>& out);
void kernel_factorial_float(const Vec<float>& a, Vec<float>& out);
void kernel_erf_double(const Vec<double>& a, Vec<double>& out);
void kernel_erf_float(const Vec<float>& a, Vec<float>& out);
void kernel_erfc_double(const Vec<double>& a, Vec<double>& out);
void kernel_erfc_float(const Vec<float>& a, Vec<float>& out);
void kernel_floor_double(const Vec<double>& a, Vec<double>& out);
void kernel_floor_float(const Vec<float>& a, Vec<float>& out);
void kernel_ceil_double(const Vec<double>& a, Vec<double>& out);
void kernel_ceil_float(const Vec<float>& a, Vec<float>& out);
void kernel_round_double(const Vec<double>& a, Vec<double>& out);
void kernel_round_float(const Vec<float>& a, Vec<float>& out);
void kernel_logistic_double(const Vec<double>& a, Vec<double>& out);
void kernel_logistic_float(const Vec<float>& a, Vec<float>& out);
void kernel_step_double(const Vec<double>& a, Vec<double>& out);
void kernel_step_float(const Vec<float>& a, Vec<float>& out);
void kernel_sgn_double(const Vec<double>& a, Vec<double>& out);
void kernel_sgn_float(const Vec<float>& a, Vec<float>& out);
void kernel_gauss_double(const Vec<double>& a, Vec<double>& out);
void kernel_gauss_float(const Vec<float>& a, Vec<float>& out);

}  // namespace math
