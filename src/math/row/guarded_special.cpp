#include "math/row/guarded_special.hpp"

#include "math/row/op_formulas.hpp"

#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/acosh.hpp>
#include <boost/math/special_functions/asinh.hpp>
#include <boost/math/special_functions/atanh.hpp>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <limits>

// Every error the library reports goes through the handlers below, which note it for the
// calling thread and return what the library would return when told to ignore the error. The
// guarded call then gives NaN, exactly where the default (throwing) policy would have thrown:
// returning a value alone would not do, since the library can carry an ignored error on to a
// finite result (an overflowing intermediate of the gamma function of a large negative
// argument becomes 0). Underflow and denormal results are not errors here, as by default.
// Nothing else in the program selects the user-error handlers.

namespace math {
namespace {
thread_local bool library_error = false;
}  // namespace
}  // namespace math

namespace boost::math::policies {

template <class T>
T user_domain_error(const char*, const char*, const T&) {
  ::math::library_error = true;
  return std::numeric_limits<T>::quiet_NaN();
}
template <class T>
T user_pole_error(const char*, const char*, const T&) {
  ::math::library_error = true;
  return std::numeric_limits<T>::quiet_NaN();
}
template <class T>
T user_overflow_error(const char*, const char*, const T& val) {
  ::math::library_error = true;
  return val;
}
template <class T>
T user_evaluation_error(const char*, const char*, const T& val) {
  ::math::library_error = true;
  return val;
}
template <class T, class TargetType>
T user_rounding_error(const char*, const char*, const T& val, const TargetType&) {
  ::math::library_error = true;
  return val;
}

}  // namespace boost::math::policies

namespace math {

namespace {

namespace bmp = boost::math::policies;

// The promotion of double to long double and of float to double stays the library's default,
// so the values are those of the default policy.
using Quiet_policy =
    bmp::policy<bmp::domain_error<bmp::user_error>, bmp::pole_error<bmp::user_error>,
                bmp::overflow_error<bmp::user_error>, bmp::evaluation_error<bmp::user_error>,
                bmp::rounding_error<bmp::user_error>>;

// Runs one library call; an error reported during it, or a result that is not finite, gives
// the quiet NaN.
template <class T, class F>
T guarded(F call) {
  library_error = false;
  const T x = call();
  return library_error || !std::isfinite(x) ? quiet_nan<T> : x;
}

template <class T>
T tgamma(T x) {
  return guarded<T>([x] { return boost::math::tgamma(x, Quiet_policy()); });
}

template <class T>
T factorial(T a) {
  return tgamma(T(1) + a);
}

template <class T>
T digamma(T x) {
  return guarded<T>([x] { return boost::math::digamma(x, Quiet_policy()); });
}

template <class T>
T erf(T a) {
  if (std::isnan(a)) return a;
  return guarded<T>([a] { return boost::math::erf(a, Quiet_policy()); });
}

template <class T>
T erfc(T a) {
  if (std::isnan(a)) return a;
  return guarded<T>([a] { return boost::math::erfc(a, Quiet_policy()); });
}

template <class T>
T asinh(T a) {
  return guarded<T>([a] { return boost::math::asinh(a, Quiet_policy()); });
}

template <class T>
T acosh(T a) {
  return guarded<T>([a] { return boost::math::acosh(a, Quiet_policy()); });
}

template <class T>
T atanh(T a) {
  return guarded<T>([a] { return boost::math::atanh(a, Quiet_policy()); });
}

}  // namespace

double guarded_factorial(double a) { return factorial(a); }
float guarded_factorial(float a) { return factorial(a); }
double guarded_erf(double a) { return erf(a); }
float guarded_erf(float a) { return erf(a); }
double guarded_erfc(double a) { return erfc(a); }
float guarded_erfc(float a) { return erfc(a); }
double guarded_asinh(double a) { return asinh(a); }
float guarded_asinh(float a) { return asinh(a); }
double guarded_acosh(double a) { return acosh(a); }
float guarded_acosh(float a) { return acosh(a); }
double guarded_atanh(double a) { return atanh(a); }
float guarded_atanh(float a) { return atanh(a); }
double guarded_tgamma(double x) { return tgamma(x); }
double guarded_digamma(double x) { return digamma(x); }

}  // namespace math
