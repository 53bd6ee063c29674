#pragma once
// The elementary functions of whole column values: sin, cos, tan, asin, acos, atan, sinh, cosh,
// tanh, exp, log, sqrt, abs, asinh, acosh and atanh.
//
// - The library group calls the mathematics library's function of the element type once per
//   element (sinf and the like in float, never widened) and special-cases nothing: log(0) is
//   -inf, log of a negative number NaN, tan has no pole test, exp overflows to +inf.
// - sqrt is the IEEE square root (-0 gives -0, a negative number NaN).
// - abs clears the sign bit of every number and hands a NaN back bit for bit.
// - asinh, acosh and atanh come from Boost.Math at its default precision (long double for a
//   double element, double for a float one) and give the quiet NaN wherever the library reports
//   an error or the result is not finite: acosh below 1, atanh at and beyond +-1, asinh and
//   acosh of an infinity.
//
// Arguments: the operand, then the result, which may be the operand.

#include "math/kernels/vec.hpp"

namespace math {

void kernel_sin_double(const Vec<double>& a, Vec<double>& out);
void kernel_sin_float(const Vec<float>& a, Vec<float>& out);
void kernel_cos_double(const Vec<double>& a, Vec<double>& out);
void kernel_cos_float(const Vec<float>& a, Vec<float>& out);
void kernel_tan_double(const Vec<double>& a, Vec<double>& out);
void kernel_tan_float(const Vec<float>& a, Vec<float>& out);
void kernel_asin_double(const Vec<double>& a, Vec<double>& out);
void kernel_asin_float(const Vec<float>& a, Vec<float>& out);
void kernel_acos_double(const Vec<double>& a, Vec<double>& out);
void kernel_acos_float(const Vec<float>& a, Vec<float>& out);
void kernel_atan_double(const Vec<double>& a, Vec<double>& out);
void kernel_atan_float(const Vec<float>& a, Vec<float>& out);
void kernel_sinh_double(const Vec<double>& a, Vec<double>& out);
void kernel_sinh_float(const Vec<float>& a, Vec<float>& out);
void kernel_cosh_double(const Vec<double>& a, Vec<double>& out);
void kernel_cosh_float(const Vec<float>& a, Vec<float>& out);
void kernel_tanh_double(const Vec<double>& a, Vec<double>& out);
void kernel_tanh_float(const Vec<float>& a, Vec<float>& out);
void kernel_exp_double(const Vec<double>& a, Vec<double>& out);
void kernel_exp_float(const Vec<float>& a, Vec<float>& out);
void kernel_log_double(const Vec<double>& a, Vec<double>& out);
void kernel_log_float(const Vec<float>& a, Vec<float>& out);
void kernel_sqrt_double(const Vec<double>& a, Vec<double>& out);
void kernel_sqrt_float(const Vec<float>& a, Vec<float>& out);
void kernel_abs_double(const Vec<double>& a, Vec<double>& out);
void kernel_abs_float(const Vec<float>& a, Vec<float>& out);
void kernel_asinh_double(const Vec<double>& a, Vec<double>& out);
void kernel_asinh_float(const Vec<float>& a, Vec<float>& out);
void kernel_acosh_double(const Vec<double>& a, Vec<double>& out);
void kernel_acosh_float(const Vec<float>& a, Vec<float>& out);
void kernel_atanh_double(const Vec<double>& a, Vec<double>& out);
void kernel_atanh_float(const Vec<float>& a, Vec<float>& out);

}  // namespace math
