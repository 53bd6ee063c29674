#pragma once
// The array loops of the elementary functions at one vector width, instantiated once per width
// in elementary_<width>.cpp, each compiled for its instruction set; included there only, after
// the vectorised library's header. Dispatch and the one-element forms are in
// elementary_functions.cpp.

#include "math/row/elementary_functions.hpp"

#include <cstddef>

namespace math::elementary::detail {

template <class T>
using Unary_loop = void (*)(const T*, T*, std::size_t);
template <class T>
using Pow_loop = void (*)(const T*, std::size_t, const T*, std::size_t, T*, std::size_t);

// The loops of one vector width, by Function.
struct Loops {
  Unary_loop<double> double_loops[function_count];
  Unary_loop<float> float_loops[function_count];
  Pow_loop<double> pow_double;
  Pow_loop<float> pow_float;
};

extern const Loops sse2_loops;
extern const Loops avx_loops;
extern const Loops avx512_loops;

// A NaN result as the header describes: lanes where r is NaN become the quieted x when x is
// NaN, else the default NaN. V is the traits' vector type.
// NaN results are rare enough that a vector without one skips the selects.
template <class W>
inline typename W::V settle_nan(typename W::V x, typename W::V r) {
  const auto nan_r = W::is_nan(r);
  if (!W::any(nan_r)) return r;
  return W::select(nan_r, W::select(W::is_nan(x), W::quieted(x), W::default_nan()), r);
}
template <class W>
inline typename W::V settle_nan(typename W::V x, typename W::V y, typename W::V r) {
  const auto nan_r = W::is_nan(r);
  if (!W::any(nan_r)) return r;
  const auto from_y = W::select(W::is_nan(y), W::quieted(y), W::default_nan());
  return W::select(nan_r, W::select(W::is_nan(x), W::quieted(x), from_y), r);
}

// F is the library function of the width (a template argument: the library declares its
// functions with attributes that a function-pointer parameter type would not match).
// A stretch shorter than the width runs through one full vector of copies; the lanes past the
// end hold 1, in the domain of every function, and are not written back.
template <class W, auto F>
void unary_loop(const typename W::T* a, typename W::T* o, std::size_t n) {
  using T = typename W::T;
  constexpr std::size_t w = W::width;
  std::size_t i = 0;
  for (; i + w <= n; i += w) {
    const typename W::V x = W::load(a + i);
    // Every function gives a NaN for a NaN, which settle_nan makes the quieted operand: a
    // vector of NaNs alone (the common case once a NaN has spread through a formula's rows)
    // needs no call.
    if (W::all(W::is_nan(x))) {
      W::store(o + i, W::quieted(x));
      continue;
    }
    W::store(o + i, settle_nan<W>(x, F(x)));
  }
  if (i == n) return;
  T in[w];
  T out[w];
  for (std::size_t j = 0; j < w; ++j) in[j] = i + j < n ? a[i + j] : T(1);
  const typename W::V x = W::load(in);
  W::store(out, settle_nan<W>(x, F(x)));
  for (std::size_t j = 0; i + j < n; ++j) o[i + j] = out[j];
}

template <class W, auto F>
void pow_loop(const typename W::T* a, std::size_t a_step, const typename W::T* b, std::size_t b_step,
              typename W::T* o, std::size_t n) {
  using T = typename W::T;
  using V = typename W::V;
  constexpr std::size_t w = W::width;
  // A broadcast operand is read once, before anything is written.
  const V a_all = W::set1(a_step == 0 && n != 0 ? a[0] : T(1));
  const V b_all = W::set1(b_step == 0 && n != 0 ? b[0] : T(1));
  std::size_t i = 0;
  for (; i + w <= n; i += w) {
    const V x = a_step == 0 ? a_all : W::load(a + i);
    const V y = b_step == 0 ? b_all : W::load(b + i);
    W::store(o + i, settle_nan<W>(x, y, F(x, y)));
  }
  if (i == n) return;
  T in_a[w];
  T in_b[w];
  T out[w];
  W::store(in_a, a_all);
  W::store(in_b, b_all);
  for (std::size_t j = 0; i + j < n; ++j) {
    if (a_step != 0) in_a[j] = a[i + j];
    if (b_step != 0) in_b[j] = b[i + j];
  }
  const V x = W::load(in_a);
  const V y = W::load(in_b);
  W::store(out, settle_nan<W>(x, y, F(x, y)));
  for (std::size_t j = 0; i + j < n; ++j) o[i + j] = out[j];
}

}  // namespace math::elementary::detail

// The table `name` of one width: D and F its traits for double and float, dsuffix and fsuffix
// the library's name suffixes for them (d4_u10avx and f8_u10avx, ...).
#define PLX_ELEMENTARY_LOOPS(name, D, F, dsuffix, fsuffix)                                               \
  const Loops name = {                                                                                   \
      {&unary_loop<D, Sleef_cinz_sin##dsuffix>, &unary_loop<D, Sleef_cinz_cos##dsuffix>,                 \
       &unary_loop<D, Sleef_cinz_tan##dsuffix>, &unary_loop<D, Sleef_cinz_asin##dsuffix>,                \
       &unary_loop<D, Sleef_cinz_acos##dsuffix>, &unary_loop<D, Sleef_cinz_atan##dsuffix>,               \
       &unary_loop<D, Sleef_cinz_sinh##dsuffix>, &unary_loop<D, Sleef_cinz_cosh##dsuffix>,               \
       &unary_loop<D, Sleef_cinz_tanh##dsuffix>, &unary_loop<D, Sleef_cinz_exp##dsuffix>,                \
       &unary_loop<D, Sleef_cinz_log##dsuffix>},                                                         \
      {&unary_loop<F, Sleef_cinz_sin##fsuffix>, &unary_loop<F, Sleef_cinz_cos##fsuffix>,                 \
       &unary_loop<F, Sleef_cinz_tan##fsuffix>, &unary_loop<F, Sleef_cinz_asin##fsuffix>,                \
       &unary_loop<F, Sleef_cinz_acos##fsuffix>, &unary_loop<F, Sleef_cinz_atan##fsuffix>,               \
       &unary_loop<F, Sleef_cinz_sinh##fsuffix>, &unary_loop<F, Sleef_cinz_cosh##fsuffix>,               \
       &unary_loop<F, Sleef_cinz_tanh##fsuffix>, &unary_loop<F, Sleef_cinz_exp##fsuffix>,                \
       &unary_loop<F, Sleef_cinz_log##fsuffix>},                                                         \
      &pow_loop<D, Sleef_cinz_pow##dsuffix>,                                                             \
      &pow_loop<F, Sleef_cinz_pow##fsuffix>,                                                             \
  }
