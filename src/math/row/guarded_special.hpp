#pragma once
// The special functions of the operator catalogue (factorial, erf, erfc, asinh, acosh, atanh)
// and the two the factorial's derivative needs (digamma, tgamma), computed by Boost.Math in one
// translation unit so that its headers stay out of the evaluators.
//
// Every error the library can report (a domain error, a pole, an overflow of the result type)
// gives the quiet NaN instead of an exception or an infinity: these run per element on the hot
// path of every evaluator, and the operators have no infinite values. The library's own
// precision is kept: a double argument is evaluated in long double, a float one in double, and
// the result narrowed. erf and erfc hand a NaN argument back unchanged.

namespace math {

// Γ(1 + a), the sum made in the argument's type.
double guarded_factorial(double a);
float guarded_factorial(float a);
double guarded_erf(double a);
float guarded_erf(float a);
double guarded_erfc(double a);
float guarded_erfc(float a);
double guarded_asinh(double a);
float guarded_asinh(float a);
double guarded_acosh(double a);
float guarded_acosh(float a);
double guarded_atanh(double a);
float guarded_atanh(float a);
// Γ(x) and ψ(x), for the row derivative of the factorial (double only).
double guarded_tgamma(double x);
double guarded_digamma(double x);

}  // namespace math
