// The least-squares solver on problems with known answers, from poor starts: the constants come
// back to 1e-10 relative; trial points where the model has no value are stepped around; a
// start without a value and a problem with residuals left over behave as documented.

#include "math/fit/levenberg_marquardt.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Point = std::vector<double>;

// A model y = g(x, p) over sample abscissae with its analytic slope; the residual is
// g(x_i, p) - y_i. Also a fully general residual form for problems that are not curve fits.
struct Problem {
  std::string name;
  std::function<bool(const Point&, Point&, Point*)> evaluate;
  std::size_t residuals;
  Point start;
  Point answer;
};

class Function_residuals final : public math::Residual_func {
 public:
  explicit Function_residuals(const Problem& p) : p_(p) {}
  bool evaluate(const Point& point, Point& r, Point* j) override {
    ++calls;
    return p_.evaluate(point, r, j);
  }
  int calls = 0;

 private:
  const Problem& p_;
};

using Model = std::function<double(double, const Point&, Point&)>;  // value; fills the slope

Problem curve(std::string name, Model model, Point start, Point answer, double lo, double hi, int count) {
  std::vector<double> xs, ys;
  Point slope(answer.size());
  for (int i = 0; i < count; ++i) {
    const double x = lo + (hi - lo) * i / (count - 1);
    xs.push_back(x);
    ys.push_back(model(x, answer, slope));
  }
  const std::size_t n = answer.size();
  auto evaluate = [model, xs, ys, n](const Point& p, Point& r, Point* j) {
    Point slope(n);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      r[i] = model(xs[i], p, slope) - ys[i];
      if (j)
        for (std::size_t k = 0; k < n; ++k) (*j)[i * n + k] = slope[k];
    }
    return true;
  };
  return {std::move(name), evaluate, xs.size(), std::move(start), std::move(answer)};
}

std::vector<Problem> known_problems() {
  std::vector<Problem> list;
  list.push_back({"rosenbrock",
                  [](const Point& p, Point& r, Point* j) {
                    r[0] = 10 * (p[1] - p[0] * p[0]);
                    r[1] = 1 - p[0];
                    if (j) *j = {-20 * p[0], 10, -1, 0};
                    return true;
                  },
                  2, {-1.2, 1.0}, {1.0, 1.0}});
  list.push_back(curve(
      "exponential decay a exp(-b x)",
      [](double x, const Point& p, Point& s) {
        const double e = std::exp(-p[1] * x);
        s = {e, -p[0] * x * e};
        return p[0] * e;
      },
      {1.0, 0.05}, {2.5, 1.3}, 0.0, 4.0, 40));
  list.push_back(curve(
      "gaussian width exp(-(x/s)^2/2)/s",
      [](double x, const Point& p, Point& s) {
        const double u = x / p[0];
        const double e = std::exp(-0.5 * u * u);
        s = {e * (u * u - 1) / (p[0] * p[0])};
        return e / p[0];
      },
      {3.0}, {0.7}, -2.0, 2.0, 41));
  // Starts where every row has a value; large c would take sqrt of negatives near x = 1.
  list.push_back(curve(
      "sqrt(1 - c x^2)",
      [](double x, const Point& p, Point& s) {
        const double v = std::sqrt(1 - p[0] * x * x);
        s = {-x * x / (2 * v)};
        return v;
      },
      {0.05}, {0.93}, 0.0, 1.0, 30));
  list.push_back(curve(
      "amplitude and frequency a sin(w x)",
      [](double x, const Point& p, Point& s) {
        s = {std::sin(p[1] * x), p[0] * x * std::cos(p[1] * x)};
        return p[0] * std::sin(p[1] * x);
      },
      {1.0, 1.7}, {-0.8, 2.1}, 0.0, 3.0, 50));
  return list;
}

TEST(Levenberg_marquardt, recovers_known_constants_from_poor_starts) {
  for (const Problem& p : known_problems()) {
    SCOPED_TRACE(p.name);
    Function_residuals f(p);
    math::Least_squares_options options;
    options.iteration_limit = 200;
    const math::Least_squares_result r = math::levenberg_marquardt(f, p.start, p.residuals, options);
    ASSERT_EQ(r.point.size(), p.answer.size());
    EXPECT_TRUE(r.improved);
    for (std::size_t k = 0; k < p.answer.size(); ++k)
      EXPECT_NEAR(r.point[k], p.answer[k], 1e-10 * std::fabs(p.answer[k])) << k;
    EXPECT_LT(r.cost, 1e-20);
    EXPECT_EQ(f.calls, r.residual_evaluations + r.jacobian_evaluations);
  }
}

