// The elementary functions' loops at the AVX width, four doubles or eight floats a step; this
// file alone is compiled for AVX and runs only where the processor has it.

#include <sleef.h>

#include "math/row/elementary_loops.hpp"

#include <immintrin.h>

#include <cstdint>

namespace math::elementary::detail {

namespace {

struct Double_lanes {
  using T = double;
  using V = __m256d;
  using M = __m256d;
  static constexpr std::size_t width = 4;
  static V load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
  static V set1(double x) { return _mm256_set1_pd(x); }
  // A value compares unordered with itself only when it is NaN. Each lane becomes all ones or all
  // zeros, so its sign bit alone answers movemask and blendv.
  static M is_nan(V x) { return _mm256_cmp_pd(x, x, _CMP_UNORD_Q); }
  static bool any(M m) { return _mm256_movemask_pd(m) != 0; }
  static bool all(M m) { return _mm256_movemask_pd(m) == 0xF; }
  // blendv takes its second operand where the mask is set, hence the swapped order: select reads
  // as m ? a : b.
  static V select(M m, V a, V b) { return _mm256_blendv_pd(b, a, m); }
  // Sets the top mantissa bit and keeps the sign and payload. The OR stays in floating-point form
  // because the 256-bit integer OR needs AVX2.
  static V quieted(V x) { return _mm256_or_pd(x, _mm256_castsi256_pd(_mm256_set1_epi64x(0x0008000000000000))); }
  static V default_nan() {
    return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<std::int64_t>(0xFFF8000000000000u)));
  }
};

struct Float_lanes {
  using T = float;
  using V = __m256;
  using M = __m256;
  static constexpr std::size_t width = 8;
  static V load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static V set1(float x) { return _mm256_set1_ps(x); }
  static M is_nan(V x) { return _mm256_cmp_ps(x, x, _CMP_UNORD_Q); }
  static bool any(M m) { return _mm256_movemask_ps(m) != 0; }
  // One sign bit per lane, so eight set bits mean eight NaN lanes.
  static bool all(M m) { return _mm256_movemask_ps(m) == 0xFF; }
  static V select(M m, V a, V b) { return _mm256_blendv_ps(b, a, m); }
  static V quieted(V x) { return _mm256_or_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x00400000))); }
  static V default_nan() { return _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<std::int32_t>(0xFFC00000u))); }
};

}  // namespace

// The header's extern declaration gives this const table external linkage, so the dispatcher can
// reach it.
PLX_ELEMENTARY_LOOPS(avx_loops, Double_lanes, Float_lanes, d4_u10avx, f8_u10avx);

}  // namespace math::elementary::detail
