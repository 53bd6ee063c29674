/*
 * Each exported kernel forwards to one template for its operator, which hands the frame's unary
 * driver a per-element formula that holds the number by value.
 */
#include "math/kernels/scalar.hpp"

#include "math/kernels/frame.hpp"
#include "math/row/op_formulas.hpp"

namespace math {

namespace {

template <class T>
void multiply_scalar(const Vec<T>& a, Vec<T>& out, T x) {
  frame::unary(a, out, [x](T v) { return formula::multiply(v, x); });
}

template <class T>
void divide_scalar(const Vec<T>& a, Vec<T>& out, T x) {
  // Operand order matters here: an element 3 with x = 10 calls divide(3, 10), the element over the
  // number.
  frame::unary(a, out, [x](T v) { return formula::divide(v, x); });
}

}  // namespace

void kernel_multiply_scalar_double(const Vec<double>& a, Vec<double>& out, double x) {
  multiply_scalar(a, out, x);
}
void kernel_multiply_scalar_float(const Vec<float>& a, Vec<float>& out, float x) {
  multiply_scalar(a, out, x);
}
void kernel_divide_scalar_double(const Vec<double>& a, Vec<double>& out, double x) {
  divide_scalar(a, out, x);
}
void kernel_divide_scalar_float(const Vec<float>& a, Vec<float>& out, float x) {
  divide_scalar(a, out, x);
}

}  // namespace math
