#include "desktop/plot/curve_sampling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The distinct finite knots, increasing.
std::vector<double> distinctFinite(std::vector<double> knots) {
  knots.erase(std::remove_if(knots.begin(), knots.end(), [](double k) { return !std::isfinite(k); }), knots.end());
  std::sort(knots.begin(), knots.end());
  knots.erase(std::unique(knots.begin(), knots.end()), knots.end());
  return knots;
}

void appendIncreasing(std::vector<double>& at, double t) {
  if (at.empty() || t > at.back()) at.push_back(t);
}

// Every knot and the equal steps between each two neighbours; where that would take more than
// the limit, equal steps over the whole range (the knots are then finer than any plot's pixels).
std::vector<double> baseGrid(const std::vector<double>& knots, const CurveSamplingLimits& limits) {
  const double low = knots.front();
  const double range = knots.back() - low;
  const double widest = range / std::max(1, limits.stepsOverRange);
  const auto minSteps = static_cast<std::size_t>(std::max(1, limits.stepsBetweenKnots));
  const std::size_t gaps = knots.size() - 1;
  std::vector<double> at;
  if (gaps * (minSteps + 1) + static_cast<std::size_t>(std::max(0, limits.stepsOverRange)) + 1 > limits.maxSamples) {
    const std::size_t steps = std::max<std::size_t>(limits.maxSamples / 2, 1);
    at.reserve(steps + 1);
    for (std::size_t i = 0; i < steps; ++i) appendIncreasing(at, low + range * static_cast<double>(i) / static_cast<double>(steps));
    appendIncreasing(at, knots.back());
    return at;
  }
  for (std::size_t g = 0; g < gaps; ++g) {
    const double a = knots[g];
    const double gap = knots[g + 1] - a;
    const std::size_t steps = std::max(minSteps, static_cast<std::size_t>(std::ceil(gap / widest)));
    for (std::size_t i = 0; i < steps; ++i) appendIncreasing(at, a + gap * static_cast<double>(i) / static_cast<double>(steps));
  }
  appendIncreasing(at, knots.back());
  return at;
}

double finiteSpread(const std::vector<double>& values) {
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const double v : values)
    if (std::isfinite(v)) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  return high > low ? high - low : 0.0;
}

// The steps to halve: those beside a value off the straight line through its neighbours by
// more than `tolerance`, and those between a finite value and one that is not.
std::vector<bool> stepsToHalve(const CurveSamples& s, double tolerance) {
  const std::size_t n = s.at.size();
  std::vector<bool> halve(n > 0 ? n - 1 : 0, false);
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (std::isfinite(s.values[i]) != std::isfinite(s.values[i + 1])) halve[i] = true;
  if (!(tolerance > 0)) return halve;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double y0 = s.values[i - 1], y1 = s.values[i], y2 = s.values[i + 1];
    if (!std::isfinite(y0) || !std::isfinite(y1) || !std::isfinite(y2)) continue;
    const double t0 = s.at[i - 1], t1 = s.at[i], t2 = s.at[i + 1];
    const double chord = y0 + (y2 - y0) * (t1 - t0) / (t2 - t0);
    if (std::abs(y1 - chord) > tolerance) halve[i - 1] = halve[i] = true;
  }
  return halve;
}

}  // namespace

CurveSamples sampleCurve(std::vector<double> knots, const CurveEvaluator& evaluate, const CurveSamplingLimits& limits) {
  CurveSamples s;
  knots = distinctFinite(std::move(knots));
  if (knots.empty()) return s;
  s.at = knots.size() == 1 ? knots : baseGrid(knots, limits);
  evaluate(s.at, s.values);
  s.values.resize(s.at.size(), notANumber);
  // A thousandth of the spread is about a pixel's height on a large plot: a bend below it
  // would not show.
  const double tolerance = finiteSpread(s.values) * 1e-3;
  for (int level = 0; level < limits.refinements; ++level) {
    const std::vector<bool> halve = stepsToHalve(s, tolerance);
    std::vector<double> middles;
    for (std::size_t i = 0; i < halve.size(); ++i) {
      if (!halve[i]) continue;
      const double m = s.at[i] + (s.at[i + 1] - s.at[i]) / 2;
      if (m > s.at[i] && m < s.at[i + 1]) middles.push_back(m);
    }
    if (middles.empty() || s.at.size() + middles.size() > limits.maxSamples) break;
    std::vector<double> values;
    evaluate(middles, values);
    values.resize(middles.size(), notANumber);
    CurveSamples merged;
    merged.at.reserve(s.at.size() + middles.size());
    merged.values.reserve(s.at.size() + middles.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < s.at.size(); ++i) {
      merged.at.push_back(s.at[i]);
      merged.values.push_back(s.values[i]);
      if (next < middles.size() && i + 1 < s.at.size() && middles[next] < s.at[i + 1]) {
        merged.at.push_back(middles[next]);
        merged.values.push_back(values[next]);
        ++next;
      }
    }
    s = std::move(merged);
  }
  return s;
}

QList<QPointF> clipToBand(const std::vector<QPointF>& points, double low, double high) {
  const bool banded = std::isfinite(low) && std::isfinite(high) && low < high;
  const auto finite = [](const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); };
  const auto inside = [&](const QPointF& p) { return finite(p) && (!banded || (p.y() >= low && p.y() <= high)); };
  // Where the segment from a to b crosses the height `level`.
  const auto crossing = [](const QPointF& a, const QPointF& b, double level) {
    const double f = (level - a.y()) / (b.y() - a.y());
    return QPointF(a.x() + f * (b.x() - a.x()), level);
  };
  const auto edgeBeyond = [&](const QPointF& p) { return p.y() > high ? high : low; };
  QList<QPointF> out;
  const auto gap = [&] {
    if (!out.isEmpty() && finite(out.back())) out.append(QPointF(notANumber, notANumber));
  };
  for (std::size_t i = 0; i < points.size(); ++i) {
    const QPointF& p = points[i];
    const bool previousFinite = i > 0 && finite(points[i - 1]);
    if (!finite(p)) {
      gap();
    } else if (inside(p)) {
      if (previousFinite && !inside(points[i - 1])) out.append(crossing(points[i - 1], p, edgeBeyond(points[i - 1])));
      out.append(p);
    } else if (previousFinite) {
      const QPointF& q = points[i - 1];
      if (inside(q)) {
        out.append(crossing(q, p, edgeBeyond(p)));
      } else if (edgeBeyond(q) != edgeBeyond(p)) {
        // From above the band to below it (or back) within one step: the part across the band.
        out.append(crossing(q, p, edgeBeyond(q)));
        out.append(crossing(q, p, edgeBeyond(p)));
      }
      gap();
    }
  }
  while (!out.isEmpty() && !finite(out.back())) out.removeLast();
  return out;
}
