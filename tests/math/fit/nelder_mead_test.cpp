// The Nelder-Mead minimiser through recording targets: the exact trial points and their order,
// the number of target calls per kind of iteration, the ranking's tie and NaN rules, the
// convergence test and the empty start.

#include "math/fit/nelder_mead.hpp"

#include "fit_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using fit_test::inf;
using fit_test::NaN;
using Point = std::vector<double>;

// Logs every point it is called with and answers with `f`.
class Recording_target final : public math::Target_func {
 public:
  explicit Recording_target(std::function<double(const Point&)> f) : f_(std::move(f)) {}
  double operator()(const Point& point) override {
    calls.push_back(point);
    return f_(point);
  }
  std::vector<Point> calls;

 private:
  std::function<double(const Point&)> f_;
};

// Answers the n-th call with values[n] (0 once the list is used up), whatever the point.
Recording_target scripted(std::vector<double> values) {
  auto next = std::make_shared<std::size_t>(0);
  return Recording_target([values, next](const Point&) {
    const std::size_t n = (*next)++;
    return n < values.size() ? values[n] : 0.0;
  });
}

double square_distance_to_3(const Point& x) { return (x[0] - 3.0) * (x[0] - 3.0); }

TEST(NelderMead, OneDimensionalParabolaExpandsFourTimes) {
  Recording_target target(square_distance_to_3);
  const auto [value, point] = math::nelder_mead({1.0}, 4, target, 4.0, 0.0);
  ASSERT_EQ(point.size(), 1u);
  EXPECT_NEAR(value, 0.2025, 1e-12);
  EXPECT_NEAR(point[0], 2.55, 1e-12);
  ASSERT_EQ(target.calls.size(), 9u);
  // The simplex vertex, then per iteration the reflection and the accepted expansion.
  const double expected[] = {1.05, 1.1, 1.15, 1.25, 1.35, 1.55, 1.75, 2.15, 2.55};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(target.calls[i][0], expected[i], 1e-12) << i;
}

TEST(NelderMead, EmptyStartReturnsTheStartValueWithoutCallingTheTarget) {
  Recording_target target([](const Point&) -> double { throw std::logic_error("called"); });
  const auto [value, point] = math::nelder_mead({}, 5, target, 7.0, 0.0);
  EXPECT_EQ(value, 7.0);
  EXPECT_TRUE(point.empty());
}

TEST(NelderMead, InitialSimplexScalesEachCoordinateInTurn) {
  Recording_target target([](const Point&) { return 1.0; });
  const auto [value, point] = math::nelder_mead({0.0, -0.0, -2.0, NaN}, 0, target, 0.5, 0.0);
  ASSERT_EQ(target.calls.size(), 4u);
  EXPECT_EQ(target.calls[0][0], 0.00025);
  EXPECT_EQ(target.calls[1][1], 0.00025);  // -0 counts as zero
  EXPECT_EQ(target.calls[2][2], -2.1);
  EXPECT_TRUE(std::isnan(target.calls[3][3]));
  EXPECT_EQ(target.calls[0][2], -2.0);
  EXPECT_TRUE(std::signbit(target.calls[0][1]));
  // No iteration: the start vertex (value 0.5) is the best.
  EXPECT_EQ(value, 0.5);
  EXPECT_EQ(point[2], -2.0);
  EXPECT_TRUE(std::isnan(point[3]));
}

