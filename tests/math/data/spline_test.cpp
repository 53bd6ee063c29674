// Evaluation of hand-built splines and blending in a set, apart from any fitting.

#include "math/data/spline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace spline_test {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A cubic spline on x in [-1, 0.5] over the normalised knots 0, 0.5, 1.25, 2, 3 (u = 2 (x + 1)),
// with coefficients that reproduce u^d: the blossom of u^d for degree 3, evaluated at three
// consecutive inner knots (the symmetric polynomial of degree d divided by C(3, d)).
math::Spline polynomial_spline(int d) {
  math::Spline s;
  s.degree = 3;
  s.knots = {0, 0, 0, 0, 0.5, 1.25, 2, 3, 3, 3, 3};
  s.x_shift = -1.0;
  s.x_scale = 0.5;
  s.x_min = -1.0;
  s.x_max = 0.5;
  s.y_offset = 3.0;
  s.y_scale = 2.0;
  for (std::size_t j = 0; j + 4 < s.knots.size(); ++j) {
    const double a = s.knots[j + 1], b = s.knots[j + 2], c = s.knots[j + 3];
    const double blossom[] = {1.0, (a + b + c) / 3.0, (a * b + a * c + b * c) / 3.0, a * b * c};
    s.coefficients.push_back(blossom[d]);
  }
  return s;
}

TEST(Spline, reproduces_polynomials_and_their_derivatives_including_knots_and_both_ends) {
  // x values: both ends, every interior knot (u = 0.5, 1.25, 2) and points inside spans.
  const double xs[] = {-1.0, -0.9, -0.75, -0.6, -0.375, -0.2, 0.0, 0.3, 0.5};
  for (int d = 0; d <= 3; ++d) {
    const math::Spline s = polynomial_spline(d);
    for (double x : xs) {
      const double u = (x + 1.0) / 0.5;
      SCOPED_TRACE(testing::Message() << "u^" << d << " at x = " << x);
      EXPECT_NEAR(s.value(x), 3.0 + 2.0 * std::pow(u, d), 1e-12);
      double falling = 1.0;  // d (d - 1) ... (d - k + 1)
      for (int k = 1; k <= 3; ++k) {
        falling *= d - k + 1;
        const double expected = k > d ? 0.0 : 2.0 * falling * std::pow(u, d - k) / std::pow(0.5, k);
        EXPECT_NEAR(s.derivative(k, x), expected, 1e-10) << "order " << k;
      }
      EXPECT_EQ(s.derivative(4, x), 0.0);
    }
  }
}

TEST(Spline, single_piece_matches_the_bernstein_form) {
  // One cubic piece: S(u) is the Bernstein polynomial of the coefficients; x = 2 + 4 u.
  math::Spline s;
  s.degree = 3;
  s.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  s.coefficients = {1.0, -2.0, 3.0, 0.5};
  s.x_shift = 2.0;
  s.x_scale = 4.0;
  s.x_min = 2.0;
  s.x_max = 6.0;
  s.y_offset = 1.0;
  s.y_scale = 10.0;
  const double c0 = 1.0, c1 = -2.0, c2 = 3.0, c3 = 0.5;
  for (double u : {0.0, 0.25, 0.5, 0.875, 1.0}) {
    const double x = 2.0 + 4.0 * u, v = 1.0 - u;
    SCOPED_TRACE(testing::Message() << "u = " << u);
    const double value = c0 * v * v * v + 3 * c1 * u * v * v + 3 * c2 * u * u * v + c3 * u * u * u;
    const double d1 = 3 * ((c1 - c0) * v * v + 2 * (c2 - c1) * u * v + (c3 - c2) * u * u);
    const double d2 = 6 * ((c2 - 2 * c1 + c0) * v + (c3 - 2 * c2 + c1) * u);
    const double d3 = 6 * (c3 - 3 * c2 + 3 * c1 - c0);
    EXPECT_NEAR(s.value(x), 1.0 + 10.0 * value, 1e-12);
    EXPECT_NEAR(s.derivative(1, x), 10.0 * d1 / 4.0, 1e-12);
    EXPECT_NEAR(s.derivative(2, x), 10.0 * d2 / 16.0, 1e-12);
    EXPECT_NEAR(s.derivative(3, x), 10.0 * d3 / 64.0, 1e-12);
  }
  // At x_min only the first basis function is 1; at x_max the curve ends in c3, not y_offset.
  EXPECT_DOUBLE_EQ(s.value(2.0), c0 * 10.0 + 1.0);
  EXPECT_DOUBLE_EQ(s.value(6.0), c3 * 10.0 + 1.0);
}

