/*
 * Keeps the series of a plot in three maps by type, with one list of names giving their order.
 * Adding goes through one template that first removes the name everywhere, and removal clears it
 * from the list and all maps, so a name leads to a single series. Lookup by position goes from the
 * list to the maps, and dataBounds() walks the series that way to join their bounds.
 */
#include "desktop/plot/plot_model.hpp"

#include "desktop/plot/plot_helpers.hpp"

#include <cmath>
#include <limits>

PlotModel::PlotModel(QObject* parent) : QObject(parent) {}

template <class Series>
Series& PlotModel::add(QMap<QString, Series>& map, const QString& name, const Series& series) {
  // The name may belong to a series of another type, so it leaves every map first. A series added
  // again therefore moves to the end of the order.
  removeSeries(name);
  auto stored = map.insert(name, series);
  if (stored->name.isEmpty()) stored->name = name;
  order.append(name);
  return *stored;
}

PointSeries& PlotModel::addPointSeries(const QString& name, const PointSeries& series) {
  return add(pointSeries, name, series);
}

ExpressionSeries& PlotModel::addExpressionSeries(const QString& name, const ExpressionSeries& series) {
  return add(expressionSeries, name, series);
}

FunctionSeries& PlotModel::addFunctionSeries(const QString& name, const FunctionSeries& series) {
  return add(functionSeries, name, series);
}

void PlotModel::removeSeries(const QString& name) {
  // Which map holds the name is not known here, so all are asked; an unknown name changes nothing.
  order.removeAll(name);
  pointSeries.remove(name);
  functionSeries.remove(name);
  expressionSeries.remove(name);
}

void PlotModel::removeSeries(int index) {
  // A copy: the name is removed from the list that holds it.
  const QString name = order.at(index);
  removeSeries(name);
}

void PlotModel::clearSeriesList() {
  order.clear();
  pointSeries.clear();
  expressionSeries.clear();
  functionSeries.clear();
}

int PlotModel::seriesCount() const { return static_cast<int>(order.size()); }

// Since a name is in one map at most, the order of the lookups does not affect the result. The
// pointer leads into the map, so it must not be kept across a removal of that series.
AbstractSeries* PlotModel::seriesAt(int index) {
  const QString& name = order.at(index);
  if (auto it = pointSeries.find(name); it != pointSeries.end()) return &*it;
  if (auto it = expressionSeries.find(name); it != expressionSeries.end()) return &*it;
  if (auto it = functionSeries.find(name); it != functionSeries.end()) return &*it;
  return nullptr;
}

const AbstractSeries* PlotModel::seriesAt(int index) const {
  const QString& name = order.at(index);
  if (auto it = pointSeries.constFind(name); it != pointSeries.cend()) return &*it;
  if (auto it = expressionSeries.constFind(name); it != expressionSeries.cend()) return &*it;
  if (auto it = functionSeries.constFind(name); it != functionSeries.cend()) return &*it;
  return nullptr;
}

QRectF PlotModel::dataBounds() const {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  double left = kNaN, right = kNaN, bottom = kNaN, top = kNaN;
  // Finite edges win; a non-finite edge only fills an edge that is not finite yet.
  const auto widen = [](double& edge, double v, bool lower) {
    // Starting from NaN, an edge takes an infinite value, gives it up for a later 2, and then
    // ignores a further NaN.
    if (!std::isfinite(edge) || (std::isfinite(v) && (lower ? v < edge : v > edge))) edge = v;
  };
  for (int i = 0; i < seriesCount(); ++i) {
    const AbstractSeries* series = seriesAt(i);
    if (!series || series->isFunction()) continue;
    const QRectF b = series->bounds();
    widen(left, b.x(), true);
    widen(right, b.x() + b.width(), false);
    widen(bottom, b.y(), true);
    widen(top, b.y() + b.height(), false);
  }
  QRectF result(left, bottom, right - left, top - bottom);
  // A single point at x = 3 has no width and becomes the range 2 to 4, so that a scale can be laid
  // over it.
  if (result.width() <= epsX(result)) result = QRectF(left + result.width() / 2 - 1, result.y(), 2, result.height());
  if (result.height() <= epsY(result)) result = QRectF(result.x(), bottom + result.height() / 2 - 1, result.width(), 2);
  // The edges themselves are tested, as comparisons with NaN above are false and let such a
  // rectangle through unwidened.
  if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(bottom) || !std::isfinite(top))
    return QRectF(0, 0, 1, 1);
  return result;
}
