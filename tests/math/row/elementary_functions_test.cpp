/*
 * Checks the elementary functions in three steps that build on each other. Random sweeps compare
 * the one-element forms with long double references and allow one unit in the last place. Tables
 * then fix the results at zeros, infinities, domain errors and NaNs bit for bit. Finally the array
 * forms of each available vector width must give the same bits as the one-element forms, which
 * carries the accuracy and the special values over to them. The random states have fixed seeds, so
 * a failure comes back on the next run.
 */
#include "math/row/elementary_functions.hpp"
#include "math/row/op_formulas.hpp"
#include "utility/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace elementary_functions_test {

namespace el = math::elementary;
using el::Function;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// One row of the sweep: a function, its long double reference and the argument ranges for both
// types. The references are lambdas without captures, which convert to a plain function pointer
// and pick the long double overload.
struct Named {
  Function f;
  const char* name;
  long double (*reference)(long double);
  // The sweep's arguments: uniform in [lo, hi], or log-uniform in [lo, hi] (both positive).
  double lo, hi;
  bool logarithmic;
  // The same for float, where the range is narrower (exp and the hyperbolic functions overflow).
  double float_lo, float_hi;
};

// The ranges stop short of overflow: exp(709) is about 8.2e307 and fits a double, while exp(710)
// does not; in float the last whole argument is 88. The lower ends of exp, -700 and -87, keep the
// results normal numbers.
const Named functions[] = {
    {Function::sin, "sin", [](long double x) { return std::sin(x); }, -1e4, 1e4, false, -1e4, 1e4},
    {Function::cos, "cos", [](long double x) { return std::cos(x); }, -1e4, 1e4, false, -1e4, 1e4},
    {Function::tan, "tan", [](long double x) { return std::tan(x); }, -1e4, 1e4, false, -1e4, 1e4},
    {Function::asin, "asin", [](long double x) { return std::asin(x); }, -1, 1, false, -1, 1},
    {Function::acos, "acos", [](long double x) { return std::acos(x); }, -1, 1, false, -1, 1},
    {Function::atan, "atan", [](long double x) { return std::atan(x); }, -1e6, 1e6, false, -1e6, 1e6},
    {Function::sinh, "sinh", [](long double x) { return std::sinh(x); }, -700, 700, false, -88, 88},
    {Function::cosh, "cosh", [](long double x) { return std::cosh(x); }, -700, 700, false, -88, 88},
    {Function::tanh, "tanh", [](long double x) { return std::tanh(x); }, -20, 20, false, -10, 10},
    {Function::exp, "exp", [](long double x) { return std::exp(x); }, -700, 709, false, -87, 88},
    {Function::log, "log", [](long double x) { return std::log(x); }, 1e-300, 1e300, true, 1e-37, 1e37},
};

// The logarithmic form needs `lo` > 0 and spreads the draws evenly over the orders of magnitude:
// between 1e-3 and 1e3, u = 0.5 gives about 1, where the uniform form would give about 500.
double draw(hv::Random_state& g, double lo, double hi, bool logarithmic) {
  const double u = hv::random_uniform01(g);
  if (logarithmic) return std::exp(std::log(lo) + u * (std::log(hi) - std::log(lo)));
  return lo + u * (hi - lo);
}

// Whether r is the correctly rounded value of `exact` in T or one of its two neighbours.
template <class T>
bool within_one_ulp(T r, long double exact) {
  // The cast rounds to the nearest T, and `nextafter` steps once each way from there. A NaN `r`
  // equals none of the three and fails.
  const T rounded = static_cast<T>(exact);
  return r == rounded || r == std::nextafter(rounded, std::numeric_limits<T>::infinity()) ||
         r == std::nextafter(rounded, -std::numeric_limits<T>::infinity());
}

// Results that are normal numbers of T; the library's bound is stated for them.
template <class T>
bool normal_result(long double exact) {
  // `min()` is the smallest positive normal number, so zeros and subnormals are left out along
  // with overflow.
  return std::isfinite(exact) && std::fabs(exact) >= std::numeric_limits<T>::min() &&
         std::fabs(exact) <= std::numeric_limits<T>::max();
}

template <class T>
void sweep(const Named& n, hv::Random_state& g, int count) {
  const double lo = std::is_same_v<T, float> ? n.float_lo : n.lo;
  const double hi = std::is_same_v<T, float> ? n.float_hi : n.hi;
  int checked = 0;
  for (int i = 0; i < count; ++i) {
    const T x = static_cast<T>(draw(g, lo, hi, n.logarithmic));
    // The reference is taken at the rounded `x`, not at the draw. Near 1e4 floats lie about 0.001
    // apart, so using the draw would charge the argument's rounding to the function.
    const long double exact = n.reference(static_cast<long double>(x));
    if (!normal_result<T>(exact)) continue;
    ++checked;
    const T r = el::apply(n.f, x);
    if (!within_one_ulp(r, exact)) {
      ADD_FAILURE() << n.name << "(" << x << ") = " << r << ", exact " << static_cast<double>(exact);
      // One failure is reported per function and type, instead of thousands for a function that is
      // off everywhere.
      return;
    }
  }
  // A sweep whose results were nearly all skipped would otherwise pass without having tested
  // anything.
  EXPECT_GT(checked, count / 2) << n.name;
}

