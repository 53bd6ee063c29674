// Evaluation of splines and spline sets: the basis recursions, values, derivatives, blend.

#include "math/data/spline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace math {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Knot differences at or below this are empty spans: that is how the repeated end knots drop
// out of the recursion.
constexpr double span_epsilon = 1e-10;

// Degree-0 rule of the recursion: the usual half-open span test...
struct Half_open_span {
  double u;
  bool holds(const double* t, int i) const { return t[i] <= u && u < t[i + 1]; }
};

// ...or one fixed span, which evaluates that span's polynomial piece at u. Used at the upper
// end of the range, where the half-open test holds for no span at all.
struct Fixed_span {
  int span;
  bool holds(const double*, int i) const { return i == span; }
};

// The callers guarantee t[i] .. t[i + p + 1] exist.
template <class Span>
double cox_de_boor(const double* t, int i, int p, double u, const Span& span) {
  if (p <= 0) return span.holds(t, i) ? 1.0 : 0.0;
  const double dl = t[i + p] - t[i];
  const double left = dl > span_epsilon ? (u - t[i]) / dl : 0.0;
  const double dr = t[i + p + 1] - t[i + 1];
  const double right = dr > span_epsilon ? (t[i + p + 1] - u) / dr : 0.0;
  return left * cox_de_boor(t, i, p - 1, u, span) + right * cox_de_boor(t, i + 1, p - 1, u, span);
}

template <class Span>
double cox_de_boor_derivative(const double* t, int i, int k, int p, double u, const Span& span) {
  if (k <= 0) return cox_de_boor(t, i, p, u, span);
  // A piecewise constant has derivative 0; stopping here also keeps p from going negative.
  if (p <= 0) return 0.0;
  const double dl = t[i + p] - t[i];
  const double a = dl > span_epsilon ? p / dl : 0.0;
  const double dr = t[i + p + 1] - t[i + 1];
  const double b = dr > span_epsilon ? p / dr : 0.0;
  if (k == 1) return a * cox_de_boor(t, i, p - 1, u, span) - b * cox_de_boor(t, i + 1, p - 1, u, span);
  return a * cox_de_boor_derivative(t, i, k - 1, p - 1, u, span) -
         b * cox_de_boor_derivative(t, i + 1, k - 1, p - 1, u, span);
}

bool fits_in_knots(const std::vector<double>& knots, int i, int p) {
  return i >= 0 && p >= 0 &&
         static_cast<std::int64_t>(i) + p + 1 < static_cast<std::int64_t>(knots.size());
}

bool all_finite(const std::vector<double>& values) {
  bool finite = true;
  for (double v : values) finite &= std::isfinite(v);
  return finite;
}

// Where the p + 1 terms of an evaluation at u start, and which degree-0 rule they use.
struct Terms {
  int first = 0;
  bool at_upper_end = false;  // u is at (or beyond) the last knot: use the last non-empty span
  int span = 0;  // the span the degree-0 rule uses at the upper end
};

}  // namespace

double Spline::basis(int i, int p, double u) const {
  if (!fits_in_knots(knots, i, p)) return 0.0;
  return cox_de_boor(knots.data(), i, p, u, Half_open_span{u});
}

double Spline::basis_at(int i, double x) const { return basis(i, degree, (x - x_shift) / x_scale); }

double Spline::basis_derivative(int i, int k, int p, double u) const {
  if (!fits_in_knots(knots, i, p)) return 0.0;
  return cox_de_boor_derivative(knots.data(), i, k, p, u, Half_open_span{u});
}

double Spline::basis_derivative_at(int i, int k, double x) const {
  if (degree < k) return 0.0;
  return basis_derivative(i, k, degree, (x - x_shift) / x_scale);
}

bool Spline::is_finite() const {
  return all_finite(coefficients) && all_finite(knots) && std::isfinite(x_min) &&
         std::isfinite(x_max) && std::isfinite(x_shift) && std::isfinite(x_scale) &&
         x_scale != 0.0 && std::isfinite(y_offset) && std::isfinite(y_scale);
}

