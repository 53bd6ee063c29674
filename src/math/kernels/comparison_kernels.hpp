#pragma once
// Comparisons and logic over whole column values: equal (also the equals sign of an equation),
// less, less_or_equal, greater, greater_or_equal, and, or, xor and not.
//
// Every element written is exactly 1 (true), +0 (false, never -0) or the quiet NaN (positive,
// no payload), which any NaN operand gives, even where the logical result would be decided
// without it (and(0, NaN) is NaN). Comparisons are exact in the element type: +0 equals -0.
// The logical operators read a number as true when it is greater than 0; not gives 1 for a
// value that is not greater than 0.
//
// Arguments: the operands in the operator's order (a < b), then the result, which may be either
// operand. Operands are left unchanged; the row count comes from a.

#include "math/kernels/vec.hpp"

namespace math {

void kernel_equal_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out);
void kernel_equal_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out);
void kernel_less_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out);
void kernel_less_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out);
void kernel_less_or_equal_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out);
void kernel_less_or_equal_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out);
void kernel_greater_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out);
void kernel_greater_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out);
void kernel_greater_or_equal_double(const Vec<double>& a, const Vec<double>& b,
                                    Vec<double>& out);
void kernel_greater_or_equal_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out);
void kernel_and_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out);
void kernel_and_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out);
void kernel_or_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out);
void kernel_or_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out);
void kernel_xor_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out);
void kernel_xor_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out);
void kernel_not_double(const Vec<double>& a, Vec<double>& out);
void kernel_not_float(const Vec<float>& a, Vec<float>& out);

}  // namespace math
