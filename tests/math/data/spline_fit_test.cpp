// Fitting one smoothing spline, checked against hand-computed values and an independent
// long-double solve of the penalised least-squares problem.

#include "math/data/spline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace spline_fit_test {

using Points = std::vector<math::Spline_point>;
using Matrix = std::vector<std::vector<long double>>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Solves a x = b by Gaussian elimination with partial pivoting, in long double.
std::vector<long double> dense_solve(Matrix a, std::vector<long double> b) {
  const std::size_t n = b.size();
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < n; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (std::size_t r = col + 1; r < n; ++r) {
      const long double f = a[r][col] / a[col][col];
      for (std::size_t c = col; c < n; ++c) a[r][c] -= f * a[col][c];
      b[r] -= f * b[col];
    }
  }
  std::vector<long double> x(n);
  for (std::size_t i = n; i-- > 0;) {
    long double sum = b[i];
    for (std::size_t c = i + 1; c < n; ++c) sum -= a[i][c] * x[c];
    x[i] = sum / a[i][i];
  }
  return x;
}

// Fits with the spline under test, then redoes the fit independently from the spline's own
// basis functions and knots: normal equations B^T W B + lambda D^T D, right side B^T W y,
// and the score from the explicit smoother-matrix trace sum of w_i^2 b_i^T A^-1 b_i.
struct Reference {
  std::vector<long double> coefficients;
  long double score = 0;
};

Reference reference_fit(const math::Spline& s, const Points& points, double smoothing) {
  const std::size_t n = points.size();
  const std::size_t nb = s.knots.size() - static_cast<std::size_t>(s.degree) - 1;
  const int p = s.degree;
  std::vector<long double> w(n), y(n);
  long double total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    w[i] = std::max(points[i].weight, 0.0);
    total += w[i];
    y[i] = (static_cast<long double>(points[i].y) - s.y_offset) / s.y_scale;
  }
  for (auto& wi : w) wi *= static_cast<long double>(n) / total;
  Matrix b(n, std::vector<long double>(nb));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < nb; ++j) b[i][j] = s.basis_at(static_cast<int>(j), points[i].x);
  const long double lambda = std::pow(10.0L, 15.0L * smoothing - 15.0L);
  Matrix a(nb, std::vector<long double>(nb, 0));
  std::vector<long double> rhs(nb, 0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < nb; ++j) {
      rhs[j] += w[i] * b[i][j] * y[i];
      for (std::size_t k = 0; k < nb; ++k) a[j][k] += w[i] * b[i][j] * b[i][k];
    }
  for (double t : s.knots) {
    std::vector<long double> d(nb);
    for (std::size_t j = 0; j < nb; ++j) d[j] = s.basis_derivative(static_cast<int>(j), p, p, t);
    for (std::size_t j = 0; j < nb; ++j)
      for (std::size_t k = 0; k < nb; ++k) a[j][k] += lambda * d[j] * d[k];
  }
  Reference r;
  r.coefficients = dense_solve(a, rhs);
  long double rss = 0, trace = 0;
  for (std::size_t i = 0; i < n; ++i) {
    long double fitted = 0;
    for (std::size_t j = 0; j < nb; ++j) fitted += b[i][j] * r.coefficients[j];
    const long double residual = w[i] * (y[i] - fitted);
    rss += residual * residual;
    const std::vector<long double> z = dense_solve(a, b[i]);
    for (std::size_t j = 0; j < nb; ++j) trace += w[i] * w[i] * b[i][j] * z[j];
  }
  const long double nd = static_cast<long double>(n);
  r.score = (rss / nd) / (((nd - trace) / nd) * ((nd - trace) / nd));
  return r;
}

// Irregular abscissae, a wavy signal with deterministic noise, uneven weights with one
// negative and one zero weight.
Points wavy_points(int n) {
  Points points;
  for (int i = 0; i < n; ++i) {
    const double x = 0.37 * std::pow(i, 1.3) + 0.05 * std::sin(3.0 * i);
    const double y = 4.0 * std::sin(0.4 * x) + 0.3 * std::cos(7.0 * i) + 10.0;
    const double weight = i == 5 ? -1.0 : i == 9 ? 0.0 : 0.5 + 0.3 * (i % 5);
    points.push_back({x, y, weight});
  }
  return points;
}