namespace {

// Finds the terms of an evaluation of `s` at u: the p + 1 basis functions that can be non-zero
// on the span holding u. Returns false when they would not lie inside the coefficients and
// knots (a spline whose scale or fields are unusable).
bool find_terms(const Spline& s, double u, Terms& terms) {
  const int p = s.degree;
  if (p < 0 || s.knots.empty()) return false;
  const auto begin = s.knots.begin();
  std::int64_t span = 0;
  if (u >= s.knots.back()) {
    // At the last knot every half-open span is empty, so the curve would drop to y_offset at
    // the end of its own range. Evaluate the last non-empty span [t_(span), t_(span+1)) there
    // instead: its polynomial at u is the limit from the left.
    span = static_cast<std::int64_t>(std::lower_bound(begin, s.knots.end(), u) - begin) - 1;
    terms.at_upper_end = span >= 0;
  } else {
    // The span with t_span <= u < t_(span+1). Taking the first knot not less than u instead
    // would, at an interior knot, drop the one basis function whose p-th derivative is not 0
    // there; for values and lower derivatives both choices give the same sum.
    span = static_cast<std::int64_t>(std::upper_bound(begin, s.knots.end(), u) - begin) - 1;
    terms.at_upper_end = false;
  }
  const std::int64_t first = std::max<std::int64_t>(span - p, 0);
  if (first + p >= static_cast<std::int64_t>(s.coefficients.size())) return false;
  if (!fits_in_knots(s.knots, static_cast<int>(first + p), p)) return false;
  terms.first = static_cast<int>(first);
  terms.span = static_cast<int>(span);
  return true;
}

bool usable_scale(double x_scale) { return std::isfinite(x_scale) && x_scale != 0.0; }

// Sum of c_i times the k-th derivative with respect to u of basis i (k = 0: the basis itself)
// over the p + 1 terms at x; NaN outside the range or when the spline cannot be evaluated.
double coefficient_sum(const Spline& s, int k, double x) {
  if (x < s.x_min || x > s.x_max) return nan;
  if (!usable_scale(s.x_scale)) return nan;
  const double u = (x - s.x_shift) / s.x_scale;
  Terms terms;
  if (!find_terms(s, u, terms)) return nan;
  const double* t = s.knots.data();
  double sum = 0.0;
  for (int i = terms.first; i <= terms.first + s.degree; ++i) {
    const double b = terms.at_upper_end
                         ? cox_de_boor_derivative(t, i, k, s.degree, u, Fixed_span{terms.span})
                         : cox_de_boor_derivative(t, i, k, s.degree, u, Half_open_span{u});
    sum += s.coefficients[static_cast<std::size_t>(i)] * b;
  }
  return sum;
}

}  // namespace

double Spline::value(double x) const { return y_offset + coefficient_sum(*this, 0, x) * y_scale; }

double Spline::derivative(int k, double x) const {
  if (degree < k) return 0.0;
  if (k < 1) return nan;
  return coefficient_sum(*this, k, x) * y_scale / std::pow(x_scale, k);
}

double Spline_set::blend(double x, int& first, int& second) const {
  const int n = static_cast<int>(splines.size());
  // A spline whose fit went non-finite (one point, a zero scale, zero weights) evaluates to
  // NaN everywhere; letting it take part would turn its neighbour's values into NaN too.
  auto takes_part = [&](int i) {
    const Spline& s = *splines[static_cast<std::size_t>(i)];
    return !(x < s.x_min) && !(x > s.x_max) && s.is_finite();
  };
  first = 0;
  while (first < n && !takes_part(first)) ++first;
  second = first + 1;
  while (second < n && !takes_part(second)) ++second;
  if (first >= n) {
    first = second = 0;
    return 0.0;
  }
  if (second >= n) {
    second = first;
    return 0.0;
  }
  const double c = splines[static_cast<std::size_t>(second)]->x_min;
  const double d = splines[static_cast<std::size_t>(first)]->x_max;
  const double e = 0.125 * (d - c);
  if (x < c + e) {
    second = first;
    return 0.0;
  }
  if (x > d - e) {
    first = second;
    return 1.0;
  }
  double w = (d - e) - (c + e);
  if (!(w > 1e-15)) w = 1e-15;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * (x - (c + e)) / w);
}

namespace {

template <class Evaluate>
double blended(const Spline_set& set, double x, const Evaluate& evaluate) {
  if (set.splines.empty()) return nan;
  int first = 0;
  int second = 0;
  const double w = set.blend(x, first, second);
  const Spline& a = *set.splines[static_cast<std::size_t>(first)];
  if (first == second) return evaluate(a);
  const Spline& b = *set.splines[static_cast<std::size_t>(second)];
  return (1.0 - w) * evaluate(a) + w * evaluate(b);
}

}  // namespace

double Spline_set::value(double x) const {
  return blended(*this, x, [x](const Spline& s) { return s.value(x); });
}

double Spline_set::derivative(int k, double x) const {
  return blended(*this, x, [k, x](const Spline& s) { return s.derivative(k, x); });
}

}  // namespace math
