// Where a function of one variable is evaluated to be drawn, and how its line is cut at the
// band of heights the plot keeps to.

#include "desktop/plot/curve_sampling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <limits>
#include <vector>

namespace curve_sampling_test {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

CurveEvaluator of(const std::function<double(double)>& f, int* calls = nullptr) {
  return [f, calls](const std::vector<double>& at, std::vector<double>& values) {
    if (calls) ++*calls;
    values.clear();
    for (const double t : at) values.push_back(f(t));
  };
}

std::size_t countBetween(const CurveSamples& s, double from, double to) {
  return static_cast<std::size_t>(std::count_if(s.at.begin(), s.at.end(), [&](double t) { return t > from && t < to; }));
}

TEST(CurveSampling, EveryKnotAndSeveralStepsBetweenNeighboursWithValuesInOrder) {
  // Uneven knots, in no order, repeated, with values the data do not have.
  const std::vector<double> knots = {3.0, 0.0, 1.0, 1.0, nan, 1.5, std::numeric_limits<double>::infinity()};
  const CurveSamples s = sampleCurve(knots, of([](double t) { return 2 * t + 1; }));
  ASSERT_EQ(s.at.size(), s.values.size());
  EXPECT_TRUE(std::is_sorted(s.at.begin(), s.at.end()));
  EXPECT_EQ(std::adjacent_find(s.at.begin(), s.at.end()), s.at.end()) << "no sample twice";
  for (const double k : {0.0, 1.0, 1.5, 3.0}) EXPECT_NE(std::find(s.at.begin(), s.at.end(), k), s.at.end()) << k;
  EXPECT_EQ(s.at.front(), 0.0);
  EXPECT_EQ(s.at.back(), 3.0);
  for (const auto& [from, to] : std::vector<std::pair<double, double>>{{0, 1}, {1, 1.5}, {1.5, 3}})
    EXPECT_GE(countBetween(s, from, to), 7u) << from;
  // No step wider than a thousandth of the range: the wide gap gets more steps than the narrow one.
  for (std::size_t i = 1; i < s.at.size(); ++i) EXPECT_LE(s.at[i] - s.at[i - 1], 3.0 / 1000 + 1e-12);
  for (std::size_t i = 0; i < s.at.size(); ++i) EXPECT_DOUBLE_EQ(s.values[i], 2 * s.at[i] + 1);
  // A straight line bends nowhere: only the base grid is evaluated.
  int calls = 0;
  sampleCurve(knots, of([](double t) { return 2 * t + 1; }, &calls));
  EXPECT_EQ(calls, 1);
}

TEST(CurveSampling, NoKnotOrOneKnot) {
  EXPECT_TRUE(sampleCurve({}, of([](double t) { return t; })).at.empty());
  EXPECT_TRUE(sampleCurve({nan, nan}, of([](double t) { return t; })).at.empty());
  const CurveSamples one = sampleCurve({2.0, 2.0}, of([](double t) { return t * t; }));
  EXPECT_EQ(one.at, std::vector<double>{2.0});
  EXPECT_EQ(one.values, std::vector<double>{4.0});
}

// An oscillation two periods per knot step: the steps are halved where it bends until each
// period holds enough points to draw it; a smooth law beside it is left at the base grid.
TEST(CurveSampling, StepsAreHalvedWhereTheLineBends) {
  std::vector<double> knots;
  for (int i = 0; i < 300; ++i) knots.push_back(0.05 * i);
  const auto fast = [](double t) { return 2.51 * std::cos(0.402 + 255 * t) / std::exp(0.301 * t); };
  const auto slow = [](double t) { return 2.5 * std::exp(-0.3 * t) * std::cos(4 * t + 0.4); };
  const CurveSamples aliased = sampleCurve(knots, of(fast));
  const CurveSamples smooth = sampleCurve(knots, of(slow));
  const double period = 2 * M_PI / 255;
  EXPECT_GE(countBetween(aliased, 1.0, 1.0 + period), 16u);
  EXPECT_LE(countBetween(smooth, 1.0, 1.05), 9u);
  EXPECT_GT(aliased.at.size(), 8 * smooth.at.size());
  for (std::size_t i = 0; i < aliased.at.size(); ++i) EXPECT_DOUBLE_EQ(aliased.values[i], fast(aliased.at[i]));

  // The limit on samples holds however much the line bends.
  CurveSamplingLimits small;
  small.maxSamples = 5000;
  EXPECT_LE(sampleCurve(knots, of(fast), small).at.size(), 5000u);
}

// Where a value turns to NaN (the log of a negative number), the steps there are halved, so
// the line ends close to where the function stops having a value.
TEST(CurveSampling, TheEdgeOfTheDomainIsFound) {
  const CurveSamples s = sampleCurve({-1.0, 1.0}, of([](double t) { return std::log(t + 0.3001); }));
  double lastWithout = -1, firstWith = 1;
  for (std::size_t i = 0; i < s.at.size(); ++i)
    if (std::isfinite(s.values[i]))
      firstWith = std::min(firstWith, s.at[i]);
    else
      lastWithout = std::max(lastWithout, s.at[i]);
  EXPECT_LT(lastWithout, -0.3001);
  EXPECT_GT(firstWith, -0.3001);
  EXPECT_LT(firstWith - lastWithout, 2.0 / 1000 / 8);
}

std::vector<QPointF> pointsOf(const std::vector<std::pair<double, double>>& xy) {
  std::vector<QPointF> out;
  for (const auto& [x, y] : xy) out.emplace_back(x, y);
  return out;
}

void expectSameLine(const QList<QPointF>& got, const std::vector<std::pair<double, double>>& want) {
  ASSERT_EQ(got.size(), static_cast<qsizetype>(want.size()));
  for (std::size_t i = 0; i < want.size(); ++i) {
    const QPointF& p = got[static_cast<qsizetype>(i)];
    if (std::isnan(want[i].first)) {
      EXPECT_TRUE(std::isnan(p.x()) && std::isnan(p.y())) << "a gap at " << i;
      continue;
    }
    EXPECT_DOUBLE_EQ(p.x(), want[i].first) << i;
    EXPECT_DOUBLE_EQ(p.y(), want[i].second) << i;
  }
}

TEST(CurveSampling, TheLineEndsAtTheBandsEdgeAndLeavesAGap) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> points;
    std::vector<std::pair<double, double>> drawn;
  };
  const std::vector<Case> cases = {
      {"inside throughout", {{0, 0}, {1, 1}, {2, -1}}, {{0, 0}, {1, 1}, {2, -1}}},
      {"up out and back", {{0, 0}, {1, 20}, {2, 0}}, {{0, 0}, {0.5, 10}, {nan, nan}, {1.5, 10}, {2, 0}}},
      {"starts and ends outside", {{0, -30}, {1, 0}, {2, 30}}, {{2.0 / 3, -10}, {1, 0}, {4.0 / 3, 10}}},
      {"across the band in one step", {{0, 0}, {1, 30}, {2, -30}, {3, 0}},
       {{0, 0}, {1.0 / 3, 10}, {nan, nan}, {1 + 1.0 / 3, 10}, {1 + 2.0 / 3, -10}, {nan, nan}, {2 + 2.0 / 3, -10}, {3, 0}}},
      {"a NaN is a gap", {{0, 0}, {1, nan}, {2, 1}, {3, nan}}, {{0, 0}, {nan, nan}, {2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectSameLine(clipToBand(pointsOf(c.points), -10, 10), c.drawn);
  }
  // No band (none finite, or empty): every finite point is kept.
  expectSameLine(clipToBand(pointsOf({{0, 0}, {1, 1e300}}), nan, nan), {{0, 0}, {1, 1e300}});
  expectSameLine(clipToBand(pointsOf({{0, 5}, {1, 7}}), 5, 5), {{0, 5}, {1, 7}});
}


bool finiteOrGap(const QPointF& p) {
  return (std::isfinite(p.x()) && std::isfinite(p.y())) || (std::isnan(p.x()) && std::isnan(p.y()));
}

// What every curve drawn of any finite data must be: every distinct knot a sample, the samples
// finite and strictly increasing, no more of them than the cap or, when they are more, the
// knots; cut at the band the plots cut it at, every point finite or a gap.
void expectDrawableCurve(const std::vector<double>& knots, const CurveSamples& s, const CurveSamplingLimits& limits) {
  ASSERT_EQ(s.at.size(), s.values.size());
  std::vector<double> distinct = knots;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_LE(s.at.size(), std::max(limits.maxSamples, distinct.size()));
  for (std::size_t i = 0; i < s.at.size(); ++i) {
    ASSERT_TRUE(std::isfinite(s.at[i])) << "sample " << i << " at " << s.at[i];
    if (i > 0) {
      ASSERT_LT(s.at[i - 1], s.at[i]) << "sample " << i;
    }
  }
  std::size_t missing = 0;
  for (const double k : distinct)
    if (!std::binary_search(s.at.begin(), s.at.end(), k)) ++missing;
  EXPECT_EQ(missing, 0u) << "of " << distinct.size() << " knots";
  double low = std::numeric_limits<double>::infinity(), high = -low;
  std::vector<QPointF> points;
  for (std::size_t i = 0; i < s.at.size(); ++i) {
    points.emplace_back(s.at[i], s.values[i]);
    if (std::isfinite(s.values[i]) && std::binary_search(distinct.begin(), distinct.end(), s.at[i])) {
      low = std::min(low, s.values[i]);
      high = std::max(high, s.values[i]);
    }
  }
  const double height = high - low;
  const QList<QPointF> drawn = clipToBand(points, low - height, high + height);
  for (const QPointF& p : drawn) EXPECT_TRUE(finiteOrGap(p)) << p.x() << ", " << p.y();
  if (!drawn.isEmpty()) {
    EXPECT_TRUE(std::isfinite(drawn.front().x()));
    EXPECT_TRUE(std::isfinite(drawn.back().x()));
  }
}

// Data at the ends of the doubles, found by fuzzing: spans whose width overflows, steps whose
// sums overflow, ranges narrower than the smallest normal step. Each draws in bounded time
// with finite samples through every knot, whatever the function does there.
TEST(CurveSampling, AnyFiniteKnotsGiveFiniteSamplesThroughEveryKnot) {
  constexpr double largest = std::numeric_limits<double>::max();
  constexpr double tiniest = std::numeric_limits<double>::denorm_min();
  struct Case {
    const char* what;
    std::vector<double> knots;
  };
  const std::vector<Case> cases = {
      {"both sides of the largest half", {-1e308, 1e308}},
      {"the whole range of the doubles", {largest, -largest}},
      {"steps whose sums overflow before the later knots", {-7e307, 0, 1e308}},
      {"a wide gap near the largest double, then more knots", {-largest, -1.7e308, 0, 1e308}},
      {"the largest double beside zero", {0, largest}},
      {"neighbouring doubles at the top", {std::nextafter(largest, 0.0), largest}},
      {"a range below the smallest normal step", {0, 4e-321}},
      {"one denormal step", {0, tiniest}},
      {"denormal steps around zero", {-tiniest, 0, tiniest, 3 * tiniest}},
      {"neighbouring doubles at one", {1, std::nextafter(1.0, 2.0)}},
  };
  struct Function {
    const char* what;
    std::function<double(double)> f;
  };
  const std::vector<Function> functions = {
      {"t", [](double t) { return t; }},
      {"sin(t)", [](double t) { return std::sin(t); }},
      {"1e10*t", [](double t) { return 1e10 * t; }},
      {"1/t", [](double t) { return 1 / t; }},
      {"-t with a pole", [](double t) { return t == 0 ? nan : -t; }},
  };
  const CurveSamplingLimits limits;
  for (const Case& c : cases)
    for (const Function& f : functions) {
      SCOPED_TRACE(std::string(c.what) + ", " + f.what);
      expectDrawableCurve(c.knots, sampleCurve(c.knots, of(f.f), limits), limits);
    }
}

// A step from far below the band to far above it, both ends near the largest doubles: the
// part across the band is drawn with finite coordinates at the band's edges.
TEST(CurveSampling, ABandCrossedByAStepOfOverflowingWidthIsCutAtFinitePoints) {
  const QList<QPointF> drawn = clipToBand(pointsOf({{-1e308, -1e308}, {1e308, 1e308}, {1e308, 0}}), -1, 1);
  ASSERT_EQ(drawn.size(), 5);
  for (const QPointF& p : drawn) EXPECT_TRUE(finiteOrGap(p)) << p.x() << ", " << p.y();
  EXPECT_EQ(drawn[0].y(), -1);
  EXPECT_EQ(drawn[1].y(), 1);
  EXPECT_LE(drawn[0].x(), drawn[1].x());
  EXPECT_NEAR(drawn[0].x(), 0, 1e293);
  EXPECT_TRUE(std::isnan(drawn[2].x()));
  EXPECT_EQ(drawn[3], QPointF(1e308, 1));
  EXPECT_EQ(drawn[4], QPointF(1e308, 0));
}

// However many distinct rows, each stays a knot of the curve, with steps between neighbours
// while the cap leaves room for them; the cap holds but for the knots themselves.
TEST(CurveSampling, EveryRowIsAKnotHoweverManyRows) {
  const auto fast = [](double t) { return 2.51 * std::cos(0.402 + 255 * t) / std::exp(0.301 * t); };
  const CurveSamplingLimits limits;
  for (const std::size_t rows : {std::size_t{30000}, std::size_t{250000}}) {
    SCOPED_TRACE(rows);
    std::vector<double> knots;
    for (std::size_t i = 0; i < rows; ++i) knots.push_back(0.05 * static_cast<double>((i * 7919) % rows));
    const CurveSamples s = sampleCurve(knots, of(fast), limits);
    expectDrawableCurve(knots, s, limits);
    for (std::size_t i = 0; i < s.at.size(); i += 97) EXPECT_DOUBLE_EQ(s.values[i], fast(s.at[i]));
  }
  std::vector<double> knots;
  for (int i = 0; i < 30000; ++i) knots.push_back(0.05 * i);
  const CurveSamples s = sampleCurve(knots, of(fast), limits);
  std::size_t fewest = s.at.size();
  std::size_t k = 0;
  for (int i = 0; i + 1 < 30000; ++i) {
    std::size_t between = 0;
    while (k < s.at.size() && s.at[k] <= knots[static_cast<std::size_t>(i)]) ++k;
    while (k < s.at.size() && s.at[k] < knots[static_cast<std::size_t>(i) + 1]) ++between, ++k;
    fewest = std::min(fewest, between);
  }
  EXPECT_GE(fewest, 4u);
}

}  // namespace curve_sampling_test
