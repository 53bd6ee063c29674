#pragma once
// Selection, guards and ranges over whole column values: if, require, between and constrain.
// A number is true when it is greater than 0; +0, -0, negatives and NaN are false.
//
// - if(a, b, c): b's element where a is true, else c's, copied bit for bit (a NaN condition
//   selects c, a NaN in the branch not taken has no effect).
// - require(a): +0 where a is true, else the quiet NaN.
// - between(a, lo, hi): 1 when lo <= a <= hi, else +0; crossed bounds hold nothing.
// - constrain(a, lo, hi): a held within [lo, hi], the lower bound applied last, so it wins when
//   lo > hi; at equal values the bound is returned.
// between and constrain give the quiet NaN when any operand is NaN.
//
// Arguments: the operands in the operator's order, then the result, which may be any operand.
// The three-operand kernels expand their broadcast operands in place, unless all three are
// broadcasts: afterwards those operands are stored, with the same row values.

#include "math/kernels/vec.hpp"

namespace math {

void kernel_if_double(Vec<double>& a, Vec<double>& b, Vec<double>& c, Vec<double>& out);
void kernel_if_float(Vec<float>& a, Vec<float>& b, Vec<float>& c, Vec<float>& out);
void kernel_require_double(const Vec<double>& a, Vec<double>& out);
void kernel_require_float(const Vec<float>& a, Vec<float>& out);
void kernel_between_double(Vec<double>& a, Vec<double>& b, Vec<double>& c, Vec<double>& out);
void kernel_between_float(Vec<float>& a, Vec<float>& b, Vec<float>& c, Vec<float>& out);
void kernel_constrain_double(Vec<double>& a, Vec<double>& b, Vec<double>& c, Vec<double>& out);
void kernel_constrain_float(Vec<float>& a, Vec<float>& b, Vec<float>& c, Vec<float>& out);

}  // namespace math
