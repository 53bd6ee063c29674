#include "desktop/plot/plot_series.hpp"

#include "evo/settings/settings.hpp"
#include "math/data/data_set_view.hpp"
#include "math/kernels/vec.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One axis of the bounds rule: an edge takes the new coordinate while it is not finite, and
// once finite moves only for a finite coordinate beyond it.
void extendEdges(double& low, double& high, double v) {
  if (!std::isfinite(low) || (std::isfinite(v) && v < low)) low = v;
  if (!std::isfinite(high) || (std::isfinite(v) && v > high)) high = v;
}

QRectF edgesRect(double left, double right, double bottom, double top) {
  return QRectF(left, bottom, right - left, top - bottom);
}

// ---- The index space of an expression series ----

std::int64_t seriesLength(const math::Data_set_view& view, std::size_t s) {
  return s < view.rows.size() ? static_cast<std::int64_t>(view.rows[s].size()) : 0;
}

std::int64_t totalRows(const math::Data_set_view& view) {
  std::int64_t total = 0;
  for (std::size_t s = 0; s < view.series.size(); ++s) total += seriesLength(view, s);
  return total;
}

const math::Data_set_view* selectView(const ExpressionSeries::Source& source, int rowSet) {
  if (!source) return nullptr;
  switch (rowSet) {
    case ExpressionSeries::TrainingRows: return source->training_view.get();
    case ExpressionSeries::ValidationRows: return source->validation_view.get();
    default: return source->full_view.get();
  }
}

struct RowPosition {
  std::int32_t series = -1;  // -1: a separator or past the end
  std::int32_t position = 0;
};

// Where index i falls in the series of `view`, each followed by its separator.
RowPosition locate(const math::Data_set_view& view, std::int64_t i) {
  if (i < 0) return {};
  for (std::size_t s = 0; s < view.series.size(); ++s) {
    const std::int64_t length = seriesLength(view, s);
    if (i < length) return {static_cast<std::int32_t>(s), static_cast<std::int32_t>(i)};
    if (i == length) return {};
    i -= length + 1;
  }
  return {};
}

// The x and y views, or nulls when they cannot be walked together.
std::pair<const math::Data_set_view*, const math::Data_set_view*> pairedViews(const ExpressionSeries& s) {
  const math::Data_set_view* vx = selectView(s.xSource, s.rowSet);
  const math::Data_set_view* vy = selectView(s.ySource, s.rowSet);
  if (!vx || !vy || vx->series.size() != vy->series.size() || totalRows(*vx) != totalRows(*vy)) return {};
  return {vx, vy};
}

}  // namespace

// ---- AbstractSeries ----

AbstractSeries::~AbstractSeries() = default;
QRectF AbstractSeries::bounds() const { return QRectF(0, 0, 1, 1); }
bool AbstractSeries::isDiscrete() const { return false; }
int AbstractSeries::size() const { return 0; }
QPointF AbstractSeries::point(int) const { return QPointF(0, 0); }
double AbstractSeries::weight(int) const { return 0; }
bool AbstractSeries::isFunction() const { return false; }
void AbstractSeries::beginCurve(const QRectF&, QLineF&) const {}
bool AbstractSeries::nextCurveSegment(const QRectF&, QLineF&, const PlotMapping&) const { return false; }

// ---- PointSeries ----

PointSeries::PointSeries() : left_(kNaN), right_(kNaN), bottom_(kNaN), top_(kNaN) {}
PointSeries::PointSeries(const SeriesStyle& style) : AbstractSeries(style), left_(kNaN), right_(kNaN), bottom_(kNaN), top_(kNaN) {}

QRectF PointSeries::bounds() const { return edgesRect(left_, right_, bottom_, top_); }
bool PointSeries::isDiscrete() const { return true; }
int PointSeries::size() const { return static_cast<int>(points.size()); }
QPointF PointSeries::point(int index) const { return points[index]; }

double PointSeries::weight(int index) const {
  if (index < 0 || index >= weights.size()) return 0;
  // Equal weights carry no information: no weight circles.
  if (!(minWeight != maxWeight || std::isnan(minWeight) || std::isnan(maxWeight))) return 0;
  return weights[index] / maxWeight;
}

