#pragma once
// The value of every element-wise operator of the catalogue as a function of its operand
// values, for float and double. Every evaluator (one row in either precision, register
// programs, whole-column kernels) applies these, so the NaN, tie and rounding rules are stated
// once and cannot drift between them.
//
// Conventions: a value is true when it is greater than 0 (0, -0, negatives and NaN are false);
// comparisons and logical operators give exactly 1 or +0, and the quiet NaN when an operand they
// test is NaN. Arithmetic and library functions have no rule of their own for NaN, zeros or
// infinities: IEEE arithmetic and the mathematics library decide. Each formula is written in the
// order of its rounding steps; the build never fuses a multiply and an add.
//
// The trigonometric, hyperbolic, exponential, logarithm and power functions are those of
// elementary_functions.hpp, which give the same bits one element at a time and over arrays, so
// the column kernels may run them over whole columns.

#include "math/row/elementary_functions.hpp"
#include "math/row/guarded_special.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace math {

// The NaN an operator produces by rule: positive sign, quiet bit only.
template <class T>
inline constexpr T quiet_nan = std::numeric_limits<T>::quiet_NaN();
template <>
inline constexpr double quiet_nan<double> = std::bit_cast<double>(std::uint64_t{0x7FF8000000000000});
template <>
inline constexpr float quiet_nan<float> = std::bit_cast<float>(std::uint32_t{0x7FC00000});

