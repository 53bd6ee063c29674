#include "math/kernels/arithmetic.hpp"
#include "math/kernels/isa_clones.hpp"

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

// The arithmetic kernels are the inner loop of whole-column evaluation, so each has AVX-512
// and AVX2 variants chosen at run time. All perform the same IEEE operations element by element (no
// contraction, no reassociation), so they give the same bits.
#if defined(__clang__)
// Clang does not combine flatten with target_clones; it inlines the frame into each variant.
#define PLX_KERNEL_CLONES PLX_ISA_CLONES
#else
#define PLX_KERNEL_CLONES PLX_ISA_CLONES __attribute__((flatten))
#endif

PLX_KERNEL_CLONES void kernel_add_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out) {
  frame::binary(a, b, out, add<double>);
}
PLX_KERNEL_CLONES void kernel_add_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out) {
  frame::binary(a, b, out, add<float>);
}
PLX_KERNEL_CLONES void kernel_subtract_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out) {
  frame::binary(a, b, out, subtract<double>);
}
PLX_KERNEL_CLONES void kernel_subtract_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out) {
  frame::binary(a, b, out, subtract<float>);
}
PLX_KERNEL_CLONES void kernel_multiply_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out) {
  frame::binary(a, b, out, multiply<double>);
}
PLX_KERNEL_CLONES void kernel_multiply_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out) {
  frame::binary(a, b, out, multiply<float>);
}
PLX_KERNEL_CLONES void kernel_divide_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out) {
  frame::binary(a, b, out, divide<double>);
}
PLX_KERNEL_CLONES void kernel_divide_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out) {
  frame::binary(a, b, out, divide<float>);
}
PLX_KERNEL_CLONES void kernel_negate_double(const Vec<double>& a, Vec<double>& out) {
  frame::unary(a, out, negate<double>);
}
PLX_KERNEL_CLONES void kernel_negate_float(const Vec<float>& a, Vec<float>& out) {
  frame::unary(a, out, negate<float>);
}

#undef PLX_KERNEL_CLONES

}  // namespace math