void PointSeries::append(const QPointF& p) {
  extendEdges(left_, right_, p.x());
  extendEdges(bottom_, top_, p.y());
  points.append(p);
}

void PointSeries::append(const QPointF& p, double w) {
  if (weights.isEmpty()) {
    minWeight = w;
    maxWeight = w;
  } else {
    if (!std::isfinite(minWeight) || w < minWeight) minWeight = w;
    if (!std::isfinite(maxWeight) || w > maxWeight) maxWeight = w;
  }
  weights.append(w);
  append(p);
}

bool PointSeries::appendStep(const QPointF& p) {
  const qsizetype n = points.size();
  if (std::isfinite(p.x()) && std::isfinite(p.y()) && n >= 2 && points[n - 1].y() == p.y() &&
      points[n - 2].y() == p.y()) {
    points.removeLast();
    append(p);
    return false;
  }
  append(p);
  return true;
}

void PointSeries::appendDot(const QPointF& p) {
  extendEdges(left_, right_, p.x());
  extendEdges(bottom_, top_, p.y());
  dots.append(p);
}

void PointSeries::clear() {
  points.clear();
  dots.clear();
  weights.clear();
  minWeight = maxWeight = 1.0;
  left_ = right_ = bottom_ = top_ = kNaN;
}

// ---- ExpressionSeries ----

ExpressionSeries::ExpressionSeries() : bounds_(kNaN, kNaN, kNaN, kNaN) {}

ExpressionSeries::ExpressionSeries(const SeriesStyle& style, math::Expression x, math::Expression y, math::Expression w,
                                   Source xs, Source ys, Source ws, int rows, Evaluation evaluation)
    : AbstractSeries(style),
      xSource(std::move(xs)),
      ySource(std::move(ys)),
      weightSource(std::move(ws)),
      rowSet(rows),
      xExpression(std::move(x)),
      yExpression(std::move(y)),
      weightExpression(std::move(w)),
      keeps_(evaluation == KeepPoints) {
  updateBounds();
}

QRectF ExpressionSeries::bounds() const { return bounds_; }
bool ExpressionSeries::isDiscrete() const { return true; }

int ExpressionSeries::size() const {
  if (keeps_) return static_cast<int>(kept_.size());
  const auto [vx, vy] = pairedViews(*this);
  if (!vx || vx->series.empty()) return 0;
  const std::int64_t n = totalRows(*vx) + static_cast<std::int64_t>(vx->series.size()) - 1;
  return n > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(n);
}

QPointF ExpressionSeries::point(int index) const {
  if (keeps_) return index >= 0 && index < kept_.size() ? kept_[index] : QPointF(kNaN, kNaN);
  const auto [vx, vy] = pairedViews(*this);
  if (!vx) return QPointF(kNaN, kNaN);
  const RowPosition at = locate(*vx, index);
  if (at.series < 0 || at.position >= seriesLength(*vy, static_cast<std::size_t>(at.series))) return QPointF(kNaN, kNaN);
  // Rows below the history depth have no value: delayed and windowed operators would reach
  // rows before the series starts.
  const std::int32_t xDepth = xSource->context.max_history_offset;
  const std::int32_t yDepth = ySource->context.max_history_offset;
  if (at.position < std::max(0, xDepth) || (yDepth > 0 && at.position < yDepth)) return QPointF(kNaN, kNaN);
  const double x = xExpression.evaluate_row_at_double(*vx, at.series, at.position, xSource->context);
  const double y = yExpression.evaluate_row_at_double(*vy, at.series, at.position, ySource->context);
  return QPointF(x, y);
}

QList<QPointF> ExpressionSeries::allPoints() const { return keeps_ ? kept_ : evaluatePoints(); }

