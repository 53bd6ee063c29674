#include "math/kernels/arithmetic.hpp"

#include "math/kernels/frame.hpp"
#include "math/row/op_formulas.hpp"

namespace math {

namespace {

// The element functions, as lambdas so that the frame's loops inline them.
template <class T>
inline constexpr auto add = [](T x, T y) { return formula::add(x, y); };
template <class T>
inline constexpr auto subtract = [](T x, T y) { return formula::subtract(x, y); };
template <class T>
inline constexpr auto multiply = [](T x, T y) { return formula::multiply(x, y); };
template <class T>
inline constexpr auto divide = [](T x, T y) { return formula::divide(x, y); };
template <class T>
inline constexpr auto negate = [](T x) { return formula::negate(x); };

}  // namespace

void kernel_add_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out) {
  frame::binary(a, b, out, add<double>);
}
void kernel_add_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out) {
  frame::binary(a, b, out, add<float>);
}
void kernel_subtract_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out) {
  frame::binary(a, b, out, subtract<double>);
}
void kernel_subtract_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out) {
  frame::binary(a, b, out, subtract<float>);
}
void kernel_multiply_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out) {
  frame::binary(a, b, out, multiply<double>);
}
void kernel_multiply_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out) {
  frame::binary(a, b, out, multiply<float>);
}
void kernel_divide_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out) {
  frame::binary(a, b, out, divide<double>);
}
void kernel_divide_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out) {
  frame::binary(a, b, out, divide<float>);
}
void kernel_negate_double(const Vec<double>& a, Vec<double>& out) {
  frame::unary(a, out, negate<double>);
}
void kernel_negate_float(const Vec<float>& a, Vec<float>& out) {
  frame::unary(a, out, negate<float>);
}

}  // namespace math
