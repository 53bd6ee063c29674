#pragma once
// The named double and float kernels of one operator, each a thin wrapper that hands the
// operator's shared element formula to the frame. Every kernel family's .cpp defines its
// members with these, so a kernel cannot pick up another type's formula or another operator's
// frame, and the frame's loops are instantiated in that .cpp alone. Only for those .cpp files.

#include "math/kernels/frame.hpp"
#include "math/row/op_formulas.hpp"

// kernel_<name>_double and kernel_<name>_float over (a, out), element function formula::<rule>.
#define PLX_UNARY_KERNELS(name, rule)                                                     \
  void kernel_##name##_double(const Vec<double>& a, Vec<double>& out) {                   \
    frame::unary(a, out, [](double x) { return formula::rule(x); });                      \
  }                                                                                       \
  void kernel_##name##_float(const Vec<float>& a, Vec<float>& out) {                      \
    frame::unary(a, out, [](float x) { return formula::rule(x); });                       \
  }

// kernel_<name>_double and kernel_<name>_float of a mathematics-library function: formula::<name>
// for a broadcast and the array form of the elementary functions over stored values, which
// gives the same bits.
#define PLX_LIBRARY_KERNELS(name)                                                             \
  void kernel_##name##_double(const Vec<double>& a, Vec<double>& out) {                       \
    frame::unary_arrays(a, out, [](double x) { return formula::name(x); },                    \
                        [](const double* p, double* o, std::size_t n) {                       \
                          elementary::apply(elementary::Function::name, p, o, n);             \
                        });                                                                   \
  }                                                                                           \
  void kernel_##name##_float(const Vec<float>& a, Vec<float>& out) {                          \
    frame::unary_arrays(a, out, [](float x) { return formula::name(x); },                     \
                        [](const float* p, float* o, std::size_t n) {                         \
                          elementary::apply(elementary::Function::name, p, o, n);             \
                        });                                                                   \
  }

// The same over (a, b, out).
#define PLX_BINARY_KERNELS(name, rule)                                                    \
  void kernel_##name##_double(const Vec<double>& a, const Vec<double>& b,                 \
                              Vec<double>& out) {                                         \
    frame::binary(a, b, out, [](double x, double y) { return formula::rule(x, y); });     \
  }                                                                                       \
  void kernel_##name##_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out) { \
    frame::binary(a, b, out, [](float x, float y) { return formula::rule(x, y); });       \
  }

// The same over (a, b, c, out); broadcast operands are expanded in place unless all three are.
#define PLX_TERNARY_KERNELS(name, rule)                                                   \
  void kernel_##name##_double(Vec<double>& a, Vec<double>& b, Vec<double>& c,             \
                              Vec<double>& out) {                                         \
    frame::ternary(a, b, c, out,                                                          \
                   [](double x, double y, double z) { return formula::rule(x, y, z); });  \
  }                                                                                       \
  void kernel_##name##_float(Vec<float>& a, Vec<float>& b, Vec<float>& c,                 \
                             Vec<float>& out) {                                           \
    frame::ternary(a, b, c, out,                                                          \
                   [](float x, float y, float z) { return formula::rule(x, y, z); });     \
  }