QList<QPointF> ExpressionSeries::evaluatePoints() const {
  QList<QPointF> out;
  const auto [vx, vy] = pairedViews(*this);
  if (!vx || vx->series.empty()) return out;
  const int n = size();
  out.reserve(n);
  const std::int32_t depth =
      std::max({0, xSource->context.max_history_offset, ySource->context.max_history_offset});
  const auto at = [](const math::Vec<double>& v, std::int64_t row) {
    if (v.count != 0) return v.value;
    return row < static_cast<std::int64_t>(v.data.size()) ? v.data[static_cast<std::size_t>(row)] : kNaN;
  };
  math::Vec<double> xs, ys;
  for (std::size_t s = 0; s < vx->series.size() && out.size() < n; ++s) {
    if (s > 0) out.append(QPointF(kNaN, kNaN));  // the separator between two series
    const std::int64_t length = seriesLength(*vx, s);
    const std::int64_t lengthY = seriesLength(*vy, s);
    const auto series = static_cast<std::int32_t>(s);
    xExpression.evaluate_series_double_standalone(*vx, series, xSource->context, xs);
    yExpression.evaluate_series_double_standalone(*vy, series, ySource->context, ys);
    for (std::int64_t row = 0; row < length && out.size() < n; ++row) {
      if (row < depth || row >= lengthY) out.append(QPointF(kNaN, kNaN));
      else out.append(QPointF(at(xs, row), at(ys, row)));
    }
  }
  return out;
}

double ExpressionSeries::weight(int index) const {
  if (!std::isfinite(minWeight) || !std::isfinite(maxWeight) || minWeight == maxWeight) return kNaN;
  if (keeps_) return index >= 0 && index < keptWeights_.size() ? keptWeights_[index] / maxWeight : kNaN;
  const math::Data_set_view* vw = selectView(weightSource, rowSet);
  if (!vw) return kNaN;
  const RowPosition at = locate(*vw, index);
  if (at.series < 0) return kNaN;
  return weightExpression.evaluate_row_at_double(*vw, at.series, at.position, weightSource->context) / maxWeight;
}

QList<double> ExpressionSeries::evaluateRawWeights() const {
  QList<double> out;
  const math::Data_set_view* vw = selectView(weightSource, rowSet);
  if (!vw) return out;
  const int n = size();
  out.reserve(n);
  // Weights have no history check: the rows below the depth are read one by one, as a single
  // row's evaluation answers them, and only the rest by whole columns.
  const std::int32_t depth = std::max(0, weightSource->context.max_history_offset);
  math::Vec<double> ws;
  for (std::size_t s = 0; s < vw->series.size() && out.size() < n; ++s) {
    if (s > 0) out.append(kNaN);
    const std::int64_t length = seriesLength(*vw, s);
    const auto series = static_cast<std::int32_t>(s);
    weightExpression.evaluate_series_double_standalone(*vw, series, weightSource->context, ws);
    for (std::int64_t row = 0; row < length && out.size() < n; ++row) {
      if (row < depth)
        out.append(weightExpression.evaluate_row_at_double(*vw, series, static_cast<std::int32_t>(row),
                                                           weightSource->context));
      else if (ws.count != 0)
        out.append(ws.value);
      else
        out.append(row < static_cast<std::int64_t>(ws.data.size()) ? ws.data[static_cast<std::size_t>(row)] : kNaN);
    }
  }
  return out;
}

void ExpressionSeries::updateBounds() {
  // Raw weights during the pass; the extremes collect in locals, so that the pass reads the
  // same scale throughout. Points and weights come by whole columns: one evaluation per row
  // made a large series take minutes to build.
  keptWeights_.clear();
  kept_.clear();
  const bool keeps = keeps_;
  keeps_ = false;  // size() and the walks below read the views
  const QList<QPointF> points = evaluatePoints();
  const QList<double> raw = evaluateRawWeights();
  double low = 0, high = 0;
  double left = kNaN, right = kNaN, bottom = kNaN, top = kNaN;
  const qsizetype n = points.size();
  for (qsizetype i = 0; i < n; ++i) {
    const double w = i < raw.size() ? raw[i] : kNaN;
    if (i == 0) {
      low = high = w;
    } else {
      if (!std::isfinite(low) || low > w) low = w;
      if (!std::isfinite(high) || high < w) high = w;
    }
    extendEdges(left, right, points[i].x());
    extendEdges(bottom, top, points[i].y());
  }
  bounds_ = edgesRect(left, right, bottom, top);
  minWeight = low;
  maxWeight = high;
  keeps_ = keeps;
  if (keeps_) {
    kept_ = points;
    if (std::isfinite(low) && std::isfinite(high) && low != high) keptWeights_ = raw;
  }
}

