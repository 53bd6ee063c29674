#pragma once
// The series of a plot. A series answers what its points, weights, bounds and curve segments
// are; it never paints itself: the plot view draws what it answers with the series' style.
// Series are values: the plot model keeps a copy of each under its name.

#include "math/expr/expression.hpp"

#include <QColor>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

namespace evo {
class Engine_settings;
}

// How one series is drawn.
struct SeriesStyle {
  bool showPoints = true;
  double pointSize = 3.0;  // radius of the dots, in pixels
  QColor pointColor = QColor(0, 0, 200);
  bool showLine = false;  // join consecutive points of a discrete series
  double lineWidth = 2.0;
  int lineStyle = Qt::SolidLine;  // a Qt::PenStyle
  QColor lineColor = QColor(100, 0, 200);
};

// A model's line style that also shows its points, as small dots in the line's colour: where
// its rows have no line between them.
inline void showDotsInLineColour(SeriesStyle& s) {
  s.showPoints = true;
  s.pointSize = 2.0;
  s.pointColor = s.lineColor;
}

// Dots of `size` in `colour`, never joined.
inline SeriesStyle pointsOnly(double size, const QColor& colour) {
  SeriesStyle s;
  s.showPoints = true;
  s.pointSize = size;
  s.pointColor = colour;
  s.showLine = false;
  return s;
}

// The three pixel maps a function curve is walked with. The plot view implements them; any
// other mapping (a test's, an off-screen one) walks a curve the same way.
class PlotMapping {
 public:
  virtual double toPixelX(double x) const = 0;
  virtual double toPixelY(double y) const = 0;
  virtual double fromPixelX(double px) const = 0;

 protected:
  ~PlotMapping() = default;
};

class AbstractSeries {
 public:
  SeriesStyle style;
  QString name;  // the legend label; the model gives an empty name the series' key
  bool visible = true;

  AbstractSeries() = default;
  explicit AbstractSeries(const SeriesStyle& style) : style(style) {}
  AbstractSeries(const AbstractSeries&) = default;
  AbstractSeries& operator=(const AbstractSeries&) = default;
  virtual ~AbstractSeries();

  // Data coordinates: x the left edge, y the bottom edge (smallest y).
  virtual QRectF bounds() const;
  virtual bool isDiscrete() const;
  virtual int size() const;
  virtual QPointF point(int index) const;
  virtual double weight(int index) const;
  virtual bool isFunction() const;
  // The first segment of the curve over the visible rectangle `view`.
  virtual void beginCurve(const QRectF& view, QLineF& segment) const;
  // The segment after `segment`; false when the curve has no more inside `view`.
  virtual bool nextCurveSegment(const QRectF& view, QLineF& segment, const PlotMapping& plot) const;
};

// Points stored in the series, optionally one weight each.
class PointSeries : public AbstractSeries {
 public:
  QList<QPointF> points;
  QList<double> weights;  // may be shorter than points: later points without a weight
  double minWeight = 1.0;
  double maxWeight = 1.0;
  // Where the style shows points, the dots drawn when they are not the points themselves: a
  // model's line sampled between the rows has its dots at the rows alone. Empty: every point
  // is a dot. Dots carry no weight.
  QList<QPointF> dots;

  PointSeries();
  explicit PointSeries(const SeriesStyle& style);

  QRectF bounds() const override;
  bool isDiscrete() const override;
  int size() const override;
  QPointF point(int index) const override;
  // Relative to the largest weight; 0 without a weight or when all weights are equal.
  double weight(int index) const override;

  void append(const QPointF& p);
  void append(const QPointF& p, double weight);
  // Appends p; when p continues a run of equal heights, the run's middle point is dropped
  // first and the result is false.
  bool appendStep(const QPointF& p);
  // A dot apart from the line's points; the bounds grow as for a point.
  void appendDot(const QPointF& p);
  void clear();

 private:
  // Kept as edges, not as a rectangle: an infinite edge would turn a width into NaN and lose
  // the other edge.
  double left_, right_, bottom_, top_;
};

// Points computed on demand: an x and a y expression evaluated row by row over a search's data,
// with an index space that runs through the view's series with one separator between two.
class ExpressionSeries : public AbstractSeries {
 public:
  using Source = std::shared_ptr<const evo::Engine_settings>;
  // rowSet: 1 the training rows, 2 the validation rows, anything else every row.
  enum RowSet { AllRows = 0, TrainingRows = 1, ValidationRows = 2 };
  // OnDemand: every call of point() reads the views as they are then. KeepPoints: the points are
  // evaluated once, when the series is built, and every later answer is one of them, so that a
  // series built on a worker thread paints without evaluating anything on the interface thread.
  enum Evaluation { OnDemand = 0, KeepPoints = 1 };

  Source xSource, ySource, weightSource;
  int rowSet = AllRows;
  math::Expression xExpression, yExpression, weightExpression;
  double minWeight = 0;
  double maxWeight = 0;

  ExpressionSeries();
  ExpressionSeries(const SeriesStyle& style, math::Expression xExpression, math::Expression yExpression,
                   math::Expression weightExpression, Source xSource, Source ySource, Source weightSource,
                   int rowSet, Evaluation evaluation = OnDemand);

  QRectF bounds() const override;
  bool isDiscrete() const override;
  int size() const override;
  QPointF point(int index) const override;
  double weight(int index) const override;

  // Every point, as point(i) gives them, evaluated by whole columns: for a caller that reads
  // most points of a paint, far cheaper than one evaluation per index. The kept points when
  // the series keeps them.
  QList<QPointF> allPoints() const;
  bool keepsPoints() const { return keeps_; }

  // The bounds and the weight range, from the views as they are now (a series that keeps its
  // points evaluates and keeps them anew).
  void updateBounds();

 private:
  // The points and raw weights by whole columns, over the index space of point() and weight().
  QList<QPointF> evaluatePoints() const;
  QList<double> evaluateRawWeights() const;

  QRectF bounds_;
  bool keeps_ = false;
  QList<QPointF> kept_;
  QList<double> keptWeights_;  // raw; empty while the weights carry no information
};

// A curve y = f(x), sampled over the visible x range as it is drawn.
class FunctionSeries : public AbstractSeries {
 public:
  // Calling an empty function throws std::bad_function_call.
  std::function<double(double)> function;

  FunctionSeries() = default;
  FunctionSeries(const SeriesStyle& style, std::function<double(double)> function);

  // (0, min(f(0), f(1)), 1, |f(1) - f(0)|)
  QRectF bounds() const override;
  bool isFunction() const override;
  void beginCurve(const QRectF& view, QLineF& segment) const override;
  bool nextCurveSegment(const QRectF& view, QLineF& segment, const PlotMapping& plot) const override;
};