TEST(Spline_fit, two_points_give_the_straight_line_for_every_smoothing) {
  const Points points = {{0.0, 0.0, 1.0}, {1.0, 2.0, 1.0}};
  for (double s : {0.5, 1.0}) {
    SCOPED_TRACE(s);
    math::Spline spline;
    spline.fit(points.data(), points.size(), 3, nullptr, s);
    EXPECT_EQ(spline.degree, 2);
    EXPECT_EQ(spline.coefficients.size(), 3u);
    EXPECT_DOUBLE_EQ(spline.x_min, -0.005);
    EXPECT_DOUBLE_EQ(spline.x_max, 1.005);
    EXPECT_NEAR(spline.value(0.5), 1.0, 1e-9);
    EXPECT_NEAR(spline.value(0.25), 0.5, 1e-9);
    EXPECT_NEAR(spline.derivative(1, 0.5), 2.0, 1e-9);
    // Both ends of the range continue the line.
    EXPECT_NEAR(spline.value(spline.x_max), 2.01, 1e-9);
    EXPECT_NEAR(spline.derivative(1, spline.x_max), 2.0, 1e-9);
    EXPECT_NEAR(spline.value(spline.x_min), -0.01, 1e-9);
    for (double x : {0.5, -5.0, 7.0, nan}) EXPECT_EQ(spline.derivative(3, x), 0.0);
    EXPECT_TRUE(std::isnan(spline.value(2.0)));
  }
  // With lambda = 1e-15 the system is nearly singular; the line still holds roughly.
  math::Spline spline;
  spline.fit(points.data(), points.size(), 3, nullptr, 0.0);
  EXPECT_NEAR(spline.value(0.25), 0.5, 1e-4);
}

TEST(Spline_fit, three_points_are_interpolated_by_their_quadratic) {
  // One cubic piece (four coefficients) through three points: the penalty on the third
  // derivative leaves free exactly the quadratic q(x) = 1 + a x + b x^2 through (0, 1), (1, 3),
  // (3, 2), that is a + b = 2 and 3a + 9b = 1.
  const double b = (1.0 - 6.0) / 6.0, a = 2.0 - b;
  auto q = [&](double x) { return 1.0 + a * x + b * x * x; };
  const Points points = {{0.0, 1.0, 1.0}, {1.0, 3.0, 1.0}, {3.0, 2.0, 1.0}};
  for (double s : {0.3, 0.6, 1.0}) {
    SCOPED_TRACE(s);
    math::Spline spline;
    spline.fit(points.data(), points.size(), 3, nullptr, s);
    EXPECT_EQ(spline.degree, 3);
    for (double x : {0.0, 0.5, 1.0, 2.2, 3.0}) EXPECT_NEAR(spline.value(x), q(x), 1e-7) << x;
    EXPECT_NEAR(spline.derivative(1, 2.0), a + 4.0 * b, 1e-6);
  }
}

TEST(Spline_fit, coefficients_and_score_match_an_independent_dense_solve) {
  const Points points = wavy_points(40);
  for (double s : {0.2, 0.45, 0.8}) {
    SCOPED_TRACE(s);
    math::Spline spline;
    double score = nan;
    spline.fit(points.data(), points.size(), 3, &score, s);
    const Reference r = reference_fit(spline, points, s);
    ASSERT_EQ(spline.coefficients.size(), r.coefficients.size());
    for (std::size_t j = 0; j < r.coefficients.size(); ++j)
      EXPECT_NEAR(spline.coefficients[j], static_cast<double>(r.coefficients[j]),
                  1e-9 * (1.0 + std::fabs(static_cast<double>(r.coefficients[j]))))
          << j;
    EXPECT_NEAR(score, static_cast<double>(r.score), 1e-9 * static_cast<double>(r.score));
    // Without a score the decomposition solves directly; the coefficients agree.
    math::Spline plain;
    plain.fit(points.data(), points.size(), 3, nullptr, s);
    for (std::size_t j = 0; j < r.coefficients.size(); ++j)
      EXPECT_NEAR(plain.coefficients[j], spline.coefficients[j], 1e-9);
  }
}