TEST(Spline, basis_functions_sum_to_one_and_vanish_outside_their_support) {
  const math::Spline s = polynomial_spline(0);
  for (double u : {0.0, 0.3, 0.5, 1.0, 1.25, 2.9}) {
    double sum = 0.0;
    for (int j = 0; j < 7; ++j) {
      const double b = s.basis(j, 3, u);
      EXPECT_GE(b, 0.0);
      if (u < s.knot(j) || u >= s.knot(j + 4)) {
        EXPECT_EQ(b, 0.0) << j << " at " << u;
      }
      sum += b;
    }
    EXPECT_NEAR(sum, 1.0, 1e-14) << u;
  }
  // Half-open spans: at the last knot every basis function is 0.
  for (int j = 0; j < 7; ++j) EXPECT_EQ(s.basis(j, 3, 3.0), 0.0);
  // A basis function beyond the knot vector does not exist.
  EXPECT_EQ(s.basis(7, 3, 2.5), 0.0);
  EXPECT_EQ(s.basis(-1, 3, 2.5), 0.0);
  EXPECT_EQ(s.basis_derivative_at(0, 4, -1.0), 0.0);
}

TEST(Spline, a_knot_difference_of_at_most_1e_10_is_an_empty_span) {
  // Degree 1 over the knots -d, 0, d: the hat function N_(0,1) rises on [-d, 0) and falls on
  // [0, d). A difference of exactly 1e-10 is not above the threshold, so both halves vanish.
  struct Case {
    double d;
    double half;   // N_(0,1) at -d/2 and at d/2
    double slope;  // its derivative at -d/2 (the negative at d/2)
  };
  for (const Case c : {Case{1e-10, 0.0, 0.0}, Case{2e-10, 0.5, 1.0 / 2e-10}}) {
    SCOPED_TRACE(c.d);
    math::Spline s;
    s.degree = 1;
    s.knots = {-c.d, 0.0, c.d};
    EXPECT_EQ(s.basis(0, 1, -c.d / 2), c.half);
    EXPECT_EQ(s.basis(0, 1, c.d / 2), c.half);
    EXPECT_EQ(s.basis_derivative(0, 1, 1, -c.d / 2), c.slope);
    EXPECT_EQ(s.basis_derivative(0, 1, 1, c.d / 2), -c.slope);
  }
}