// The first full step from c = 0.1 overshoots far past 1 on purpose (a tiny damping), where
// the rows near x = 1 have no value: those steps must be refused, not taken or given up on.
TEST(Levenberg_marquardt, steps_around_points_without_a_value) {
  std::vector<double> xs, ys;
  for (int i = 0; i < 30; ++i) {
    xs.push_back(i / 29.0);
    ys.push_back(std::sqrt(1 - 0.97 * xs.back() * xs.back()));
  }
  int refused = 0;
  Problem p{"sqrt near its edge",
            [&](const Point& c, Point& r, Point* j) {
              for (std::size_t i = 0; i < xs.size(); ++i) {
                const double v = std::sqrt(1 - c[0] * xs[i] * xs[i]);
                if (!std::isfinite(v)) {
                  ++refused;
                  r[i] = v;
                  return refused % 2 == 0;  // either a refusal or a NaN residual must do
                }
                r[i] = v - ys[i];
                if (j) (*j)[i] = -xs[i] * xs[i] / (2 * v);
              }
              return true;
            },
            xs.size(), {0.1}, {0.97}};
  Function_residuals f(p);
  math::Least_squares_options options;
  options.initial_damping = 1e-12;
  const math::Least_squares_result r = math::levenberg_marquardt(f, p.start, p.residuals, options);
  EXPECT_GT(refused, 0);
  EXPECT_NEAR(r.point[0], 0.97, 1e-10);
  EXPECT_TRUE(std::isfinite(r.cost));
}

TEST(Levenberg_marquardt, start_without_a_value_is_returned_unchanged) {
  Problem p{"nan", [](const Point&, Point& r, Point*) { r[0] = std::numeric_limits<double>::quiet_NaN(); return true; },
            1, {1.5, -2.0}, {}};
  Function_residuals f(p);
  const math::Least_squares_result r = math::levenberg_marquardt(f, p.start, 1);
  EXPECT_EQ(r.point, p.start);
  EXPECT_TRUE(std::isnan(r.cost));
  EXPECT_FALSE(r.improved);
  EXPECT_EQ(f.calls, 1);

  Problem refused{"refused", [](const Point&, Point&, Point*) { return false; }, 3, {4.0}, {}};
  Function_residuals g(refused);
  EXPECT_EQ(math::levenberg_marquardt(g, refused.start, 3).point, refused.start);

  Function_residuals h(p);
  EXPECT_EQ(math::levenberg_marquardt(h, {}, 1).point, Point{});
  EXPECT_EQ(h.calls, 0);
}

// With noise the minimum is not a zero of the residuals: a straight line fitted through four
// points must land on the normal-equation answer, and the iteration budget must hold.
TEST(Levenberg_marquardt, finds_the_least_squares_point_when_residuals_remain_and_keeps_its_budget) {
  const Point xs{0, 1, 2, 3}, ys{1.1, 2.9, 5.2, 6.8};
  Problem p{"line",
            [&](const Point& c, Point& r, Point* j) {
              for (std::size_t i = 0; i < 4; ++i) {
                r[i] = c[0] + c[1] * xs[i] - ys[i];
                if (j) {
                  (*j)[2 * i] = 1;
                  (*j)[2 * i + 1] = xs[i];
                }
              }
              return true;
            },
            4, {100.0, -50.0}, {}};
  Function_residuals f(p);
  const math::Least_squares_result r = math::levenberg_marquardt(f, p.start, 4);
  // Closed form: slope = cov(x, y) / var(x), intercept = mean y - slope mean x.
  const double slope = (-1.5 * 1.1 - 0.5 * 2.9 + 0.5 * 5.2 + 1.5 * 6.8) / 5.0;
  const double intercept = 4.0 - slope * 1.5;
  // With residuals left, a step is judged by a cost that rounding blurs near the minimum: the
  // last digits the cost can tell apart are about sqrt(epsilon) of the parameters' spread.
  EXPECT_NEAR(r.point[0], intercept, 1e-9);
  EXPECT_NEAR(r.point[1], slope, 1e-9);

  math::Least_squares_options tight;
  tight.iteration_limit = 2;
  Function_residuals g(p);
  const math::Least_squares_result cut = math::levenberg_marquardt(g, p.start, 4, tight);
  EXPECT_EQ(cut.iterations, 2);
  EXPECT_LE(g.calls, 1 + 2 * 2);
}

}  // namespace
