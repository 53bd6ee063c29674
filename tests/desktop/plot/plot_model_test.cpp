/*
 * Checks that PlotModel keeps its list of names in step with a separate container for each kind of
 * series while series are added, replaced, removed and cleared. The tests read those containers
 * directly as well as through seriesAt, so an entry left behind under a dropped name fails them.
 * The bounds are checked from a table, with a fresh model for each row.
 */
#include "desktop/plot/plot_model.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plot_model_test {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

PointSeries pointsAt(std::initializer_list<QPointF> points) {
  PointSeries s;
  for (const QPointF& p : points) s.append(p);
  return s;
}

FunctionSeries line() {
  return FunctionSeries(SeriesStyle(), [](double x) { return 100 * x; });
}

TEST(PlotModel, a_name_added_again_replaces_its_series_and_moves_to_the_end) {
  PlotModel model;
  QSignalSpy changed(&model, &PlotModel::dataChanged);
  model.addPointSeries("a", pointsAt({{1, 1}}));
  model.addPointSeries("b", pointsAt({{2, 2}}));
  model.addPointSeries("a", pointsAt({{3, 3}, {4, 4}}));
  EXPECT_EQ(model.order, QList<QString>({"b", "a"}));
  ASSERT_EQ(model.seriesCount(), 2);
  EXPECT_EQ(model.seriesAt(1)->size(), 2);
  EXPECT_EQ(model.seriesAt(1)->point(0), QPointF(3, 3));

  // Another kind under the same name leaves one series, the newest.
  model.addFunctionSeries("b", line());
  EXPECT_EQ(model.order, QList<QString>({"a", "b"}));
  EXPECT_FALSE(model.pointSeries.contains("b"));
  EXPECT_TRUE(model.seriesAt(1)->isFunction());
  model.addPointSeries("b", PointSeries());
  EXPECT_FALSE(model.functionSeries.contains("b"));
  EXPECT_EQ(model.seriesCount(), 2);

  // The order is now a, b, so index 0 is "a"; removal by index must also empty the container
  // behind the name.
  model.removeSeries(0);
  EXPECT_EQ(model.order, QList<QString>({"b"}));
  EXPECT_FALSE(model.pointSeries.contains("a"));
  // An unknown name is ignored and leaves the count as it was.
  model.removeSeries(QStringLiteral("absent"));
  EXPECT_EQ(model.seriesCount(), 1);

  model.addExpressionSeries("e", ExpressionSeries());
  model.addFunctionSeries("f", line());
  model.clearSeriesList();
  EXPECT_EQ(model.seriesCount(), 0);
  EXPECT_TRUE(model.pointSeries.isEmpty());
  EXPECT_TRUE(model.expressionSeries.isEmpty());
  EXPECT_TRUE(model.functionSeries.isEmpty());
  // The spy has listened since before the first add: adding, replacing, removing and clearing do
  // not emit dataChanged by themselves.
  EXPECT_EQ(changed.count(), 0);
}

TEST(PlotModel, the_returned_reference_is_the_stored_copy_named_by_its_key) {
  PlotModel model;
  PointSeries& stored = model.addPointSeries("data", PointSeries());
  EXPECT_EQ(stored.name, QStringLiteral("data"));
  stored.append({5, 6});
  EXPECT_EQ(model.seriesAt(0)->size(), 1);

  // The key fills in the name only where the series has none: "1:1" survives being stored under
  // "ref".
  FunctionSeries named = line();
  named.name = QStringLiteral("1:1");
  EXPECT_EQ(model.addFunctionSeries("ref", named).name, QStringLiteral("1:1"));
  ExpressionSeries unnamed;
  EXPECT_EQ(model.addExpressionSeries("", unnamed).name, QString());
  EXPECT_EQ(model.seriesAt(2), &model.expressionSeries[""]);

  // seriesAt hands out the stored object itself, so a change through it shows in the typed
  // container.
  model.seriesAt(0)->visible = false;
  EXPECT_FALSE(model.pointSeries["data"].visible);
}

TEST(PlotModel, data_bounds_join_the_discrete_series_and_widen_a_point) {
  struct Case {
    const char* name;
    std::vector<PointSeries> series;
    QRectF bounds;
  };
  // An extent of zero is widened by 1 on both sides, separately for x and y: the point (2, 3)
  // gives x 1 to 3 and y 2 to 4. In the infinite case x keeps only 0 and becomes -1 to 1, while y
  // still counts the 1 and stays 0 to 1.
  const Case cases[] = {
      {"no series", {}, QRectF(0, 0, 1, 1)},
      {"one point", {pointsAt({{2, 3}})}, QRectF(1, 2, 2, 2)},
      {"two series", {pointsAt({{0, 1}, {2, 3}}), pointsAt({{-1, 5}})}, QRectF(-1, 1, 3, 4)},
      {"an empty series adds nothing", {PointSeries(), pointsAt({{0, 0}, {1, 1}})}, QRectF(0, 0, 1, 1)},
      {"a line in x", {pointsAt({{0, 4}, {8, 4}})}, QRectF(0, 3, 8, 2)},
      {"only NaN", {pointsAt({{nan, nan}})}, QRectF(0, 0, 1, 1)},
      {"an infinite point widens nothing", {pointsAt({{0, 0}, {INFINITY, 1}})}, QRectF(-1, 0, 2, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlotModel model;
    // Each series needs its own key, since a repeated name would replace the one before.
    for (std::size_t i = 0; i < c.series.size(); ++i) model.addPointSeries(QString::number(i), c.series[i]);
    model.addFunctionSeries("f", line());  // functions never widen the plot
    const QRectF b = model.dataBounds();
    EXPECT_DOUBLE_EQ(b.x(), c.bounds.x());
    EXPECT_DOUBLE_EQ(b.y(), c.bounds.y());
    EXPECT_DOUBLE_EQ(b.width(), c.bounds.width());
    EXPECT_DOUBLE_EQ(b.height(), c.bounds.height());
  }
}

}  // namespace plot_model_test