TEST(Spline, range_tests_and_unusable_fields_give_nan_without_reading_past_the_fields) {
  struct Case {
    const char* what;
    math::Spline spline;
    double x;
  };
  auto with = [](auto change) {
    math::Spline s = polynomial_spline(2);
    change(s);
    return s;
  };
  const Case cases[] = {
      {"below the range", polynomial_spline(2), -1.0000001},
      {"above the range", polynomial_spline(2), 0.5000001},
      {"NaN x", polynomial_spline(2), nan},
      {"zero x scale at the shift", with([](math::Spline& s) { s.x_scale = 0.0; }), -1.0},
      {"zero x scale", with([](math::Spline& s) { s.x_scale = 0.0; }), -0.5},
      {"infinite x scale", with([](math::Spline& s) { s.x_scale = INFINITY; }), 0.0},
      {"NaN x scale", with([](math::Spline& s) { s.x_scale = nan; }), 0.0},
      {"too few coefficients", with([](math::Spline& s) { s.coefficients.resize(5); }), 0.4},
      {"knots shorter than the range", with([](math::Spline& s) { s.knots.resize(8); }), 0.4},
      {"no knots", with([](math::Spline& s) { s.knots.clear(); }), 0.0},
      {"default spline", math::Spline{}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(std::isnan(c.spline.value(c.x)));
    if (c.spline.degree >= 1) {
      EXPECT_TRUE(std::isnan(c.spline.derivative(1, c.x)));
    }
    // An order above the degree is 0 wherever x is and whatever the fields hold.
    EXPECT_EQ(c.spline.derivative(c.spline.degree + 1, c.x), 0.0);
  }
  EXPECT_TRUE(std::isnan(polynomial_spline(2).derivative(0, 0.0)));
}

// A degree-1 spline on [lo, hi] running linearly from y_lo to y_hi.
std::unique_ptr<math::Spline> line(double lo, double hi, double y_lo, double y_hi) {
  auto s = std::make_unique<math::Spline>();
  s->degree = 1;
  s->knots = {0, 0, 1, 1};
  s->coefficients = {y_lo, y_hi};
  s->x_min = s->x_shift = lo;
  s->x_max = hi;
  s->x_scale = hi - lo;
  return s;
}

math::Spline_set two_lines() {
  // Spline 0 has slope 1, spline 1 slope 3; their overlap is [8, 10], e = 0.25.
  math::Spline_set set;
  set.splines.push_back(line(0, 10, 0, 10));
  set.splines.push_back(line(8, 20, 0, 36));
  return set;
}

TEST(Spline_set, blend_picks_the_first_two_splines_and_a_raised_cosine_weight) {
  const math::Spline_set set = two_lines();
  struct Case {
    double x;
    int first, second;
    double weight;
  };
  const Case cases[] = {
      {5.0, 0, 0, 0.0},   // spline 0 alone
      {8.1, 0, 0, 0.0},   // first eighth of the overlap
      {9.0, 0, 1, 0.5},   // middle
      {9.9, 1, 1, 1.0},   // last eighth
      {15.0, 1, 1, 0.0},  // spline 1 alone
      {25.0, 0, 0, 0.0},  // no spline
      // c + e = 8.25, w = 1.5: 0.5 - 0.5 cos(pi / 6), not the linear 0.25.
      {8.5, 0, 1, 0.5 - 0.5 * std::cos(std::numbers::pi / 6.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x = " << c.x);
    int first = -1, second = -1;
    EXPECT_NEAR(set.blend(c.x, first, second), c.weight, 1e-15);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
  // Values and derivatives are blended with the same weight.
  const double w = 0.5 - 0.5 * std::cos(std::numbers::pi / 6.0);
  EXPECT_NEAR(set.value(8.5), (1 - w) * 8.5 + w * 1.5, 1e-12);
  EXPECT_NEAR(set.derivative(1, 8.5), (1 - w) * 1.0 + w * 3.0, 1e-12);
  EXPECT_NEAR(set.value(9.0), 0.5 * 9.0 + 0.5 * 3.0, 1e-12);
  EXPECT_DOUBLE_EQ(set.value(5.0), 5.0);
  EXPECT_DOUBLE_EQ(set.value(15.0), 21.0);
  EXPECT_TRUE(std::isnan(set.value(25.0)));
  EXPECT_TRUE(std::isnan(set.derivative(1, 25.0)));
  EXPECT_EQ(set.derivative(2, 25.0), 0.0);  // above the degree of spline 0
}

TEST(Spline_set, touching_ranges_give_weight_zero_and_a_third_spline_takes_no_part) {
  math::Spline_set touching;
  touching.splines.push_back(line(0, 10, 0, 10));
  touching.splines.push_back(line(10, 20, 100, 110));
  int first = -1, second = -1;
  EXPECT_EQ(touching.blend(10.0, first, second), 0.0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_DOUBLE_EQ(touching.value(10.0), 10.0);

  math::Spline_set three = two_lines();
  three.splines.push_back(line(8.5, 9.5, 1000, 1000));
  EXPECT_NEAR(three.blend(9.0, first, second), 0.5, 1e-15);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_NEAR(three.value(9.0), 6.0, 1e-12);
}

TEST(Spline_set, splines_with_non_finite_fields_are_passed_over) {
  const std::vector<void (*)(math::Spline&)> faults = {
      [](math::Spline& s) { s.coefficients[1] = nan; },
      [](math::Spline& s) { s.knots[0] = nan; },
      [](math::Spline& s) { s.x_scale = 0.0; },
      [](math::Spline& s) { s.y_offset = nan; },
      [](math::Spline& s) { s.y_scale = INFINITY; },
  };
  for (std::size_t i = 0; i < faults.size(); ++i) {
    SCOPED_TRACE(i);
    math::Spline_set set = two_lines();
    faults[i](*set.splines[1]);
    EXPECT_FALSE(set.splines[1]->is_finite());
    int first = -1, second = -1;
    EXPECT_EQ(set.blend(9.0, first, second), 0.0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_DOUBLE_EQ(set.value(9.0), set.splines[0]->value(9.0));
    EXPECT_DOUBLE_EQ(set.derivative(1, 9.0), 1.0);
  }
}

TEST(Spline_set, an_empty_set_is_nan_everywhere) {
  const math::Spline_set set;
  for (double x : {0.0, -1e300, nan}) {
    EXPECT_TRUE(std::isnan(set.value(x)));
    EXPECT_TRUE(std::isnan(set.derivative(1, x)));
  }
}

}  // namespace spline_test