namespace formula {

template <class T>
inline T truth(bool b) {
  return b ? T(1) : T(0);
}

template <class T>
inline bool either_nan(T a, T b) {
  return std::isnan(a) || std::isnan(b);
}

template <class T>
inline T add(T a, T b) { return a + b; }
template <class T>
inline T subtract(T a, T b) { return a - b; }
template <class T>
inline T multiply(T a, T b) { return a * b; }
// A zero divisor gives an infinity of the quotient's sign, 0/0 NaN.
template <class T>
inline T divide(T a, T b) { return a / b; }

template <class T>
inline T sin(T a) { return elementary::apply(elementary::Function::sin, a); }
template <class T>
inline T cos(T a) { return elementary::apply(elementary::Function::cos, a); }
template <class T>
inline T tan(T a) { return elementary::apply(elementary::Function::tan, a); }
template <class T>
inline T asin(T a) { return elementary::apply(elementary::Function::asin, a); }
template <class T>
inline T acos(T a) { return elementary::apply(elementary::Function::acos, a); }
template <class T>
inline T atan(T a) { return elementary::apply(elementary::Function::atan, a); }
// a is the ordinate, b the abscissa.
template <class T>
inline T atan2(T a, T b) { return std::atan2(a, b); }
template <class T>
inline T sinh(T a) { return elementary::apply(elementary::Function::sinh, a); }
template <class T>
inline T cosh(T a) { return elementary::apply(elementary::Function::cosh, a); }
template <class T>
inline T tanh(T a) { return elementary::apply(elementary::Function::tanh, a); }
template <class T>
inline T exp(T a) { return elementary::apply(elementary::Function::exp, a); }
template <class T>
inline T log(T a) { return elementary::apply(elementary::Function::log, a); }
template <class T>
inline T pow(T a, T b) { return elementary::pow(a, b); }
// The IEEE square root: NaN below 0, -0 for -0.
template <class T>
inline T sqrt(T a) { return std::sqrt(a); }
template <class T>
inline T floor(T a) { return std::floor(a); }
template <class T>
inline T ceil(T a) { return std::ceil(a); }

// The sign bit flipped: -0 for 0.
template <class T>
inline T negate(T a) { return -a; }
// The sign bit cleared; a NaN comes back bit for bit.
template <class T>
inline T abs(T a) { return std::isnan(a) ? a : std::fabs(a); }

// Γ(1 + a); NaN at the poles and wherever the result exceeds the type.
template <class T>
inline T factorial(T a) { return guarded_factorial(a); }
template <class T>
inline T erf(T a) { return guarded_erf(a); }
template <class T>
inline T erfc(T a) { return guarded_erfc(a); }
template <class T>
inline T asinh(T a) { return guarded_asinh(a); }
template <class T>
inline T acosh(T a) { return guarded_acosh(a); }
template <class T>
inline T atanh(T a) { return guarded_atanh(a); }

// No short circuit: both branches already exist; a NaN condition selects c.
template <class T>
inline T if_then_else(T a, T b, T c) { return a > T(0) ? b : c; }

template <class T>
inline T equal(T a, T b) { return either_nan(a, b) ? quiet_nan<T> : truth<T>(a == b); }
template <class T>
inline T less(T a, T b) { return either_nan(a, b) ? quiet_nan<T> : truth<T>(a < b); }
template <class T>
inline T less_or_equal(T a, T b) { return either_nan(a, b) ? quiet_nan<T> : truth<T>(a <= b); }
template <class T>
inline T greater(T a, T b) { return either_nan(a, b) ? quiet_nan<T> : truth<T>(a > b); }
template <class T>
inline T greater_or_equal(T a, T b) { return either_nan(a, b) ? quiet_nan<T> : truth<T>(a >= b); }

template <class T>
inline T logical_and(T a, T b) {
  return either_nan(a, b) ? quiet_nan<T> : truth<T>(a > T(0) && b > T(0));
}
template <class T>
inline T logical_or(T a, T b) {
  return either_nan(a, b) ? quiet_nan<T> : truth<T>(a > T(0) || b > T(0));
}
// The two truths are compared as numbers: the same result as comparing the bools, but a select
// that the column kernels' loops can vectorise.
template <class T>
inline T logical_xor(T a, T b) {
  const T truth_a = truth<T>(a > T(0));
  const T truth_b = truth<T>(b > T(0));
  return either_nan(a, b) ? quiet_nan<T> : truth<T>(truth_a != truth_b);
}
template <class T>
inline T logical_not(T a) { return std::isnan(a) ? quiet_nan<T> : truth<T>(a <= T(0)); }

template <class T>
inline T logistic(T a) { return T(1) / (exp(-a) + T(1)); }
template <class T>
inline T step(T a) { return std::isnan(a) ? quiet_nan<T> : truth<T>(a > T(0)); }
// +0 for either zero.
template <class T>
inline T sgn(T a) {
  if (std::isnan(a)) return quiet_nan<T>;
  if (a == T(0)) return T(0);
  return a < T(0) ? T(-1) : T(1);
}
template <class T>
inline T gauss(T a) {
  const T p = a * (-a);
  return exp(p);
}

// Equal operands give b, which shows for zeros of opposite sign: min(+0, -0) is -0.
template <class T>
inline T min(T a, T b) { return either_nan(a, b) ? quiet_nan<T> : (b > a ? a : b); }
template <class T>
inline T max(T a, T b) { return either_nan(a, b) ? quiet_nan<T> : (a > b ? a : b); }

// Floored modulo in four rounded steps, so the result has the sign of b (up to rounding near
// multiples of b); b = 0 or an infinite operand gives NaN. No remainder function: it gives other
// values near multiples of b.
template <class T>
inline T mod(T a, T b) {
  const T q = a / b;
  const T k = std::floor(q);
  const T p = b * k;
  return a - p;
}

// Halves away from zero; the sum with 0.5 is rounded to T before the floor, so the largest value
// below one half gives 1 and odd integers above 2^52 (2^23 in float) move one further out.
template <class T>
inline T round(T a) {
  if (a < T(0)) {
    const T s = a - T(0.5);
    return std::ceil(s);
  }
  const T s = a + T(0.5);
  return std::floor(s);
}

// 0 when a is true, else NaN.
template <class T>
inline T require(T a) { return a > T(0) ? T(0) : quiet_nan<T>; }

// Both bounds belong to the range; crossed bounds (b > c) hold no value.
template <class T>
inline T between(T a, T b, T c) {
  if (std::isnan(a) || std::isnan(b) || std::isnan(c)) return quiet_nan<T>;
  return truth<T>(b <= a && a <= c);
}

// a held within [b, c]; the lower bound is applied last, so it wins when b > c.
template <class T>
inline T constrain(T a, T b, T c) {
  if (std::isnan(a) || std::isnan(b) || std::isnan(c)) return quiet_nan<T>;
  const T m = c > a ? a : c;
  return m > b ? m : b;
}

}  // namespace formula

// The rounding of "round" as a function of its own, for the register programs.
inline double round_half_away_from_zero(double x) { return formula::round(x); }

}  // namespace math
