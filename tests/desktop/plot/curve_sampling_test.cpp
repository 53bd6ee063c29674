// Where a function of one variable is evaluated to be drawn, and how its line is cut at the
// band of heights the plot keeps to.

#include "desktop/plot/curve_sampling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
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

}  // namespace curve_sampling_test