TEST(Elementary_functions, EveryFunctionIsWithinOneUlpOverASweep) {
  hv::Random_state g(20261217);
  for (const Named& n : functions) {
    sweep<double>(n, g, 20000);
    sweep<float>(n, g, 20000);
  }
}

TEST(Elementary_functions, PowIsWithinOneUlpOverASweep) {
  hv::Random_state g(7);
  for (int i = 0; i < 40000; ++i) {
    const double base = draw(g, 1e-3, 1e3, true);
    const double exponent = draw(g, -40, 40, false);
    const long double exact = std::pow(static_cast<long double>(base), static_cast<long double>(exponent));
    if (normal_result<double>(exact)) {
      ASSERT_TRUE(within_one_ulp(el::pow(base, exponent), exact)) << base << "^" << exponent;
    }
    const float fb = static_cast<float>(base);
    // Dividing by 4 limits the exponent to 10 in size, so the largest power is about 1e30 and fits
    // a float; 1e3^40 would not.
    const float fe = static_cast<float>(exponent / 4);
    const long double fexact = std::pow(static_cast<long double>(fb), static_cast<long double>(fe));
    if (normal_result<float>(fexact)) {
      ASSERT_TRUE(within_one_ulp(el::pow(fb, fe), fexact)) << fb << "^" << fe;
    }
  }
  // Negative bases with integral exponents keep the sign of odd powers.
  for (int k = -20; k <= 20; ++k) {
    // For example (-1.5)^3 = -3.375 but (-1.5)^2 = 2.25.
    const long double exact = std::pow(-1.5L, static_cast<long double>(k));
    EXPECT_TRUE(within_one_ulp(el::pow(-1.5, static_cast<double>(k)), exact)) << k;
  }
}

// Comparing bits tells -0.0 from 0.0 and lets a NaN match itself, neither of which == does.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

const double default_nan = std::bit_cast<double>(std::uint64_t{0xFFF8000000000000u});

// Exact results, compared bit for bit (NaN included) in double and, rounded, in float.
TEST(Elementary_functions, SpecialValuesAreTheIsoCOnes) {
  struct Case {
    Function f;
    double x;
    double expected;
  };
  const double pi = std::numbers::pi;
  const Case cases[] = {
      {Function::sin, 0.0, 0.0},         {Function::sin, -0.0, -0.0},       {Function::sin, inf, default_nan},
      {Function::cos, 0.0, 1.0},         {Function::cos, -inf, default_nan}, {Function::tan, -0.0, -0.0},
      {Function::asin, -0.0, -0.0},      {Function::asin, 1.5, default_nan}, {Function::acos, 1.0, 0.0},
      {Function::acos, -1.0, pi},        {Function::atan, inf, pi / 2},     {Function::atan, -inf, -pi / 2},
      {Function::sinh, -0.0, -0.0},      {Function::sinh, -inf, -inf},      {Function::cosh, 0.0, 1.0},
      {Function::cosh, -inf, inf},       {Function::tanh, inf, 1.0},        {Function::tanh, -inf, -1.0},
      {Function::tanh, -0.0, -0.0},      {Function::exp, 0.0, 1.0},         {Function::exp, -0.0, 1.0},
      {Function::exp, -inf, 0.0},        {Function::exp, inf, inf},         {Function::exp, 710.0, inf},
      {Function::exp, -1e4, 0.0},        {Function::log, 1.0, 0.0},         {Function::log, 0.0, -inf},
      {Function::log, -0.0, -inf},       {Function::log, inf, inf},         {Function::log, -1.0, default_nan},
      {Function::log, -inf, default_nan},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits(el::apply(c.f, c.x)), bits(c.expected)) << static_cast<int>(c.f) << " at " << c.x;
    // The float NaN is spelled out, so the expected bits do not depend on how a conversion treats
    // NaN.
    const float expected = std::isnan(c.expected) ? std::bit_cast<float>(std::uint32_t{0xFFC00000u})
                                                  : static_cast<float>(c.expected);
    if (c.f == Function::exp && c.x == 710.0) continue;  // 710 is no edge in float
    EXPECT_EQ(bits(el::apply(c.f, static_cast<float>(c.x))), bits(expected))
        << static_cast<int>(c.f) << " at " << c.x << " in float";
  }
  // The edges of exp's range and the tangent next to its pole are finite.
  EXPECT_DOUBLE_EQ(el::apply(Function::exp, 709.0), 8.218407461554972e307);
  EXPECT_FLOAT_EQ(el::apply(Function::exp, 88.0f), 1.6516363e38f);
  // e^89 is about 4.5e38, above the largest float of about 3.4e38.
  EXPECT_EQ(el::apply(Function::exp, 89.0f), std::numeric_limits<float>::infinity());
  // The double nearest pi / 2 lies just below the pole, so the tangent is huge but finite.
  // Dividing by the expected value makes the tolerance relative; 1e-15 would mean nothing on a
  // number near 1.6e16.
  EXPECT_NEAR(el::apply(Function::tan, pi / 2) / 1.633123935319537e16, 1.0, 1e-15);

  // A NaN operand comes back quieted with its sign and payload.
  const double signalling = std::bit_cast<double>(std::uint64_t{0xFFF0000000000123u});
  const double payload = std::bit_cast<double>(std::uint64_t{0x7FF8000000000456u});
  for (const Named& n : functions) {
    // Only the quiet bit changes, from FFF0 to FFF8 at the top; the sign and the low bits 123
    // stay.
    EXPECT_EQ(bits(el::apply(n.f, signalling)), 0xFFF8000000000123u) << n.name;
    EXPECT_EQ(bits(el::apply(n.f, payload)), 0x7FF8000000000456u) << n.name;
    EXPECT_EQ(bits(el::apply(n.f, std::bit_cast<float>(std::uint32_t{0x7FC00042u}))), 0x7FC00042u) << n.name;
  }
}