// k = 2 from (1, 2): vertex 0 = (1.05, 2), vertex 1 = (1, 2.1), vertex 2 = the start. The first
// reflection 2c - w reveals the worst vertex, limit 0 the best.
TEST(NelderMead, RankingTiesAndNaNValues) {
  struct Case {
    const char* name;
    double v0, v1, start;
    std::size_t best;
    std::size_t worst;
  };
  const Case cases[] = {
      {"all equal", 1, 1, 1, 0, 1},
      {"0 and 1 share the highest: 1 is the worst", 2, 2, 1, 2, 1},
      {"1 and 2 share the highest: the first is", 1, 2, 2, 0, 1},
      {"lowest shared: the first is the best", 1, 2, 1, 0, 1},
      {"NaN at 0 is the best", NaN, 1, 2, 0, 2},
      {"NaN at 1 is the worst", 1, NaN, 2, 0, 1},
      {"NaN at 2 is neither", 1, 2, NaN, 0, 1},
      {"infinities rank above numbers", inf, inf, 1, 2, 1},
  };
  const Point vertices[] = {{1.05, 2.0}, {1.0, 2.1}, {1.0, 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recording_target ranked = scripted({c.v0, c.v1});
    const auto [value, point] = math::nelder_mead({1.0, 2.0}, 0, ranked, c.start, 0.0);
    EXPECT_EQ(point, vertices[c.best]);

    Recording_target stepped = scripted({c.v0, c.v1});
    math::nelder_mead({1.0, 2.0}, 1, stepped, c.start, 0.0);
    ASSERT_GE(stepped.calls.size(), 3u);
    const Point& w = vertices[c.worst];
    Point centroid = {0.0, 0.0};
    for (std::size_t p = 0; p < 3; ++p) {
      if (p == c.worst) continue;
      for (std::size_t j = 0; j < 2; ++j) centroid[j] += vertices[p][j] / 2;
    }
    EXPECT_NEAR(stepped.calls[2][0], 2 * centroid[0] - w[0], 1e-12);
    EXPECT_NEAR(stepped.calls[2][1], 2 * centroid[1] - w[1], 1e-12);
  }
}

// k = 1 from [1] with start value 10: vertex 0 = [1.05] gets the first scripted value 5, so the
// centroid is [1.05] and the worst vertex [1]. Each case scripts the later calls of iteration
// one and checks the points asked for and the result.
TEST(NelderMead, StepsAcceptOrShrinkByTheStrictComparisons) {
  struct Case {
    const char* name;
    std::vector<double> script;  // from the reflection on
    std::vector<double> points;  // every call of the iteration
    double value;
    double best;
  };
  const Case cases[] = {
      {"expansion equal to the reflection is taken", {3, 3}, {1.1, 1.15}, 3, 1.15},
      {"expansion above the reflection: the reflection", {3, 4}, {1.1, 1.15}, 3, 1.1},
      {"NaN expansion is taken", {3, NaN}, {1.1, 1.15}, 5, 1.05},
      {"outside contraction below the reflection", {7, 6}, {1.1, 1.075}, 5, 1.05},
      {"outside contraction equal to the reflection shrinks", {7, 7, 8}, {1.1, 1.075, 1.025},
       5, 1.05},
      {"inside contraction is measured against the reflection", {12, 11}, {1.1, 1.025}, 5,
       1.05},
      {"inside contraction equal to the reflection shrinks", {12, 12, 4}, {1.1, 1.025, 1.025},
       4, 1.025},
      {"NaN reflection: inside contraction, then shrink", {NaN, 1, 9}, {1.1, 1.025, 1.025}, 5,
       1.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> script = {5};
    script.insert(script.end(), c.script.begin(), c.script.end());
    Recording_target target = scripted(script);
    const auto [value, point] = math::nelder_mead({1.0}, 1, target, 10.0, 0.0);
    ASSERT_EQ(target.calls.size(), 1 + c.points.size());
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_NEAR(target.calls[1 + i][0], c.points[i], 1e-12) << "call " << 1 + i;
    }
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(value));
    } else {
      EXPECT_EQ(value, c.value);
    }
    EXPECT_NEAR(point[0], c.best, 1e-12);
  }
}

