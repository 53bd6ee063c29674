#pragma once
// Powers, floored modulo, the two-argument arctangent, minimum and maximum of whole column
// values, in the element type's own precision (the float kernels call powf, floorf and atan2f
// and never round through double).
//
// - pow(a, b): the library's power of a to b, one call per element, no rewrite for integral
//   exponents; its special values are the library's (pow(x, 0) = 1 and pow(1, y) = 1 even for
//   NaN).
// - mod(a, b): a - b * floor(a / b), each of the four steps rounded to the element type and never
//   fused, so results near multiples of b may fall just outside [0, b) ((-1e-20, 1) gives exactly
//   1); b = 0, an infinite operand or a NaN gives NaN.
// - atan2(a, b): the angle of the point (x = b, y = a).
// - min and max: a NaN operand gives the quiet NaN (positive, no payload), unlike fmin/fmax;
//   equal operands give b, which shows for zeros of opposite sign.
//
// Arguments: the operands in the operator's order, then the result, which may be either
// operand. Operands are left unchanged; the row count comes from a.
//
// The stack-slot members take a from slot `first` and b from slot `first + 1` of the handle and
// compute exactly what the explicit kernel computes; each `_set` / `_columns` pair is one
// function.

#include "math/kernels/vec.hpp"
#include "math/row/value_stack.hpp"

namespace math {

void kernel_pow_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out);
void kernel_pow_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out);
void kernel_min_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out);
void kernel_min_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out);
void kernel_max_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out);
void kernel_max_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out);
void kernel_mod_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out);
void kernel_mod_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out);
void kernel_atan2_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out);
void kernel_atan2_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out);

void kernel_pow_double_stack_set(const Stack_slots<Vec<double>>& slots, Vec<double>& out);
void kernel_pow_float_stack_set(const Stack_slots<Vec<float>>& slots, Vec<float>& out);
void kernel_min_double_stack_set(const Stack_slots<Vec<double>>& slots, Vec<double>& out);
void kernel_min_float_stack_set(const Stack_slots<Vec<float>>& slots, Vec<float>& out);
void kernel_max_double_stack_set(const Stack_slots<Vec<double>>& slots, Vec<double>& out);
void kernel_max_float_stack_set(const Stack_slots<Vec<float>>& slots, Vec<float>& out);

inline constexpr auto& kernel_pow_double_stack_columns = kernel_pow_double_stack_set;
inline constexpr auto& kernel_pow_float_stack_columns = kernel_pow_float_stack_set;
inline constexpr auto& kernel_min_double_stack_columns = kernel_min_double_stack_set;
inline constexpr auto& kernel_min_float_stack_columns = kernel_min_float_stack_set;
inline constexpr auto& kernel_max_double_stack_columns = kernel_max_double_stack_set;
inline constexpr auto& kernel_max_float_stack_columns = kernel_max_float_stack_set;

}  // namespace math