TEST(Elementary_functions, PowSpecialValuesAreTheIsoCOnes) {
  struct Case {
    double a, b, expected;
  };
  // A zero exponent or a base of 1 gives 1 even beside a NaN. A negative base needs an integral
  // exponent: 1.0 / 3 is not one, so -8 gives NaN and not -2, while (-8)^-3 = -1/512. Odd integral
  // exponents keep the sign of a negative zero or infinity, even ones drop it.
  const Case cases[] = {
      {2, 10, 1024},     {-2, 3, -8},         {-8, 1.0 / 3, default_nan}, {nan, 0, 1},   {1, nan, 1},
      {0, -1, inf},      {-0.0, -1, -inf},    {-0.0, -2, inf},            {-0.0, 3, -0.0}, {-1, inf, 1},
      {-1, -inf, 1},     {0.5, inf, 0},       {2, -inf, 0},               {inf, -1, 0},  {-inf, 3, -inf},
      {-inf, 2, inf},    {-2, 0.5, default_nan}, {0, 0, 1},               {inf, 0, 1},   {2, 0.5, std::sqrt(2.0)},
      {-8, -3, -0.001953125},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits(el::pow(c.a, c.b)), bits(c.expected)) << c.a << "^" << c.b;
    const float expected = std::isnan(c.expected) ? std::bit_cast<float>(std::uint32_t{0xFFC00000u})
                                                  : static_cast<float>(c.expected);
    EXPECT_EQ(bits(el::pow(static_cast<float>(c.a), static_cast<float>(c.b))), bits(expected))
        << c.a << "^" << c.b << " in float";
  }
  EXPECT_EQ(el::pow(10.0, 39.0), 1e39);
  EXPECT_EQ(el::pow(10.0f, 39.0f), std::numeric_limits<float>::infinity());
  // The first NaN operand comes back.
  const double first = std::bit_cast<double>(std::uint64_t{0x7FF8000000000001u});
  const double second = std::bit_cast<double>(std::uint64_t{0xFFF8000000000002u});
  EXPECT_EQ(bits(el::pow(first, second)), bits(first));
  // The base must not be 1 here, since 1 to the power of NaN is 1.
  EXPECT_EQ(bits(el::pow(2.0, second)), bits(second));
}

// Inputs of every kind: random bit patterns (NaN, infinities, subnormals, huge and tiny numbers)
// and numbers in each function's working range.
template <class T>
std::vector<T> mixed_inputs(hv::Random_state& g, std::size_t n) {
  using Bits = std::conditional_t<std::is_same_v<T, float>, std::uint32_t, std::uint64_t>;
  std::vector<T> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 2 == 0) {
      const std::uint64_t b = (static_cast<std::uint64_t>(g()) << 24) ^ static_cast<std::uint64_t>(g());
      x[i] = std::bit_cast<T>(static_cast<Bits>(b));
    } else {
      // These draws also leave the domains of log, asin and acos, so ordinary numbers that give
      // NaN share vectors with ones that do not.
      x[i] = static_cast<T>(draw(g, -30, 30, false));
    }
  }
  return x;
}

