/*
 * Compares the guarded special functions with Boost calls that throw, bit for bit, over a sweep of
 * arguments in double and float. Each throwing_ helper builds the expected value: it calls Boost
 * under the default policy and turns an exception into the quiet NaN. compare_with_throwing_form
 * feeds every sweep value to both sides, and the remaining tests pin single results at overflow
 * limits, poles and NaN arguments.
 */
#include "math/row/guarded_special.hpp"
#include "math/row/op_formulas.hpp"

#include <gtest/gtest.h>

#include <boost/math/special_functions/acosh.hpp>
#include <boost/math/special_functions/asinh.hpp>
#include <boost/math/special_functions/atanh.hpp>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <vector>

namespace {

// The reference: the library's default policy, which throws on every error, with each error
// caught and turned into the quiet NaN.
template <class T, class F>
T throwing_form(F f) {
  try {
    // Boost's domain, pole, overflow and evaluation errors all derive from std::exception, so one
    // handler covers them. A result returned without a throw passes through untouched, even if it
    // is infinite or NaN.
    return f();
  } catch (const std::exception&) {
    return math::quiet_nan<T>;
  }
}

template <class T>
T throwing_factorial(T a) {
  // The sum is formed in T, so its rounding is part of the reference; adding in a wider type could
  // change the last bits. An argument of -1 becomes gamma at 0, a pole, and so NaN.
  return throwing_form<T>([&] { return boost::math::tgamma(T(1) + a); });
}
template <class T>
T throwing_erf(T a) {
  // Returning early keeps the sign and payload of the argument, which a caught exception would
  // replace with the standard quiet NaN.
  if (std::isnan(a)) return a;
  return throwing_form<T>([&] { return boost::math::erf(a); });
}
template <class T>
T throwing_erfc(T a) {
  if (std::isnan(a)) return a;
  return throwing_form<T>([&] { return boost::math::erfc(a); });
}
template <class T>
T throwing_asinh(T a) {
  return throwing_form<T>([&] { return boost::math::asinh(a); });
}
template <class T>
T throwing_acosh(T a) {
  return throwing_form<T>([&] { return boost::math::acosh(a); });
}
template <class T>
T throwing_atanh(T a) {
  // At exactly 1 or -1 Boost reports an overflow and beyond them a domain error, so both give NaN
  // here, where std::atanh would give an infinity at the ends.
  return throwing_form<T>([&] { return boost::math::atanh(a); });
}

// The library can end in a NaN of either sign without reporting an error (digamma(-inf)); the
// guarded forms give the quiet NaN for every result that is not finite.
double finite_or_quiet_nan(double x) { return std::isfinite(x) ? x : math::quiet_nan<double>; }
double throwing_tgamma(double x) {
  return finite_or_quiet_nan(throwing_form<double>([&] { return boost::math::tgamma(x); }));
}
double throwing_digamma(double x) {
  return finite_or_quiet_nan(throwing_form<double>([&] { return boost::math::digamma(x); }));
}

template <class T>
std::vector<T> sweep() {
  using L = std::numeric_limits<T>;
  // Both zeros are listed because the comparison is on bits and sees the sign of a zero result.
  std::vector<T> xs = {T(0), -T(0), T(1), T(-1), T(0.5), T(-0.5), T(2), T(-2.5), T(1.5),
                       L::infinity(), -L::infinity(), L::quiet_NaN(), L::denorm_min(),
                       -L::denorm_min(), L::min(), L::max(), -L::max(), L::epsilon()};
  for (int n = 1; n <= 40; ++n) xs.push_back(T(-n));  // the poles of the factorial
  // The edge at 1 matters to acosh and atanh. Accumulated rounding may step over 1 itself, which
  // is why the list above holds it.
  for (T x = T(1) - T(1e-3); x <= T(1) + T(1e-3); x += T(1e-4)) xs.push_back(x);
  for (T x = -T(1) - T(1e-3); x <= -T(1) + T(1e-3); x += T(1e-4)) xs.push_back(x);
  // around the last finite factorial in either type
  for (T x = T(169); x <= T(172); x += T(0.125)) xs.push_back(x);
  // A step must stay well above the spacing of T, or x would stop growing and the loop never end.
  // Near 170 floats lie about 0.000015 apart, far below this 0.001.
  for (T x = T(170.6); x <= T(170.65); x += T(0.001)) xs.push_back(x);
  for (T x = T(33.5); x <= T(35.5); x += T(0.0625)) xs.push_back(x);
  for (T x = T(34.0); x <= T(34.1); x += T(0.002)) xs.push_back(x);
  for (T x = T(-180); x <= T(180); x += T(0.37)) xs.push_back(x);
  return xs;
}

template <class T>
void expect_same_bits(T got, T want, const char* name, T x) {
  // Comparing bits lets equal NaNs pass, which EXPECT_EQ on the values would reject, and tells 0
  // from -0.
  if constexpr (sizeof(T) == 8) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
        << name << "(" << x << "): " << got << " vs " << want;
  } else {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
        << name << "(" << x << "): " << got << " vs " << want;
  }
}