// ---- FunctionSeries ----

FunctionSeries::FunctionSeries(const SeriesStyle& style, std::function<double(double)> f)
    : AbstractSeries(style), function(std::move(f)) {}

QRectF FunctionSeries::bounds() const {
  const double f0 = function(0);
  const double f1 = function(1);
  if (f1 > f0) return QRectF(0, f0, 1, f1 - f0);
  return QRectF(0, f1, 1, f0 - f1);
}

bool FunctionSeries::isFunction() const { return true; }

void FunctionSeries::beginCurve(const QRectF& view, QLineF& segment) const {
  const double x0 = view.left();
  const double y0 = function(x0);
  segment = QLineF(x0, y0, x0, y0);
}

bool FunctionSeries::nextCurveSegment(const QRectF& view, QLineF& segment, const PlotMapping& plot) const {
  // One pixel to either side. A mapping whose plot width is negative or NaN would step the
  // wrong way or nowhere, and the searches below would never end: such a step ends the curve.
  const auto stepRight = [&](double x, double& to) {
    to = plot.fromPixelX(plot.toPixelX(x) + 1);
    return std::isfinite(to) && to > x;
  };
  const auto stepLeft = [&](double x, double& to) {
    to = plot.fromPixelX(plot.toPixelX(x) - 1);
    return std::isfinite(to) && to < x;
  };
  // QRectF answers true for a NaN coordinate; a point without a value is never in view.
  const auto inView = [&](double x, double y) {
    return std::isfinite(x) && std::isfinite(y) && view.contains(QPointF(x, y));
  };

  double px = segment.x2();
  double py = function(px);
  bool searchFirst = true;
  double x1 = 0;
  if (!stepRight(px, x1)) return false;
  const double y1 = function(x1);
  if (!std::isfinite(y1)) {
    px = x1;
    py = y1;
  } else if (std::isfinite(py) && inView(px, py)) {
    searchFirst = false;
  }

  if (searchFirst) {
    // The next point with a value inside the view...
    while (!(std::isfinite(py) && inView(px, py))) {
      if (px > view.right()) break;
      double next = 0;
      if (!stepRight(px, next)) return false;
      px = next;
      py = function(px);
    }
    if (!std::isfinite(py) || !inView(px, py)) return false;
    // ...then back to the first point left of the view, or the last one with a value.
    while (inView(px, py) && !(px < view.left())) {
      const double keptX = px, keptY = py;
      double next = 0;
      if (!stepLeft(px, next)) return false;
      px = next;
      py = function(px);
      if (!std::isfinite(py)) {
        px = keptX;
        py = keptY;
        break;
      }
    }
  }

  // Double a half-pixel step while the chord stays shorter than a pixel, or within half a
  // pixel of the curve at its middle, and its end in view.
  double h = std::abs(plot.fromPixelX(plot.toPixelX(px) + 0.5) - px);
  if (!(h > 1e-9)) h = 1e-9;
  double qx = px + h;
  double qy = function(qx);
  for (;;) {
    const double m = std::abs(plot.toPixelX(qx) - plot.toPixelX(px)) + std::abs(plot.toPixelY(qy) - plot.toPixelY(py));
    if (!(m < 1)) {
      if (!inView(qx, qy)) break;
      const double d = std::abs(plot.toPixelY((py + qy) / 2) - plot.toPixelY(function((px + qx) / 2)));
      if (!(d < 0.5)) break;
    }
    h *= 2;
    qx = px + h;
    qy = function(qx);
    if (!std::isfinite(qy)) break;
  }

  // The end reached before the last doubling.
  qx = px + h / 2;
  qy = function(qx);
  segment = QLineF(px, py, qx, qy);
  return px < view.right() && std::isfinite(py) && std::isfinite(qy);
}
