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

// Where x lies from a to b (a < b) as a share of b − a, in [0, 1]; halved first where the
// difference overflows, so that data at both ends of the doubles have a share too.
double shareOf(double a, double x, double b) {
  const double width = b - a;
  const double share = std::isfinite(width) ? (x - a) / width : (x / 2 - a / 2) / (b / 2 - a / 2);
  return share > 0 ? std::min(share, 1.0) : 0.0;
}

void appendIncreasing(std::vector<double>& at, double t) {
  if (std::isfinite(t) && (at.empty() || t > at.back())) at.push_back(t);
}

// Every knot and equal steps between each two neighbours: at least the limit's steps and none
// wider than the range over its count. Where that makes more samples than the cap, fewer steps
// in every gap (down to none): the knots stay, as they are the rows.
std::vector<double> baseGrid(const std::vector<double>& knots, const CurveSamplingLimits& limits) {
  const double low = knots.front(), high = knots.back();
  const auto minSteps = static_cast<std::size_t>(std::max(1, limits.stepsBetweenKnots));
  const auto overRange = static_cast<double>(std::max(1, limits.stepsOverRange));
  const std::size_t gaps = knots.size() - 1;
  // The points within each gap, its knots apart.
  std::vector<std::size_t> inner(gaps);
  double wanted = 0;
  for (std::size_t g = 0; g < gaps; ++g) {
    const double share = shareOf(low, knots[g + 1], high) - shareOf(low, knots[g], high);
    // At most overRange: the share is at most 1.
    const auto steps = std::max(minSteps, static_cast<std::size_t>(std::ceil(std::clamp(share, 0.0, 1.0) * overRange)));
    inner[g] = steps - 1;
    wanted += static_cast<double>(inner[g]);
  }
  const double room = limits.maxSamples > knots.size() ? static_cast<double>(limits.maxSamples - knots.size()) : 0.0;
  if (wanted > room)
    for (std::size_t& n : inner) n = static_cast<std::size_t>(std::floor(static_cast<double>(n) * room / wanted));
  std::vector<double> at;
  at.reserve(knots.size() + static_cast<std::size_t>(std::min(wanted, room)));
  for (std::size_t g = 0; g < gaps; ++g) {
    const double steps = static_cast<double>(inner[g] + 1);
    appendIncreasing(at, knots[g]);
    for (std::size_t i = 1; i <= inner[g]; ++i)
      appendIncreasing(at, pointBetween(knots[g], knots[g + 1], static_cast<double>(i) / steps));
  }
  appendIncreasing(at, high);
  return at;
}

// Half the spread of the finite values, which never overflows.
double finiteHalfSpread(const std::vector<double>& values) {
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const double v : values)
    if (std::isfinite(v)) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  return high > low ? high / 2 - low / 2 : 0.0;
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
    const double chord = pointBetween(y0, y2, shareOf(s.at[i - 1], s.at[i], s.at[i + 1]));
    // An overflowing difference is beyond any tolerance, as it should be.
    if (std::abs(y1 - chord) > tolerance) halve[i - 1] = halve[i] = true;
  }
  return halve;
}

}  // namespace

double pointBetween(double a, double b, double t) {
  const double width = b - a;
  double x;
  if (std::isfinite(width)) {
    x = a + width * t;
  } else {
    const double half = b / 2 - a / 2;
    x = a + half * t + half * t;
  }
  return std::clamp(x, std::min(a, b), std::max(a, b));
}

CurveSamples sampleCurve(std::vector<double> knots, const CurveEvaluator& evaluate, const CurveSamplingLimits& limits) {
  CurveSamples s;
  knots = distinctFinite(std::move(knots));
  if (knots.empty()) return s;
  s.at = knots.size() == 1 ? knots : baseGrid(knots, limits);
  evaluate(s.at, s.values);
  s.values.resize(s.at.size(), notANumber);
  // A thousandth of the spread is about a pixel's height on a large plot: a bend below it
  // would not show.
  const double tolerance = finiteHalfSpread(s.values) * 2e-3;
  for (int level = 0; level < limits.refinements; ++level) {
    const std::vector<bool> halve = stepsToHalve(s, tolerance);
    std::vector<double> middles;
    for (std::size_t i = 0; i < halve.size(); ++i) {
      if (!halve[i]) continue;
      const double m = pointBetween(s.at[i], s.at[i + 1], 0.5);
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
  // Where the segment from a to b crosses the height `level`, which lies between theirs; the
  // point's x stays between theirs also where a difference of the coordinates overflows.
  const auto crossing = [](const QPointF& a, const QPointF& b, double level) {
    const double rise = b.y() - a.y();
    double f = std::isfinite(rise) ? (level - a.y()) / rise : (level / 2 - a.y() / 2) / (b.y() / 2 - a.y() / 2);
    f = f > 0 ? std::min(f, 1.0) : 0.0;
    return QPointF(pointBetween(a.x(), b.x(), f), level);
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
