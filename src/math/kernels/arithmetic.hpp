#pragma once
// Sums, differences, products, quotients and sign changes of whole column values, in the
// element type's own precision (the float kernels never round through double). Plain IEEE
// arithmetic: a zero divisor, an overflow or a NaN operand gives the infinity or NaN that the
// operation gives, nothing is tested. Negation inverts the sign bit and nothing else, so
// negating +0 gives -0 and a NaN keeps its payload.
//
// Arguments: the operands in the operator's order (a - b, a / b), then the result, which may be
// the same object as either operand (sums are accumulated as add(acc, term, acc)). Operands are
// left unchanged; the row count comes from a.

#include "math/kernels/vec.hpp"

namespace math {

void kernel_add_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out);
void kernel_add_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out);
void kernel_subtract_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out);
void kernel_subtract_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out);
void kernel_multiply_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out);
void kernel_multiply_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out);
void kernel_divide_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out);
void kernel_divide_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out);
void kernel_negate_double(const Vec<double>& a, Vec<double>& out);
void kernel_negate_float(const Vec<float>& a, Vec<float>& out);

}  // namespace math
