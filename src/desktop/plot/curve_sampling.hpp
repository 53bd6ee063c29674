#pragma once
// Where to evaluate a function of one variable so that its drawn line shows what the function
// does between the values the data hold, as plotting programs draw a function: every data value,
// several steps between neighbouring ones, and halved steps where the line bends, so that an
// oscillation faster than the data's spacing shows as one instead of passing for a smooth law.

#include <QList>
#include <QPointF>

#include <cstddef>
#include <functional>
#include <vector>

// Writes one value per point of `at` into `values` (resized by the callee).
using CurveEvaluator = std::function<void(const std::vector<double>& at, std::vector<double>& values)>;

struct CurveSamplingLimits {
  int stepsBetweenKnots = 8;     // equal steps between two neighbouring distinct knots, at least
  int stepsOverRange = 1000;     // and no step wider than the range over this many
  int refinements = 4;           // how many times a step may be halved where the line bends
  std::size_t maxSamples = 200000;
};

struct CurveSamples {
  std::vector<double> at;      // increasing
  std::vector<double> values;  // the evaluator's value at each
};

// The samples over the range of the finite `knots` (any order, repeats allowed): the knots
// themselves, the steps between them, then midpoints where three neighbouring values leave a
// straight line by more than a thousandth of the values' spread or where a value turns from
// finite to not. Empty without a finite knot; one sample for a single distinct knot. Whatever
// the knots' magnitudes, every distinct finite knot is a sample, every sample is finite, and
// there are at most maxSamples of them, or the knots alone where those are more: fewer steps
// between the knots, never fewer knots.
CurveSamples sampleCurve(std::vector<double> knots, const CurveEvaluator& evaluate,
                         const CurveSamplingLimits& limits = {});

// The point a share t in [0, 1] of the way from a to b, never beyond either, also where b − a
// overflows.
double pointBetween(double a, double b, double t);

// The line through the points, in order, cut where it leaves the band of heights [low, high]:
// a part outside the band ends at the band's edge and leaves a gap (a NaN point), so that a
// pole between two knots does not stretch the plot's scale beyond the data. Non-finite points
// leave gaps as well. A band that is not finite or empty keeps every finite point.
QList<QPointF> clipToBand(const std::vector<QPointF>& points, double low, double high);
