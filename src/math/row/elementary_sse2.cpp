// The elementary functions' loops at the baseline width, two doubles or four floats a step.

#include <sleef.h>

#include "math/row/elementary_loops.hpp"

#include <emmintrin.h>

#include <cstdint>

namespace math::elementary::detail {

namespace {

// Stateless operations for the shared loops. A mask has the same register type as the values, and
// each of its lanes must be all ones or all zeros.
struct Double_lanes {
  using T = double;
  using V = __m128d;
  using M = __m128d;
  static constexpr std::size_t width = 2;
  static V load(const double* p) { return _mm_loadu_pd(p); }
  static void store(double* p, V v) { _mm_storeu_pd(p, v); }
  static V set1(double x) { return _mm_set1_pd(x); }
  // A value compares unordered with itself only when it is NaN, so this needs no bit tests.
  static M is_nan(V x) { return _mm_cmpunord_pd(x, x); }
  static bool any(M m) { return _mm_movemask_pd(m) != 0; }
  static bool all(M m) { return _mm_movemask_pd(m) == 0x3; }
  // Takes a where the mask is set and b elsewhere, built from and, andnot and or because SSE2 has
  // no blend instruction.
  static V select(M m, V a, V b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
  // Sets the top mantissa bit and keeps the NaN's sign and payload. Only NaN lanes may use the
  // result: 1.0 would become 1.5.
  static V quieted(V x) { return _mm_or_pd(x, _mm_castsi128_pd(_mm_set1_epi64x(0x0008000000000000))); }
  static V default_nan() { return _mm_castsi128_pd(_mm_set1_epi64x(static_cast<std::int64_t>(0xFFF8000000000000u))); }
};

struct Float_lanes {
  using T = float;
  using V = __m128;
  using M = __m128;
  static constexpr std::size_t width = 4;
  static V load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, V v) { _mm_storeu_ps(p, v); }
  static V set1(float x) { return _mm_set1_ps(x); }
  static M is_nan(V x) { return _mm_cmpunord_ps(x, x); }
  static bool any(M m) { return _mm_movemask_ps(m) != 0; }
  // Four lanes give four sign bits, hence 0xF where the double form tests 0x3.
  static bool all(M m) { return _mm_movemask_ps(m) == 0xF; }
  static V select(M m, V a, V b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
  static V quieted(V x) { return _mm_or_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x00400000))); }
  static V default_nan() { return _mm_castsi128_ps(_mm_set1_epi32(static_cast<std::int32_t>(0xFFC00000u))); }
};

}  // namespace

PLX_ELEMENTARY_LOOPS(sse2_loops, Double_lanes, Float_lanes, d2_u10sse2, f4_u10sse2);

}  // namespace math::elementary::detail
