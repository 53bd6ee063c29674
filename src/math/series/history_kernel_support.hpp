#pragma once
// Shared by the history kernels' sources: the vector kernels they use, overloaded on the
// element type so that one template per history kernel serves both precisions (each forwards to
// the named kernel of its precision: float stays float, never promoted through the double
// kernels), and the macro that writes a family's named members as thin wrappers of its template.

#include "math/kernels/arithmetic.hpp"
#include "math/kernels/scalar.hpp"
#include "math/series/history_window.hpp"

namespace math::history {

inline void add(const Vec<double>& a, const Vec<double>& b, Vec<double>& out) { kernel_add_double(a, b, out); }
inline void add(const Vec<float>& a, const Vec<float>& b, Vec<float>& out) { kernel_add_float(a, b, out); }
inline void divide(const Vec<double>& a, const Vec<double>& b, Vec<double>& out) { kernel_divide_double(a, b, out); }
inline void divide(const Vec<float>& a, const Vec<float>& b, Vec<float>& out) { kernel_divide_float(a, b, out); }
inline void multiply_scalar(const Vec<double>& a, Vec<double>& out, double x) { kernel_multiply_scalar_double(a, out, x); }
inline void multiply_scalar(const Vec<float>& a, Vec<float>& out, float x) { kernel_multiply_scalar_float(a, out, x); }
inline void divide_scalar(const Vec<double>& a, Vec<double>& out, double x) { kernel_divide_scalar_double(a, out, x); }
inline void divide_scalar(const Vec<float>& a, Vec<float>& out, float x) { kernel_divide_scalar_float(a, out, x); }

}  // namespace math::history

// The eight named members of one history kernel family, each calling kernel<T>. Only the
// evaluator that calls a member differs. Expanded once, in the family's own source.
#define PLX_HISTORY_WRAPPER(name, T, kernel)                                                               \
  void name(const Data_set_view& view, std::int32_t series, const Index<T>& rows, const Context& context, \
            std::int32_t misc_index, std::int32_t integer, Vec<T>& out) {                                 \
    kernel<T>(view, series, rows, context, misc_index, integer, out);                                     \
  }
#define PLX_HISTORY_FAMILY(prefix, kernel)                             \
  PLX_HISTORY_WRAPPER(prefix##_double_set, double, kernel)             \
  PLX_HISTORY_WRAPPER(prefix##_double_set_program, double, kernel)     \
  PLX_HISTORY_WRAPPER(prefix##_double_columns, double, kernel)         \
  PLX_HISTORY_WRAPPER(prefix##_double_columns_program, double, kernel) \
  PLX_HISTORY_WRAPPER(prefix##_float_set, float, kernel)               \
  PLX_HISTORY_WRAPPER(prefix##_float_set_program, float, kernel)       \
  PLX_HISTORY_WRAPPER(prefix##_float_columns, float, kernel)           \
  PLX_HISTORY_WRAPPER(prefix##_float_columns_program, float, kernel)