// Stretches of NaNs (quiet and signalling, either sign, random payloads) as a formula's rows
// hold them once a NaN has spread, between stretches of mixed inputs; the stretch lengths are
// not multiples of any width, so vectors wholly of NaNs and vectors with a few come up at each.
template <class T>
std::vector<T> nan_stretches(hv::Random_state& g, std::size_t n) {
  using Bits = std::conditional_t<std::is_same_v<T, float>, std::uint32_t, std::uint64_t>;
  // Infinity has all exponent bits set and an empty fraction, so these are the bits that every NaN
  // shares.
  constexpr Bits exponent = std::bit_cast<Bits>(std::numeric_limits<T>::infinity());
  std::vector<T> x = mixed_inputs<T>(g, n);
  // Each block of 40 has 29 NaNs and then 11 mixed inputs. With n = 1001 the last block starts at
  // 1000, and the `min` cuts it to one element.
  for (std::size_t i = 0; i < n; i += 40) {
    for (std::size_t j = i; j < std::min(n, i + 29); ++j) {
      const Bits payload = static_cast<Bits>((static_cast<std::uint64_t>(g()) << 20) ^ g()) & ~exponent;
      // A payload of 0 would leave the bits of infinity, so 1 takes its place.
      x[j] = std::bit_cast<T>(static_cast<Bits>(exponent | (payload == 0 ? Bits(1) : payload)));
    }
  }
  return x;
}

template <class T>
void widths_agree_with_one_element_forms(el::Width w) {
  hv::Random_state g(99);
  for (const Named& n : functions) {
    // Lengths around every vector width, so that the loops' tails are covered.
    for (std::size_t len : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{15},
                            std::size_t{17}, std::size_t{33}, std::size_t{1000}, std::size_t{1001}}) {
      // Length 1001 doubles as the switch to the NaN stretches.
      const std::vector<T> x = len == 1001 ? nan_stretches<T>(g, len) : mixed_inputs<T>(g, len);
      // The filler makes an element that the call skipped stand out as a mismatch.
      std::vector<T> out(len, T(-7));
      el::apply(w, n.f, x.data(), out.data(), len);
      // Input and output are the same array here, so a loop that reads an element again after
      // writing it would apply the function twice. `x` keeps the arguments for the expected
      // values.
      std::vector<T> in_place = x;
      el::apply(w, n.f, in_place.data(), in_place.data(), len);
      for (std::size_t i = 0; i < len; ++i) {
        const T expected = el::apply(n.f, x[i]);
        ASSERT_EQ(bits(out[i]), bits(expected)) << n.name << " width " << static_cast<int>(w) << " at " << x[i];
        ASSERT_EQ(bits(in_place[i]), bits(expected)) << n.name << " in place";
      }
    }
  }
  for (std::size_t len : {std::size_t{5}, std::size_t{1000}}) {
    const std::vector<T> a = mixed_inputs<T>(g, len);
    const std::vector<T> b = mixed_inputs<T>(g, len);
    std::vector<T> out(len);
    const T base = T(1.5);
    const T exponent = T(-2.5);
    el::pow(w, a.data(), 1, b.data(), 1, out.data(), len);
    for (std::size_t i = 0; i < len; ++i) ASSERT_EQ(bits(out[i]), bits(el::pow(a[i], b[i])));
    // A step of 0 repeats one operand for the whole array. `base` is a single variable, so the
    // call must not read past it.
    el::pow(w, &base, 0, b.data(), 1, out.data(), len);
    for (std::size_t i = 0; i < len; ++i) ASSERT_EQ(bits(out[i]), bits(el::pow(base, b[i])));
    el::pow(w, a.data(), 1, &exponent, 0, out.data(), len);
    for (std::size_t i = 0; i < len; ++i) ASSERT_EQ(bits(out[i]), bits(el::pow(a[i], exponent)));
  }
}

TEST(Elementary_functions, EveryVectorWidthGivesTheOneElementBits) {
  for (el::Width w : {el::Width::sse2, el::Width::avx, el::Width::avx512}) {
    // Running instructions that the processor lacks would end the test program, so the widths
    // covered depend on the machine.
    if (!el::available(w)) continue;
    widths_agree_with_one_element_forms<double>(w);
    widths_agree_with_one_element_forms<float>(w);
  }
  // The widest width, as the kernels call it.
  hv::Random_state g(5);
  // 257 is one more than a multiple of every vector width, so a single element is left for the
  // tail.
  const std::vector<double> x = mixed_inputs<double>(g, 257);
  std::vector<double> out(x.size());
  el::apply(Function::exp, x.data(), out.data(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(bits(out[i]), bits(math::formula::exp(x[i])));
}

}  // namespace elementary_functions_test
