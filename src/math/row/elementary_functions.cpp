// The one-element forms and the choice of vector width. The one-element forms are the
// library's portable deterministic ones, which give the bits of its vector forms.

#include "math/row/elementary_functions.hpp"

#include <sleef.h>

#include "math/row/elementary_loops.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace math::elementary {

namespace {

// Applies to one element the NaN rule that settle_nan applies to vectors. A signalling NaN operand
// 0x7FF0000000000001 comes back as 0x7FF8000000000001, while log(-1), whose operand is a number,
// gives 0xFFF8000000000000.
double settle(double x, double r) {
  if (!std::isnan(r)) return r;
  return std::isnan(x) ? std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) | 0x0008000000000000u)
                       : std::bit_cast<double>(std::uint64_t{0xFFF8000000000000u});
}
// The same rule in single precision, where the quiet bit is bit 22.
float settle(float x, float r) {
  if (!std::isnan(r)) return r;
  return std::isnan(x) ? std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) | 0x00400000u)
                       : std::bit_cast<float>(std::uint32_t{0xFFC00000u});
}
// A result that is not NaN passes through even with a NaN operand, so pow(NaN, 0) stays 1.
// Otherwise x is considered before y, and when neither is NaN, as in pow(-2, 0.5), the second call
// yields the default NaN.
template <class T>
T settle(T x, T y, T r) {
  if (!std::isnan(r) || std::isnan(x)) return settle(x, r);
  return settle(y, r);
}

// The library declares its functions with a const-qualified return type.
using Double_function = decltype(&Sleef_cinz_sind1_u10purec);
using Float_function = decltype(&Sleef_cinz_sinf1_u10purec);

// Indexed by the value of Function, so the order here must follow the enum. A missing entry would
// compile and leave a null pointer at the end.
constexpr Double_function double_functions[function_count] = {
    Sleef_cinz_sind1_u10purec,  Sleef_cinz_cosd1_u10purec,  Sleef_cinz_tand1_u10purec,  Sleef_cinz_asind1_u10purec,
    Sleef_cinz_acosd1_u10purec, Sleef_cinz_atand1_u10purec, Sleef_cinz_sinhd1_u10purec, Sleef_cinz_coshd1_u10purec,
    Sleef_cinz_tanhd1_u10purec, Sleef_cinz_expd1_u10purec,  Sleef_cinz_logd1_u10purec};
constexpr Float_function float_functions[function_count] = {
    Sleef_cinz_sinf1_u10purec,  Sleef_cinz_cosf1_u10purec,  Sleef_cinz_tanf1_u10purec,  Sleef_cinz_asinf1_u10purec,
    Sleef_cinz_acosf1_u10purec, Sleef_cinz_atanf1_u10purec, Sleef_cinz_sinhf1_u10purec, Sleef_cinz_coshf1_u10purec,
    Sleef_cinz_tanhf1_u10purec, Sleef_cinz_expf1_u10purec,  Sleef_cinz_logf1_u10purec};

// Does not test the processor: the caller must know that the width is available.
const detail::Loops& loops_of(Width w) {
  switch (w) {
    case Width::avx512: return detail::avx512_loops;
    case Width::avx: return detail::avx_loops;
    default: return detail::sse2_loops;
  }
}

// The widest width the processor (and the system, which must save its registers) supports.
const detail::Loops& best_loops() {
  // The widest width is tested first, and the choice is made once, on the first call;
  // initialisation of a local static is thread-safe.
  static const detail::Loops& best = available(Width::avx512) ? detail::avx512_loops
                                     : available(Width::avx)  ? detail::avx_loops
                                                              : detail::sse2_loops;
  return best;
}

}  // namespace

// The enum value is used as an index without a range check.
double apply(Function f, double x) { return settle(x, double_functions[static_cast<std::size_t>(f)](x)); }
float apply(Function f, float x) { return settle(x, float_functions[static_cast<std::size_t>(f)](x)); }
double pow(double base, double exponent) {
  return settle(base, exponent, Sleef_cinz_powd1_u10purec(base, exponent));
}
float pow(float base, float exponent) { return settle(base, exponent, Sleef_cinz_powf1_u10purec(base, exponent)); }

void apply(Function f, const double* a, double* o, std::size_t n) {
  best_loops().double_loops[static_cast<std::size_t>(f)](a, o, n);
}
void apply(Function f, const float* a, float* o, std::size_t n) {
  best_loops().float_loops[static_cast<std::size_t>(f)](a, o, n);
}
// The loops only tell a zero step from a nonzero one and read the latter's operand consecutively,
// so pass 0 or 1.
void pow(const double* a, std::size_t a_step, const double* b, std::size_t b_step, double* o, std::size_t n) {
  best_loops().pow_double(a, a_step, b, b_step, o, n);
}
void pow(const float* a, std::size_t a_step, const float* b, std::size_t b_step, float* o, std::size_t n) {
  best_loops().pow_float(a, a_step, b, b_step, o, n);
}

// SSE2 belongs to the x86-64 baseline and needs no test.
bool available(Width w) {
  switch (w) {
    case Width::avx512: return __builtin_cpu_supports("avx512f");
    case Width::avx: return __builtin_cpu_supports("avx");
    default: return true;
  }
}

// Runs exactly the width asked for. Check available(w) first, since a processor without those
// instructions would fault on them.
void apply(Width w, Function f, const double* a, double* o, std::size_t n) {
  loops_of(w).double_loops[static_cast<std::size_t>(f)](a, o, n);
}
void apply(Width w, Function f, const float* a, float* o, std::size_t n) {
  loops_of(w).float_loops[static_cast<std::size_t>(f)](a, o, n);
}
void pow(Width w, const double* a, std::size_t a_step, const double* b, std::size_t b_step, double* o,
         std::size_t n) {
  loops_of(w).pow_double(a, a_step, b, b_step, o, n);
}
void pow(Width w, const float* a, std::size_t a_step, const float* b, std::size_t b_step, float* o,
         std::size_t n) {
  loops_of(w).pow_float(a, a_step, b, b_step, o, n);
}

}  // namespace math::elementary