TEST(Spline_fit, one_system_serves_every_smoothing_amount) {
  const Points points = wavy_points(60);
  math::Spline spline;
  math::Spline_system system;
  spline.build_system(points.data(), points.size(), 3, system, 0.0, 0.0);
  for (double s : {0.9, 0.1, 0.5}) {
    double score = 0.0;
    spline.solve(system, &score, s);
    math::Spline fresh;
    double fresh_score = 0.0;
    fresh.fit(points.data(), points.size(), 3, &fresh_score, s);
    EXPECT_EQ(spline.coefficients, fresh.coefficients) << s;
    EXPECT_EQ(score, fresh_score) << s;
  }
}

TEST(Spline_fit, normalisation_takes_the_middle_half_and_the_hints) {
  // Sorted x: 0 1 2 4 8 16 32 64 (n = 8, q1 = 2, q3 = 6); sorted y: -3 -1 0 2 5 6 7 9.
  const Points points = {{8, 2, 1}, {0, 9, 1}, {64, -1, 1}, {2, 5, 1},
                         {16, 0, 1}, {1, 7, 1}, {32, -3, 1}, {4, 6, 1}};
  math::Spline spline;
  spline.normalise(points.data(), points.size(), 0.0, 0.0);
  EXPECT_DOUBLE_EQ(spline.x_shift, (2.0 + 4.0 + 8.0 + 16.0) / 4.0);
  EXPECT_DOUBLE_EQ(spline.x_scale, 32.0 - 2.0);
  EXPECT_DOUBLE_EQ(spline.y_offset, (0.0 + 2.0 + 5.0 + 6.0) / 4.0);
  EXPECT_DOUBLE_EQ(spline.y_scale, 7.0 - 0.0);
  spline.normalise(points.data(), points.size(), 0.25, -3.0);
  EXPECT_EQ(spline.x_scale, 0.25);
  EXPECT_EQ(spline.y_scale, -3.0);
  EXPECT_DOUBLE_EQ(spline.x_shift, 7.5);

  // One point: no middle half, so the shift and offset are NaN, and so is the spline.
  const Points one = {{3.0, 4.0, 1.0}};
  math::Spline single;
  double score = 0.0;
  single.fit(one.data(), one.size(), 3, &score, 0.5);
  EXPECT_EQ(single.degree, 1);
  EXPECT_TRUE(std::isnan(single.x_shift));
  EXPECT_TRUE(std::isnan(single.value(3.0)));
  EXPECT_TRUE(std::isnan(score));
  EXPECT_FALSE(single.is_finite());
}

