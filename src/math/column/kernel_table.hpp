#pragma once
// The element-wise kernels the column dispatcher calls, by element type, so that one dispatcher
// template serves float and double: Kernels<T>::sin is kernel_sin_double or kernel_sin_float.
//
// An operator whose named kernels are not built yet takes its member from Frame_kernels, which
// runs the operator's shared element formula through the shared kernel frame: exactly what the
// named kernel computes. Naming the kernel in Kernels<double> and Kernels<float> (one line each)
// hides that member. Only for the column dispatcher's .cpp.

#include "math/kernels/arithmetic.hpp"
#include "math/kernels/frame.hpp"
#include "math/kernels/stack_slot.hpp"
#include "math/row/op_formulas.hpp"

namespace math::column {

#define PLX_FRAME_UNARY(name, rule) \
  static void name(const Vec<T>& a, Vec<T>& out) { frame::unary(a, out, [](T x) { return formula::rule(x); }); }
#define PLX_FRAME_BINARY(name, rule)                                       \
  static void name(const Vec<T>& a, const Vec<T>& b, Vec<T>& out) {        \
    frame::binary(a, b, out, [](T x, T y) { return formula::rule(x, y); }); \
  }
#define PLX_FRAME_STACK(name, rule)                                                           \
  static void name(const Stack_slots<Vec<T>>& slots, Vec<T>& out) {                           \
    frame::stack_slots(slots, out, [](const Vec<T>& a, const Vec<T>& b, Vec<T>& o) {          \
      frame::binary(a, b, o, [](T x, T y) { return formula::rule(x, y); });                   \
    });                                                                                       \
  }

template <class T>
struct Frame_kernels {
  PLX_FRAME_UNARY(sin, sin)
  PLX_FRAME_UNARY(cos, cos)
  PLX_FRAME_UNARY(factorial, factorial)
  PLX_FRAME_UNARY(exp, exp)
  PLX_FRAME_UNARY(log, log)
  PLX_FRAME_UNARY(abs, abs)
  PLX_FRAME_UNARY(logistic, logistic)
  PLX_FRAME_UNARY(step, step)
  PLX_FRAME_UNARY(sgn, sgn)
  PLX_FRAME_UNARY(gauss, gauss)
  PLX_FRAME_UNARY(floor, floor)
  PLX_FRAME_UNARY(ceil, ceil)
  PLX_FRAME_UNARY(round, round)
  PLX_FRAME_UNARY(tan, tan)
  PLX_FRAME_UNARY(logical_not, logical_not)
  PLX_FRAME_UNARY(tanh, tanh)
  PLX_FRAME_UNARY(sqrt, sqrt)
  PLX_FRAME_UNARY(asin, asin)
  PLX_FRAME_UNARY(acos, acos)
  PLX_FRAME_UNARY(atan, atan)
  PLX_FRAME_UNARY(require, require)
  PLX_FRAME_UNARY(erf, erf)
  PLX_FRAME_UNARY(erfc, erfc)
  PLX_FRAME_UNARY(sinh, sinh)
  PLX_FRAME_UNARY(cosh, cosh)
  PLX_FRAME_UNARY(asinh, asinh)
  PLX_FRAME_UNARY(acosh, acosh)
  PLX_FRAME_UNARY(atanh, atanh)
  PLX_FRAME_BINARY(equal, equal)
  PLX_FRAME_STACK(pow_stack, pow)
  PLX_FRAME_STACK(min_stack, min)
  PLX_FRAME_STACK(max_stack, max)
};

#undef PLX_FRAME_UNARY
#undef PLX_FRAME_BINARY
#undef PLX_FRAME_STACK

template <class T>
struct Kernels;

template <>
struct Kernels<double> : Frame_kernels<double> {
  static constexpr auto& add = kernel_add_double;
  static constexpr auto& divide = kernel_divide_double;
  static constexpr auto& negate = kernel_negate_double;
  static constexpr auto& subtract_stack = kernel_subtract_double_stack_set;
  static constexpr auto& multiply_stack = kernel_multiply_double_stack_set;
};

template <>
struct Kernels<float> : Frame_kernels<float> {
  static constexpr auto& add = kernel_add_float;
  static constexpr auto& divide = kernel_divide_float;
  static constexpr auto& negate = kernel_negate_float;
  static constexpr auto& subtract_stack = kernel_subtract_float_stack_set;
  static constexpr auto& multiply_stack = kernel_multiply_float_stack_set;
};

}  // namespace math::column
