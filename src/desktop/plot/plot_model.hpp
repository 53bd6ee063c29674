#pragma once
// The named, ordered series of one plot. The code that shows a plot fills the model by value
// (a name added again replaces the older series) and repaints the view itself: no operation
// here emits dataChanged().

#include "desktop/plot/plot_series.hpp"

#include <QList>
#include <QMap>
#include <QObject>
#include <QRectF>
#include <QString>

class PlotModel : public QObject {
  Q_OBJECT

 public:
  // Every name in order is a key of exactly one map and occurs once.
  QList<QString> order;  // display order
  QMap<QString, PointSeries> pointSeries;
  QMap<QString, ExpressionSeries> expressionSeries;
  QMap<QString, FunctionSeries> functionSeries;

  explicit PlotModel(QObject* parent = nullptr);

  // Each stores a copy under `name` and returns it, valid until the model next changes.
  PointSeries& addPointSeries(const QString& name, const PointSeries& series);
  ExpressionSeries& addExpressionSeries(const QString& name, const ExpressionSeries& series);
  FunctionSeries& addFunctionSeries(const QString& name, const FunctionSeries& series);

  void removeSeries(const QString& name);
  void removeSeries(int index);  // 0 <= index < seriesCount()
  void clearSeriesList();
  int seriesCount() const;
  // The stored series at that position of order; null when no map holds the name.
  AbstractSeries* seriesAt(int index);
  const AbstractSeries* seriesAt(int index) const;

  // The union of the bounds of the series that are not functions, widened to 2 where it has
  // no extent; (0, 0, 1, 1) when an edge is not finite or there is no series.
  QRectF dataBounds() const;

 signals:
  void dataChanged();

 private:
  template <class Series>
  Series& add(QMap<QString, Series>& map, const QString& name, const Series& series);
};