template <class T>
void compare_with_throwing_form() {
  for (T x : sweep<T>()) {
    expect_same_bits(math::guarded_factorial(x), throwing_factorial(x), "factorial", x);
    expect_same_bits(math::guarded_erf(x), throwing_erf(x), "erf", x);
    expect_same_bits(math::guarded_erfc(x), throwing_erfc(x), "erfc", x);
    expect_same_bits(math::guarded_asinh(x), throwing_asinh(x), "asinh", x);
    expect_same_bits(math::guarded_acosh(x), throwing_acosh(x), "acosh", x);
    expect_same_bits(math::guarded_atanh(x), throwing_atanh(x), "atanh", x);
    // The references for these two functions take double, so the float run leaves them out.
    if constexpr (sizeof(T) == 8) {
      expect_same_bits(math::guarded_tgamma(x), throwing_tgamma(x), "tgamma", x);
      expect_same_bits(math::guarded_digamma(x), throwing_digamma(x), "digamma", x);
    }
  }
}

TEST(Guarded_special, DoubleMatchesTheThrowingFormBitForBit) { compare_with_throwing_form<double>(); }
TEST(Guarded_special, FloatMatchesTheThrowingFormBitForBit) { compare_with_throwing_form<float>(); }

TEST(Guarded_special, FloatLimitsAreThoseOfFloat) {
  EXPECT_TRUE(std::isfinite(math::guarded_factorial(34.0f)));
  EXPECT_NEAR(math::guarded_factorial(34.0f), 2.952328e38f, 1e33f);
  // 34! is about 2.95e38, below the largest float of about 3.40e38, while 35! is about 1.03e40.
  // The overflow must give the positive quiet NaN, not infinity; the same argument in double stays
  // finite.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(math::guarded_factorial(35.0f)), 0x7FC00000u);
  EXPECT_TRUE(std::isfinite(math::guarded_factorial(35.0)));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(math::guarded_atanh(1.0f)), 0x7FC00000u);
}

TEST(Guarded_special, GammaAndDigammaPolesGiveNan) {
  // The factorial's derivative at -1 reads both at 0, a pole of each.
  EXPECT_TRUE(std::isnan(math::guarded_tgamma(0.0)));
  EXPECT_TRUE(std::isnan(math::guarded_digamma(0.0)));
  EXPECT_TRUE(std::isnan(math::guarded_digamma(-3.0)));
  // Gamma(172) is 171!, about 1.24e309, past the largest double of about 1.80e308.
  EXPECT_TRUE(std::isnan(math::guarded_tgamma(172.0)));  // overflow
  EXPECT_EQ(math::guarded_tgamma(5.0), 24.0);
  EXPECT_NEAR(math::guarded_digamma(1.0), -0.5772156649015329, 1e-15);
}

TEST(Guarded_special, ErfHandsANanArgumentBackUnchanged) {
  // The sign bit and the low bits 0x123 mark this NaN, so replacing it with a fresh quiet NaN
  // would show.
  const double payload = std::bit_cast<double>(std::uint64_t{0xFFF8000000000123});
  EXPECT_EQ(std::bit_cast<std::uint64_t>(math::guarded_erf(payload)), 0xFFF8000000000123u);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(math::guarded_erfc(payload)), 0xFFF8000000000123u);
}

}  // namespace