TEST(NelderMead, AcceptedNaNExpansionBecomesTheNextWorstVertex) {
  Recording_target target = scripted({5, 3, NaN});
  math::nelder_mead({1.0}, 2, target, 10.0, 0.0);
  ASSERT_GE(target.calls.size(), 4u);
  // Iteration two reflects the NaN vertex [1.15] through [1.05].
  EXPECT_NEAR(target.calls[3][0], 2 * 1.05 - 1.15, 1e-12);
}

TEST(NelderMead, NaNReflectionCostsKPlusTwoCalls) {
  // k = 2: the first reflection is NaN, the contraction cannot beat it, the shrink moves both
  // vertices other than the best and evaluates each.
  Recording_target target = scripted({1, 2, NaN, 0.5, 0.25, 0.125});
  const auto [value, point] = math::nelder_mead({1.0, 2.0}, 1, target, 3.0, 0.0);
  EXPECT_EQ(target.calls.size(), 2u + 2u + 2u);
  // The best is vertex 0 = (1.05, 2); the shrink moves vertex 1 = (1, 2.1) then vertex 2.
  EXPECT_NEAR(target.calls[4][0], 0.5 * 1.05 + 0.5 * 1.0, 1e-12);
  EXPECT_NEAR(target.calls[4][1], 0.5 * 2.0 + 0.5 * 2.1, 1e-12);
  EXPECT_NEAR(target.calls[5][0], 0.5 * 1.05 + 0.5 * 1.0, 1e-12);
  EXPECT_NEAR(target.calls[5][1], 2.0, 1e-12);
  EXPECT_EQ(value, 0.125);
  EXPECT_EQ(point, target.calls[5]);
}

TEST(NelderMead, NaNAtPositionZeroStaysTheBestAndIsReturned) {
  Recording_target target([](const Point& x) { return x[0] == 1.05 ? NaN : 0.0; });
  const auto [value, point] = math::nelder_mead({1.0}, 10, target, 4.0, 0.0);
  EXPECT_TRUE(std::isnan(value));
  EXPECT_EQ(point, Point{1.05});
}

TEST(NelderMead, ToleranceStopsOnceEveryVertexIsClose) {
  // A flat target: every iteration reflects, contracts inside and shrinks (3 calls), halving
  // the distance 0.05 between the two vertices: 0.025, 0.0125, then 0.00625 < 0.01.
  Recording_target flat([](const Point&) { return 0.0; });
  const auto [value, point] = math::nelder_mead({1.0}, 100, flat, 0.0, 0.01);
  EXPECT_EQ(flat.calls.size(), 1u + 3u * 3u);
  EXPECT_EQ(value, 0.0);

  // Tolerance 0 runs every iteration.
  Recording_target all([](const Point&) { return 0.0; });
  math::nelder_mead({1.0}, 7, all, 0.0, 0.0);
  EXPECT_EQ(all.calls.size(), 1u + 3u * 7u);

  // A collapsed simplex stops at the first test; so does one whose distances are all NaN.
  Recording_target collapsed([](const Point&) { return 1.0; });
  math::nelder_mead({NaN}, 100, collapsed, 1.0, 1e-300);
  EXPECT_EQ(collapsed.calls.size(), 1u);
}

TEST(NelderMead, TargetExceptionReachesTheCaller) {
  Recording_target target([](const Point& x) -> double {
    if (x[0] > 1.08) throw std::runtime_error("refused");
    return 1.0;
  });
  EXPECT_THROW(math::nelder_mead({1.0}, 10, target, 2.0, 0.0), std::runtime_error);
}

TEST(NelderMead, RosenbrockValleyIsFollowedToItsMinimum) {
  Recording_target target([](const Point& x) {
    return 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2);
  });
  const auto [value, point] = math::nelder_mead({-1.2, 1.0}, 2000, target, 24.2, 1e-10);
  EXPECT_LT(value, 1e-8);
  EXPECT_NEAR(point[0], 1.0, 1e-3);
  EXPECT_NEAR(point[1], 1.0, 1e-3);
}

}  // namespace
