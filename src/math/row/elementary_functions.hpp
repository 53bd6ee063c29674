#pragma once
// The mathematics-library functions of the operators (sin, cos, tan, asin, acos, atan, sinh,
// cosh, tanh, exp, log, pow) in float and double, one element at a time and over arrays.
//
// Every evaluator takes them from here: the row walkers in both precisions, the column kernels,
// constant folding and the display path. They come from the deterministic forms of a vectorised
// library, which compute the same bits in their one-element form and at every vector width
// (they use no fused multiply-add), so a formula has one value whichever evaluator, machine or
// vector width computes it. Each result is within 1 ulp of the exact value; the special values
// of ISO C (log(0) = -inf, exp(-inf) = +0, pow(x, 0) = 1, pow(1, y) = 1, ...) hold.
//
// A NaN result is made one NaN by rule, since the vector widths do not agree on its bits: a NaN
// operand comes back quieted (the first NaN operand of pow), and a NaN from an operand that is
// not one (log(-1), asin(2), sin(inf)) is the processor's default NaN, the negative quiet NaN.

#include <cstddef>
#include <cstdint>

namespace math::elementary {

enum class Function : std::uint8_t { sin, cos, tan, asin, acos, atan, sinh, cosh, tanh, exp, log };
inline constexpr std::size_t function_count = 11;

double apply(Function f, double x);
float apply(Function f, float x);
double pow(double base, double exponent);
float pow(float base, float exponent);

// o[i] = f(a[i]) for i < n at the widest vector width the processor has; o may be a itself
// (any other overlap is not allowed).
void apply(Function f, const double* a, double* o, std::size_t n);
void apply(Function f, const float* a, float* o, std::size_t n);

// o[i] = pow(a[i * a_step], b[i * b_step]): a step of 0 reads one number for every element.
// o may be a or b itself.
void pow(const double* a, std::size_t a_step, const double* b, std::size_t b_step, double* o, std::size_t n);
void pow(const float* a, std::size_t a_step, const float* b, std::size_t b_step, float* o, std::size_t n);

// The vector widths, for tests that compare them: each gives the same bits.
enum class Width : std::uint8_t { sse2, avx, avx512 };
bool available(Width w);
void apply(Width w, Function f, const double* a, double* o, std::size_t n);
void apply(Width w, Function f, const float* a, float* o, std::size_t n);
void pow(Width w, const double* a, std::size_t a_step, const double* b, std::size_t b_step, double* o,
         std::size_t n);
void pow(Width w, const float* a, std::size_t a_step, const float* b, std::size_t b_step, float* o, std::size_t n);

}  // namespace math::elementary
