// The elementary functions' loops at the AVX-512 width, eight doubles or sixteen floats a step;
// this file alone is compiled for AVX-512F and runs only where the processor has it.

#include <sleef.h>

#include "math/row/elementary_loops.hpp"

#include <immintrin.h>

#include <cstdint>

namespace math::elementary::detail {

namespace {

// Comparisons here give a bit mask, one bit per lane, instead of a vector of wide lanes, so any
// and all are plain integer tests.
struct Double_lanes {
  using T = double;
  using V = __m512d;
  using M = __mmask8;
  static constexpr std::size_t width = 8;
  static bool all(M m) { return m == 0xFF; }
  static V load(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, V v) { _mm512_storeu_pd(p, v); }
  static V set1(double x) { return _mm512_set1_pd(x); }
  static M is_nan(V x) { return _mm512_cmp_pd_mask(x, x, _CMP_UNORD_Q); }
  static bool any(M m) { return m != 0; }
  // The blend takes its last operand where the bit is set, so b goes first to keep the meaning m ?
  // a : b.
  static V select(M m, V a, V b) { return _mm512_mask_blend_pd(m, b, a); }
  // Goes through the integer OR because the floating-point OR at this width needs AVX-512DQ, and
  // only AVX-512F is enabled.
  static V quieted(V x) {
    return _mm512_castsi512_pd(_mm512_or_si512(_mm512_castpd_si512(x), _mm512_set1_epi64(0x0008000000000000)));
  }
  static V default_nan() {
    return _mm512_castsi512_pd(_mm512_set1_epi64(static_cast<std::int64_t>(0xFFF8000000000000u)));
  }
};

struct Float_lanes {
  using T = float;
  using V = __m512;
  using M = __mmask16;
  static constexpr std::size_t width = 16;
  // Sixteen lanes fill the whole mask type, so all means every bit set.
  static bool all(M m) { return m == 0xFFFF; }
  static V load(const float* p) { return _mm512_loadu_ps(p); }
  static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
  static V set1(float x) { return _mm512_set1_ps(x); }
  static M is_nan(V x) { return _mm512_cmp_ps_mask(x, x, _CMP_UNORD_Q); }
  static bool any(M m) { return m != 0; }
  static V select(M m, V a, V b) { return _mm512_mask_blend_ps(m, b, a); }
  static V quieted(V x) {
    return _mm512_castsi512_ps(_mm512_or_si512(_mm512_castps_si512(x), _mm512_set1_epi32(0x00400000)));
  }
  static V default_nan() { return _mm512_castsi512_ps(_mm512_set1_epi32(static_cast<std::int32_t>(0xFFC00000u))); }
};

}  // namespace

// The fnofma forms matter: a fused multiply-add rounds once where separate steps round twice, so
// its results could differ in the last bits from the other widths.
PLX_ELEMENTARY_LOOPS(avx512_loops, Double_lanes, Float_lanes, d8_u10avx512fnofma, f16_u10avx512fnofma);

}  // namespace math::elementary::detail