TEST(Spline_fit, knots_are_thinned_capped_and_padded) {
  // Two close pairs: 1e-4 lies within min_gap = 0.1 * 4 / 8 of 0 (the smallest value stays,
  // 1e-4 goes) and 5 within it of 5.0001 (5 goes). Six values remain, g = 3: x_min, the
  // midpoint and x_max. x_shift = 2.5 and x_scale = 5 - 1 = 4.
  {
    const Points points = {{0, 1, 1}, {1e-4, 2, 1}, {1, 0, 1}, {2, 3, 1},
                           {3, 1, 1}, {4, 2, 1}, {5, 5, 1}, {5.0001, 4, 1}};
    math::Spline spline;
    math::Spline_system system;
    spline.build_system(points.data(), points.size(), 3, system, 0.0, 0.0);
    const double pad = 0.01 * 4.0 / 3.0;
    EXPECT_DOUBLE_EQ(spline.x_min, -pad);
    EXPECT_DOUBLE_EQ(spline.x_max, 5.0001 + pad);
    const double lo = (-pad - 2.5) / 4.0, mid = (0.5 * 5.0001 - 2.5) / 4.0,
                 hi = (5.0001 + pad - 2.5) / 4.0;
    const std::vector<double> expected = {lo, lo, lo, lo, mid, hi, hi, hi, hi};
    ASSERT_EQ(spline.knots.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(spline.knots[i], expected[i]);
  }
  // Well-spread distinct values keep every value: g = |V| / 2, at most 500 breakpoints.
  struct Case {
    int n;
    std::size_t knots;
  };
  for (const Case c : {Case{999, 499 + 6}, Case{1000, 500 + 6}, Case{1400, 500 + 6}}) {
    Points points;
    for (int i = 0; i < c.n; ++i) points.push_back({static_cast<double>(i), std::sin(0.01 * i), 1});
    math::Spline spline;
    math::Spline_system system;
    spline.build_system(points.data(), points.size(), 3, system, 0.0, 0.0);
    EXPECT_EQ(spline.knots.size(), c.knots) << c.n;
    spline.solve(system, nullptr, 0.5);
    EXPECT_EQ(spline.coefficients.size(), c.knots - 4) << c.n;
    EXPECT_NEAR(spline.value(100.5), std::sin(1.005), 5e-3) << c.n;
  }
  // A single abscissa: the range is [x - pad, x + 1 + pad] with the smallest pad, but the x
  // scale is 0, so the spline is NaN.
  {
    const Points points = {{2, 1, 1}, {2, 2, 1}, {2, 3, 1}, {2, 4, 1}, {2, 5, 1}};
    math::Spline spline;
    spline.fit(points.data(), points.size(), 3, nullptr, 0.5);
    EXPECT_EQ(spline.x_min, 2.0 - 1e-15);
    EXPECT_EQ(spline.x_max, 3.0 + 1e-15);
    EXPECT_TRUE(std::isnan(spline.value(2.0)));
    EXPECT_TRUE(std::isnan(spline.value(2.5)));
  }
}

TEST(Spline_fit, thinning_keeps_the_smallest_value_and_compares_with_the_surviving_neighbour) {
  // With the x scale 10 |V|, min_gap is 1. The thinned count c gives g = c / 2 breakpoints, so
  // max(g, 2) + 6 knots for degree 3; the range is never moved.
  struct Case {
    const char* what;
    std::vector<double> xs;
    std::size_t knots;
  };
  const Case cases[] = {
      // 0.6 is too close to the smallest value, so 0.6 goes and 1.2 is then compared with 0:
      // six values stay, g = 3.
      {"the smallest stays", {0, 0.6, 1.2, 3, 5, 7, 9}, 9},
      // 2 goes (too close to 2.6); 3.2 is then compared with 2.6 and 2.6 goes too: five stay.
      {"an erased value's successor", {0, 2, 2.6, 3.2, 5, 7, 9}, 8},
      // A gap of exactly min_gap is not too small.
      {"a gap equal to min_gap", {0, 2, 3, 5, 7, 9}, 9},
      {"a gap just below min_gap", {0, 2, 2.999, 5, 7, 9}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Points points;
    for (double x : c.xs) points.push_back({x, 1.0, 1.0});
    math::Spline spline;
    spline.normalise(points.data(), points.size(), 10.0 * double(c.xs.size()), 0.0);
    spline.place_knots(points.data(), points.size(), 3);
    EXPECT_EQ(spline.knots.size(), c.knots);
    const double pad = 0.01 * spline.x_scale / double(c.knots - 6);
    EXPECT_DOUBLE_EQ(spline.x_min, c.xs.front() - pad);
    EXPECT_DOUBLE_EQ(spline.x_max, c.xs.back() + pad);
  }
}

TEST(Spline_fit, only_weight_ratios_count_and_non_positive_weights_drop_out) {
  Points base = wavy_points(30);
  for (auto& p : base) p.weight = 1.0;
  auto coefficients = [](Points points, auto change) {
    for (std::size_t i = 0; i < points.size(); ++i) change(i, points[i].weight);
    math::Spline spline;
    spline.fit(points.data(), points.size(), 3, nullptr, 0.4);
    return spline.coefficients;
  };
  const auto ones = coefficients(base, [](std::size_t, double&) {});
  EXPECT_EQ(coefficients(base, [](std::size_t, double& w) { w = 2.0; }), ones);

  const auto zero = coefficients(base, [](std::size_t i, double& w) { w = i == 7 ? 0.0 : 1.0; });
  EXPECT_EQ(coefficients(base, [](std::size_t i, double& w) { w = i == 7 ? -4.0 : 1.0; }), zero);
  EXPECT_NE(zero, ones);

  auto ramp = [](double f) {
    return [f](std::size_t i, double& w) { w = f * (1.0 + static_cast<double>(i % 4)); };
  };
  const auto a = coefficients(base, ramp(1.0));
  const auto b = coefficients(base, ramp(3.7));
  for (std::size_t j = 0; j < a.size(); ++j) EXPECT_NEAR(a[j], b[j], 1e-11);

  // No positive weight: the weights become NaN, and so does the spline.
  Points none = base;
  for (auto& p : none) p.weight = 0.0;
  math::Spline spline;
  spline.fit(none.data(), none.size(), 3, nullptr, 0.4);
  EXPECT_TRUE(std::isnan(spline.value(base[10].x)));
}

// The weighted least-squares polynomial of the given degree through the points.
std::vector<long double> least_squares_polynomial(const Points& points, int degree) {
  const std::size_t k = static_cast<std::size_t>(degree) + 1;
  Matrix a(k, std::vector<long double>(k, 0));
  std::vector<long double> rhs(k, 0);
  for (const auto& p : points) {
    std::vector<long double> powers(k, 1);
    for (std::size_t j = 1; j < k; ++j) powers[j] = powers[j - 1] * p.x;
    for (std::size_t j = 0; j < k; ++j) {
      rhs[j] += p.weight * powers[j] * p.y;
      for (std::size_t l = 0; l < k; ++l) a[j][l] += p.weight * powers[j] * powers[l];
    }
  }
  return dense_solve(a, rhs);
}

double polynomial(const std::vector<long double>& c, double x) {
  long double sum = 0;
  for (std::size_t j = c.size(); j-- > 0;) sum = sum * x + c[j];
  return static_cast<double>(sum);
}

TEST(Spline_fit, heavy_smoothing_tends_to_the_least_squares_polynomial_below_the_degree) {
  // The penalty leaves polynomials of degree below p free, so a large lambda leaves the
  // weighted least-squares polynomial of degree p - 1. Far larger lambdas lose precision in
  // the normal equations, so the check stays at lambda = 10^4.5.
  const Points points = wavy_points(12);
  for (int degree : {2, 3}) {
    SCOPED_TRACE(degree);
    Points positive = points;
    for (auto& p : positive) p.weight = std::max(p.weight, 0.0);
    const auto expected = least_squares_polynomial(positive, degree - 1);
    math::Spline heavy, light;
    heavy.fit(points.data(), points.size(), degree, nullptr, 1.3);
    light.fit(points.data(), points.size(), degree, nullptr, 0.5);
    double heavy_gap = 0.0, light_gap = 0.0;
    for (const auto& p : points) {
      heavy_gap = std::max(heavy_gap, std::fabs(heavy.value(p.x) - polynomial(expected, p.x)));
      light_gap = std::max(light_gap, std::fabs(light.value(p.x) - polynomial(expected, p.x)));
    }
    EXPECT_LT(heavy_gap, 1e-4);
    EXPECT_GT(light_gap, 0.1);  // light smoothing follows the wave instead
  }
}

TEST(Spline_fit, no_smoothing_reproduces_data_from_a_cubic) {
  auto cubic = [](double x) { return 0.02 * x * x * x - 0.5 * x * x + x + 2.0; };
  Points points;
  for (int i = 0; i < 50; ++i) {
    const double x = 0.3 * i + 0.1 * std::sin(i);
    points.push_back({x, cubic(x), 1.0 + (i % 3)});
  }
  // lambda = 1e-15 still pulls at the third derivative, by about 1e-8 here.
  math::Spline spline;
  spline.fit(points.data(), points.size(), 3, nullptr, 0.0);
  for (double x = points.front().x; x <= points.back().x; x += 0.137)
    EXPECT_NEAR(spline.value(x), cubic(x), 5e-8) << x;
}

TEST(Spline_point, orders_by_x_then_y_then_weight) {
  using P = math::Spline_point;
  EXPECT_TRUE((P{1, 9, 9} < P{2, 0, 0}));
  EXPECT_FALSE((P{2, 0, 0} < P{1, 9, 9}));
  EXPECT_TRUE((P{1, 1, 9} < P{1, 2, 0}));
  EXPECT_TRUE((P{1, 1, 1} < P{1, 1, 2}));
  EXPECT_FALSE((P{1, 1, 1} < P{1, 1, 1}));
}

}  // namespace spline_fit_test
