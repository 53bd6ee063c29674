/*
 * Checks the numbers that plot series hand to the drawing code: points by index, weights, bounds,
 * and the chords of a function curve. Series of stored points are filled by hand. Expression
 * series are built over small two-series data sets whose row views some tests then change, to tell
 * what is read on demand from what is fixed at construction. Function series are walked segment by
 * segment over a fake mapping, each step starting from the segment before it. NaN is an expected
 * answer in many of these checks, so most comparisons go through helpers that accept it.
 */
#include "desktop/plot/plot_series.hpp"

#include "evo/settings/settings.hpp"
#include "fake_mapping.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace plot_series_test {

// NaN compares unequal even to itself, so an expectation that may hold it has to go through
// expectSame or std::isnan; EXPECT_EQ would fail on a correct result.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
using plx_test::FakeMapping;

// Doubles equal, NaN equal to NaN.
void expectSame(double expected, double actual, const char* what) {
  if (std::isnan(expected)) EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
  else EXPECT_DOUBLE_EQ(expected, actual) << what;
}

// Compares field by field because the equality of QRectF cannot hold once a field is NaN, which is
// how the bounds of a series without points read.
void expectRect(const QRectF& expected, const QRectF& actual) {
  expectSame(expected.x(), actual.x(), "x");
  expectSame(expected.y(), actual.y(), "y");
  expectSame(expected.width(), actual.width(), "width");
  expectSame(expected.height(), actual.height(), "height");
}

// ---- PointSeries ----

TEST(PointSeries, bounds_take_non_finite_edges_over_and_grow_only_by_finite_coordinates) {
  struct Case {
    const char* name;
    std::vector<QPointF> points;
    QRectF bounds;
  };
  // Each axis is tracked on its own. In the NaN x case y still grows from 2 to 5, giving height 3
  // while the width stays 0. A non-finite first edge is held only until a finite value comes:
  // after -INFINITY, the 3 becomes the left edge and the 4 widens the box by 1.
  const Case cases[] = {
      {"empty", {}, QRectF(nan, nan, nan, nan)},
      {"one point", {{1, 2}}, QRectF(1, 2, 0, 0)},
      {"NaN x leaves x alone", {{1, 2}, {nan, 5}}, QRectF(1, 2, 0, 3)},
      {"a NaN start is replaced", {{nan, 0}, {1, 2}}, QRectF(1, 0, 0, 2)},
      {"an infinite edge keeps the other", {{-INFINITY, 1}, {3, 1}, {4, 1}}, QRectF(3, 1, 1, 0)},
      {"both sides", {{2, 2}, {-1, 5}, {3, -4}}, QRectF(-1, -4, 4, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PointSeries s;
    for (const QPointF& p : c.points) s.append(p);
    EXPECT_EQ(s.size(), static_cast<int>(c.points.size()));
    expectRect(c.bounds, s.bounds());
  }
}

// A weight is read as its share of the largest one: with 2, 8 and 4 the shares are 2/8 = 0.25, 1
// and 4/8 = 0.5. Index 0 of an empty series must answer 0 instead of reading past the end.
TEST(PointSeries, weights_are_relative_to_the_largest_and_vanish_when_all_equal) {
  PointSeries empty;
  EXPECT_EQ(empty.weight(0), 0);

  PointSeries s;
  s.append({0, 0}, 2);
  s.append({1, 0}, 8);
  s.append({2, 0}, 4);
  s.append({3, 0});  // no weight
  // The fourth point, appended without a weight, reads as 0 but does not pull the smallest weight
  // down from 2. It still counts in the bounds, which reach x = 3.
  EXPECT_EQ(s.minWeight, 2);
  EXPECT_EQ(s.maxWeight, 8);
  EXPECT_DOUBLE_EQ(s.weight(0), 0.25);
  EXPECT_DOUBLE_EQ(s.weight(1), 1.0);
  EXPECT_DOUBLE_EQ(s.weight(2), 0.5);
  EXPECT_EQ(s.weight(3), 0);
  expectRect(QRectF(0, 0, 3, 0), s.bounds());

  // When the smallest and largest weight are the same, the weights tell nothing apart, and the
  // answer is 0 rather than 2/2 = 1.
  PointSeries equal;
  for (int i = 0; i < 3; ++i) equal.append({double(i), 1}, 2.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(equal.weight(i), 0);

  // Clearing must also reset the weight range to 1 and 1 and the bounds to NaN. A leftover range
  // of 2 to 8 would scale the weights of points added later.
  s.clear();
  EXPECT_EQ(s.size(), 0);
  EXPECT_EQ(s.minWeight, 1.0);
  EXPECT_EQ(s.maxWeight, 1.0);
  EXPECT_EQ(s.weight(0), 0);
  expectRect(QRectF(nan, nan, nan, nan), s.bounds());
}

// The return value tells whether the series grew. The third point has the same y as the two before
// it, so it replaces the second: (1, 1) becomes (2, 1) and the size stays 2. The flat run is then
// still drawn over its full length by two points.
TEST(PointSeries, a_step_run_keeps_its_first_and_newest_point_and_never_shrinks_the_bounds) {
  PointSeries s;
  EXPECT_TRUE(s.appendStep({0, 1}));
  EXPECT_TRUE(s.appendStep({1, 1}));
  EXPECT_FALSE(s.appendStep({2, 1}));
  ASSERT_EQ(s.size(), 2);
  EXPECT_EQ(s.point(0), QPointF(0, 1));
  EXPECT_EQ(s.point(1), QPointF(2, 1));
  // NaN never equals the y before it, so this point is added rather than merged. Its x still
  // widens the bounds to 3, while y stays at 1 with height 0.
  EXPECT_TRUE(s.appendStep({3, nan}));
  EXPECT_EQ(s.size(), 3);
  expectRect(QRectF(0, 1, 3, 0), s.bounds());
}

TEST(Series, copies_keep_everything_and_the_base_answers_are_neutral) {
  SeriesStyle style;
  EXPECT_TRUE(style.showPoints);
  EXPECT_EQ(style.pointSize, 3.0);
  EXPECT_EQ(style.pointColor, QColor(0, 0, 200));
  EXPECT_FALSE(style.showLine);
  EXPECT_EQ(style.lineWidth, 2.0);
  EXPECT_EQ(style.lineStyle, 1);
  EXPECT_EQ(style.lineColor, QColor(100, 0, 200));

  // The values set from here on differ from the defaults checked above, so a copy that fell back
  // to a default, such as size 3 or visible, would show up.
  style.pointSize = 7;
  PointSeries s(style);
  s.name = QStringLiteral("p");
  s.visible = false;
  s.append({1, 1}, 3);
  const PointSeries copy = s;
  EXPECT_EQ(copy.style.pointSize, 7);
  EXPECT_EQ(copy.name, QStringLiteral("p"));
  EXPECT_FALSE(copy.visible);
  EXPECT_EQ(copy.points, s.points);
  EXPECT_EQ(copy.weights, s.weights);
  expectRect(s.bounds(), copy.bounds());
  EXPECT_TRUE(copy.isDiscrete());
  EXPECT_FALSE(copy.isFunction());

  // A subclass overrides only what it needs. What it leaves alone must be harmless: beginCurve
  // leaves the segment as it was, and nextCurveSegment returns false, so a walk over the base ends
  // at once.
  const AbstractSeries base;
  EXPECT_EQ(base.bounds(), QRectF(0, 0, 1, 1));
  EXPECT_EQ(base.size(), 0);
  EXPECT_EQ(base.point(0), QPointF(0, 0));
  QLineF segment(1, 2, 3, 4);
  base.beginCurve(QRectF(0, 0, 1, 1), segment);
  EXPECT_EQ(segment, QLineF(1, 2, 3, 4));
  EXPECT_FALSE(base.nextCurveSegment(QRectF(0, 0, 1, 1), segment, FakeMapping({0, 0, 1, 1}, {0, 0, 10, 10})));
}

// ---- ExpressionSeries ----

// Two data series of 3 and 2 rows: column 0 the row within the series, column 1 a value
// (2, 4, 8 and 6, 10), column 2 a constant.
class ExpressionSeriesTest : public testing::Test {
 protected:
  // Every call builds a data set of its own, and the three views are made separately. A test can
  // therefore change the training rows of one source without touching its full view or another
  // source.
  static std::shared_ptr<evo::Desktop_settings> makeSettings() {
    auto data = std::make_shared<math::Data_set>();
    const std::vector<std::vector<std::vector<double>>> columns = {{{0, 1, 2}, {2, 4, 8}, {3, 3, 3}},
                                                                   {{0, 1}, {6, 10}, {3, 3}}};
    for (const auto& series : columns) {
      math::Data_series& s = data->series.emplace_back();
      for (const auto& c : series) {
        hv::aligned_vector<double>& column = s.x.emplace_back();
        for (double v : c) column.push_back(v);
      }
    }
    data->update_stats();
    auto settings = std::make_shared<evo::Desktop_settings>();
    // The names follow the column order, so var(0) is the row, var(1) the value and var(2) the
    // constant 3.
    settings->context = plx_test::context_of({"<row>", "y", "c"});
    settings->data_holder = data;
    settings->full_view = math::make_data_set_view(*data);
    settings->training_view = math::make_data_set_view(*data);
    settings->validation_view = math::make_data_set_view(*data);
    return settings;
  }

  // Fixes x to the row and y to the value, leaving the sources, the weight and the row set to
  // vary. KeepPoints is not passed, so these series evaluate their points on demand.
  static ExpressionSeries series(const std::shared_ptr<evo::Desktop_settings>& x,
                                 const std::shared_ptr<evo::Desktop_settings>& y,
                                 const std::shared_ptr<evo::Desktop_settings>& w, math::Expression weight,
                                 int rowSet = ExpressionSeries::AllRows) {
    return ExpressionSeries(SeriesStyle(), plx_test::var(0), plx_test::var(1), std::move(weight), x, y, w, rowSet);
  }

  // GoogleTest makes a new fixture for each test, so rows set on this source in one test do not
  // reach the next.
  std::shared_ptr<evo::Desktop_settings> source = makeSettings();
};

TEST_F(ExpressionSeriesTest, the_index_space_runs_through_the_series_with_one_separator_between) {
  const ExpressionSeries s = series(source, source, source, plx_test::var(1));
  // 3 rows, 1 separator and 2 rows make 6 indexes. Index 3 is the separator, and index 4 is row 0
  // of the second series, hence (0, 6). The NaN point there keeps a line from joining the two
  // series.
  ASSERT_EQ(s.size(), 6);
  const QPointF expected[] = {{0, 2}, {1, 4}, {2, 8}, {nan, nan}, {0, 6}, {1, 10}};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    expectSame(expected[i].x(), s.point(i).x(), "x");
    expectSame(expected[i].y(), s.point(i).y(), "y");
  }
  // An index outside 0 to 5, negative ones included, gives NaN rather than an error.
  for (int i : {-1, 6, 100}) {
    EXPECT_TRUE(std::isnan(s.point(i).x())) << i;
    EXPECT_TRUE(std::isnan(s.weight(i))) << i;
  }
  // The bounds cover both series and pass over the separator: y runs from 2 in the first to 10 in
  // the second, a height of 8.
  expectRect(QRectF(0, 2, 2, 8), s.bounds());
}

TEST_F(ExpressionSeriesTest, weights_of_three_values_are_scaled_by_the_largest) {
  const ExpressionSeries s = series(source, source, source, plx_test::var(1));
  EXPECT_EQ(s.minWeight, 2);
  EXPECT_EQ(s.maxWeight, 10);
  // Read with the final range: a range updated during the pass would make these NaN.
  EXPECT_DOUBLE_EQ(s.weight(0), 0.2);
  // The largest weight, 10, lies in the second series and yet scales the first: 4/10 = 0.4 and
  // 8/10 = 0.8. The separator at index 3 has no weight.
  EXPECT_DOUBLE_EQ(s.weight(1), 0.4);
  EXPECT_DOUBLE_EQ(s.weight(2), 0.8);
  EXPECT_TRUE(std::isnan(s.weight(3)));
  EXPECT_DOUBLE_EQ(s.weight(5), 1.0);
}

// An expression series answers NaN where a point series answers 0 for equal weights. The range
// tells the two cases apart: a constant weight leaves 3 and 3, a missing source leaves NaN.
// Neither takes away any points.
TEST_F(ExpressionSeriesTest, constant_or_missing_weights_are_NaN) {
  const ExpressionSeries constant = series(source, source, source, plx_test::var(2));
  EXPECT_EQ(constant.minWeight, 3);
  EXPECT_EQ(constant.maxWeight, 3);
  for (int i = 0; i < constant.size(); ++i) EXPECT_TRUE(std::isnan(constant.weight(i))) << i;

  const ExpressionSeries noSource = series(source, source, nullptr, plx_test::var(1));
  EXPECT_TRUE(std::isnan(noSource.minWeight));
  for (int i = 0; i < noSource.size(); ++i) EXPECT_TRUE(std::isnan(noSource.weight(i))) << i;
  EXPECT_EQ(noSource.size(), 6);
}

TEST_F(ExpressionSeriesTest, all_points_at_once_are_the_points_one_by_one) {
  using namespace plx_test;
  auto deep = makeSettings();
  // With a history depth of 1, the first row of each series has no earlier row to read, so the
  // delay case also compares indexes without a point.
  deep->context.max_history_offset = 1;
  struct Case {
    const char* name;
    math::Expression x, y;
    std::shared_ptr<evo::Desktop_settings> ySource;
  };
  // The formula 1 / (y - 4) has a zero divisor at the second row, where y is 4. Evaluating all
  // points together must give the same answer there as evaluating that one alone.
  const Case cases[] = {
      {"variables", var(0), var(1), source},
      {"a formula", add(mul(unary(math::op::SIN, var(1)), c(2)), var(0)), div(c(1), sub(var(1), c(4))), source},
      {"a delay below the history depth", var(0), history(math::op::DELAY, var(1), 1), deep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExpressionSeries s(SeriesStyle(), c.x, c.y, var(1), source, c.ySource, source, ExpressionSeries::AllRows);
    const QList<QPointF> all = s.allPoints();
    // The separator has its place in the list too; without it, every index of the second series
    // would be off by one.
    ASSERT_EQ(all.size(), s.size());
    for (int i = 0; i < s.size(); ++i) {
      SCOPED_TRACE(i);
      expectSame(s.point(i).x(), all[i].x(), "x");
      expectSame(s.point(i).y(), all[i].y(), "y");
    }
  }
  auto other = makeSettings();
  source->training_view->set_rows({0, 1}, {{0, 1}, {0}}, {{1, 1}, {1}});
  other->training_view->set_rows({0, 1}, {{0, 1, 2}, {0}}, {{1, 1, 1}, {1}});
  EXPECT_TRUE(series(source, other, source, plx_test::var(1), ExpressionSeries::TrainingRows).allPoints().isEmpty());
}

TEST_F(ExpressionSeriesTest, positions_below_the_history_depth_have_no_point) {
  // A depth of 2 rules out rows 0 and 1 of each series. The first series keeps only its third row,
  // index 2, and the second, with 2 rows, keeps none.
  auto deep = makeSettings();
  deep->context.max_history_offset = 2;
  // A point needs both coordinates, so the depth of either source alone is enough to remove it.
  for (const bool inX : {true, false}) {
    SCOPED_TRACE(inX ? "x source" : "y source");
    const ExpressionSeries s = inX ? series(deep, source, source, plx_test::var(1))
                                   : series(source, deep, source, plx_test::var(1));
    ASSERT_EQ(s.size(), 6);
    for (int i : {0, 1, 3, 4, 5}) EXPECT_TRUE(std::isnan(s.point(i).x())) << i;
    EXPECT_EQ(s.point(2), QPointF(2, 8));
    expectRect(QRectF(2, 8, 0, 0), s.bounds());
  }
}

TEST_F(ExpressionSeriesTest, views_that_disagree_or_a_missing_source_give_an_empty_series) {
  auto other = makeSettings();
  // The training rows now number 2 and 1 in one source but 3 and 1 in the other, so an index would
  // mean different rows in x and y. The series is then empty instead of pairing them wrongly.
  source->training_view->set_rows({0, 1}, {{0, 1}, {0}}, {{1, 1}, {1}});
  other->training_view->set_rows({0, 1}, {{0, 1, 2}, {0}}, {{1, 1, 1}, {1}});
  const ExpressionSeries disagree = series(source, other, source, plx_test::var(1), ExpressionSeries::TrainingRows);
  EXPECT_EQ(disagree.size(), 0);
  EXPECT_TRUE(std::isnan(disagree.point(0).x()));
  EXPECT_EQ(disagree.minWeight, 0);
  EXPECT_EQ(disagree.maxWeight, 0);
  expectRect(QRectF(nan, nan, nan, nan), disagree.bounds());

  // Over all rows the two sources agree.
  EXPECT_EQ(series(source, other, source, plx_test::var(1), ExpressionSeries::AllRows).size(), 6);
  // The training rows of one source alone: 2 + 1 rows and a separator.
  const ExpressionSeries training = series(source, source, source, plx_test::var(1), ExpressionSeries::TrainingRows);
  EXPECT_EQ(training.size(), 4);
  EXPECT_EQ(training.point(3), QPointF(0, 6));

  // A missing x or y source empties the series, unlike a missing weight source, which leaves its
  // size alone.
  EXPECT_EQ(series(nullptr, source, source, plx_test::var(1)).size(), 0);
  EXPECT_EQ(series(source, nullptr, source, plx_test::var(1)).size(), 0);
}

TEST_F(ExpressionSeriesTest, points_follow_the_views_but_the_bounds_stay) {
  ExpressionSeries s = series(source, source, source, plx_test::var(1));
  const ExpressionSeries copy = s;
  EXPECT_EQ(copy.xSource, s.xSource);
  // Only the second series stays in the view, so its two rows move to indexes 0 and 1 and the
  // separator goes. Size and points show this at once, while the bounds stay as computed at
  // construction.
  source->full_view->set_rows({1}, {{0, 1}}, {{1, 1}});
  EXPECT_EQ(s.size(), 2);
  EXPECT_EQ(s.point(0), QPointF(0, 6));
  expectRect(QRectF(0, 2, 2, 8), s.bounds());
  // Recomputed over (0, 6) and (1, 10), the bounds become x 0 to 1 and y 6 to 10. Whoever changes
  // the views has to ask for this.
  s.updateBounds();
  expectRect(QRectF(0, 6, 1, 4), s.bounds());
}

// A series that keeps its points answers what the same series evaluating on demand answered
// when it was built, weights and bounds included, and goes on doing so after the views change.
TEST_F(ExpressionSeriesTest, kept_points_are_the_points_on_demand_and_stay_when_the_views_change) {
  using namespace plx_test;
  auto deep = makeSettings();
  deep->context.max_history_offset = 1;
  struct Case {
    const char* name;
    math::Expression y, weight;
    std::shared_ptr<evo::Desktop_settings> source;
    int rows;
  };
  const Case cases[] = {
      {"varying weights", var(1), var(1), source, ExpressionSeries::AllRows},
      {"equal weights", var(1), var(2), source, ExpressionSeries::AllRows},
      {"no weight source", var(1), var(1), nullptr, ExpressionSeries::AllRows},
      {"a delay below the history depth", history(math::op::DELAY, var(1), 1), history(math::op::DELAY, var(1), 1),
       deep, ExpressionSeries::TrainingRows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null source in the table stands for missing weights only. The y values still need a
    // source, or both series would be empty and the comparison would show nothing.
    const auto ySource = c.source ? c.source : source;
    const ExpressionSeries onDemand(SeriesStyle(), var(0), c.y, c.weight, source, ySource, c.source, c.rows);
    const ExpressionSeries kept(SeriesStyle(), var(0), c.y, c.weight, source, ySource, c.source, c.rows,
                                ExpressionSeries::KeepPoints);
    EXPECT_TRUE(kept.keepsPoints());
    ASSERT_EQ(kept.size(), onDemand.size());
    expectRect(onDemand.bounds(), kept.bounds());
    expectSame(onDemand.minWeight, kept.minWeight, "minWeight");
    expectSame(onDemand.maxWeight, kept.maxWeight, "maxWeight");
    // Runs one index past either end, so that kept points answer NaN outside their range just as
    // evaluation on demand does.
    for (int i = -1; i <= onDemand.size(); ++i) {
      SCOPED_TRACE(i);
      expectSame(onDemand.point(i).x(), kept.point(i).x(), "x");
      expectSame(onDemand.point(i).y(), kept.point(i).y(), "y");
      expectSame(onDemand.weight(i), kept.weight(i), "weight");
    }
    EXPECT_EQ(kept.allPoints().size(), kept.size());
  }

  ExpressionSeries kept(SeriesStyle(), var(0), var(1), var(1), source, source, source, ExpressionSeries::AllRows,
                        ExpressionSeries::KeepPoints);
  // Copied before the view changes: the copy has to carry the kept points along, not evaluate them
  // again from the shared source.
  const ExpressionSeries copy = kept;
  source->full_view->set_rows({1}, {{0, 1}}, {{1, 1}});
  // The cast gives both list entries one type; a braced list of differing pointer types would not
  // compile in a range for.
  for (const ExpressionSeries* s : {static_cast<const ExpressionSeries*>(&kept), &copy}) {
    ASSERT_EQ(s->size(), 6);
    EXPECT_EQ(s->point(0), QPointF(0, 2));
    EXPECT_DOUBLE_EQ(s->weight(2), 0.8);
  }
  // Built anew, it keeps what the views hold now.
  kept.updateBounds();
  // For a series that keeps its points, updateBounds also replaces the points themselves: the size
  // drops from 6 to 2.
  ASSERT_EQ(kept.size(), 2);
  EXPECT_EQ(kept.point(0), QPointF(0, 6));
  expectRect(QRectF(0, 6, 1, 4), kept.bounds());
}

// ---- FunctionSeries ----

// Counts the function's evaluations; a walk that runs away fails instead of hanging.
struct Counted {
  std::function<double(double)> f;
  // Shared because the series stores its own copy of the callable: the count made by that copy
  // must be readable through the one the test holds.
  std::shared_ptr<int> calls = std::make_shared<int>(0);
  double operator()(double x) const {
    if (++*calls > 1000000) throw std::runtime_error("the walk does not end");
    return f(x);
  }
};

// Collects the start from beginCurve as element 0, then one element per step. The same segment
// object is passed back each time, since the next chord goes on from the last. A result as long as
// the limit means that the walk did not end by itself.
std::vector<QLineF> walk(const FunctionSeries& s, const QRectF& view, const PlotMapping& plot, int limit = 100000) {
  std::vector<QLineF> segments;
  QLineF segment;
  s.beginCurve(view, segment);
  segments.push_back(segment);
  while (static_cast<int>(segments.size()) < limit && s.nextCurveSegment(view, segment, plot)) segments.push_back(segment);
  return segments;
}

TEST(FunctionSeries, bounds_span_zero_to_one) {
  expectRect(QRectF(0, 2, 1, 1), FunctionSeries(SeriesStyle(), [](double x) { return 3 - x; }).bounds());
  expectRect(QRectF(0, 0, 1, 1), FunctionSeries(SeriesStyle(), [](double x) { return x; }).bounds());
  // A NaN at x = 1 makes both the top edge and the height NaN, although f(0) is 0. Point series
  // differ here: they skip such values.
  expectRect(QRectF(0, nan, 1, nan), FunctionSeries(SeriesStyle(), [](double x) { return x > 0.5 ? nan : x; }).bounds());
  const FunctionSeries empty;
  EXPECT_TRUE(empty.isFunction());
  EXPECT_FALSE(empty.isDiscrete());
  // A default series holds an empty std::function, and calling one throws std::bad_function_call.
  EXPECT_THROW(empty.bounds(), std::bad_function_call);
}

TEST(FunctionSeries, a_line_is_walked_in_long_chords_to_the_right_edge) {
  const QRectF view(0, 0, 10, 10);
  const FakeMapping plot(view, QRectF(0, 0, 200, 200));
  Counted f{[](double x) { return x; }};
  const std::vector<QLineF> segments = walk(FunctionSeries(SeriesStyle(), f), view, plot);
  EXPECT_EQ(segments.front(), QLineF(0, 0, 0, 0));
  ASSERT_GT(segments.size(), 1u);
  // Starts at 1 because element 0 is only the zero-length start. Each chord must begin exactly
  // where the last one ended, or the drawn line would show gaps.
  for (std::size_t i = 1; i < segments.size(); ++i) {
    EXPECT_DOUBLE_EQ(segments[i].x1(), segments[i - 1].x2()) << i;
    EXPECT_DOUBLE_EQ(segments[i].y1(), segments[i].x1()) << i;
    EXPECT_DOUBLE_EQ(segments[i].y2(), segments[i].x2()) << i;
  }
  // The view maps 10 units onto 200 pixels, so 9.9 is pixel 198: the walk may stop up to two
  // pixels short of the edge.
  EXPECT_GE(segments.back().x2(), 9.9);
  // Doubling: a straight line costs far fewer evaluations than its 200 pixels.
  EXPECT_LT(segments.size(), 20u);
  EXPECT_LT(*f.calls, 200);
}

TEST(FunctionSeries, a_curve_is_followed_within_half_a_pixel) {
  const QRectF view(0, -1.5, 6.3, 3);
  const FakeMapping plot(view, QRectF(0, 0, 300, 200));
  const std::vector<QLineF> segments = walk(FunctionSeries(SeriesStyle(), [](double x) { return std::sin(x); }), view, plot);
  ASSERT_GT(segments.size(), 10u);
  // Measures the chord against the function at the middle of each segment, in pixels. Here 3 units
  // of y span 200 pixels, so half a pixel is 0.0075 units.
  for (const QLineF& s : segments) {
    const double mid = (s.y1() + s.y2()) / 2;
    EXPECT_LE(std::abs(plot.toPixelY(mid) - plot.toPixelY(std::sin((s.x1() + s.x2()) / 2))), 0.5);
  }
  EXPECT_GE(segments.back().x2(), 6.2);
}

TEST(FunctionSeries, the_curve_starts_where_the_function_has_values) {
  const QRectF view(0, 0, 10, 10);
  const FakeMapping plot(view, QRectF(0, 0, 200, 200));
  const std::vector<QLineF> segments = walk(FunctionSeries(SeriesStyle(), [](double x) { return std::sqrt(x - 5); }), view, plot);
  ASSERT_GT(segments.size(), 1u);
  // The square root is NaN below 5. One pixel is 10/200 = 0.05 units, so the first chord must
  // begin within one pixel after the function gets its first value.
  EXPECT_GE(segments[1].x1(), 5.0);
  EXPECT_LT(segments[1].x1(), 5.05 + 1e-9);
}

TEST(FunctionSeries, a_pole_breaks_the_curve_with_no_segment_across_it) {
  const QRectF view(-10, -10, 20, 20);
  const FakeMapping plot(view, QRectF(0, 0, 200, 200));
  const std::vector<QLineF> segments = walk(FunctionSeries(SeriesStyle(), [](double x) { return 1 / x; }), view, plot);
  // The infinite starting values make the checks below fail if no segment is found on one of the
  // sides.
  double lastLeft = -INFINITY, firstRight = INFINITY;
  for (std::size_t i = 1; i < segments.size(); ++i) {
    const QLineF& s = segments[i];
    EXPECT_FALSE(s.x1() < 0 && s.x2() > 0) << s.x1() << " " << s.x2();
    if (s.x2() < 0) lastLeft = std::max(lastLeft, s.x2());
    if (s.x1() > 0) firstRight = std::min(firstRight, s.x1());
  }
  // 1/x leaves the view where it passes -10 or 10, at x = -0.1 and 0.1. One pixel is 0.1 units, so
  // the left branch must end within a fifth of a pixel of the view's edge.
  EXPECT_NEAR(lastLeft, -0.1, 0.02);
  EXPECT_GT(firstRight, 0);
  EXPECT_LE(firstRight, 0.1 + 1e-9);
  // Outside the view, or on its edge: y = 1/x at or above 10.
  EXPECT_GE(1 / firstRight, 10 - 1e-6);
  EXPECT_GE(segments.back().x2(), 9.9);
}

TEST(FunctionSeries, a_reversed_or_NaN_plot_width_ends_the_walk) {
  const QRectF view(0, 0, 10, 10);
  // With such widths a step in pixels gives no usable step in x: it points backwards, is NaN, or
  // has no scale. The three functions cover a curve in view, one above the view throughout and one
  // without values up to x = 5.
  for (const double width : {-20.0, nan, 0.0}) {
    SCOPED_TRACE(width);
    const FakeMapping plot(view, QRectF(0, 0, width, 200));
    for (const auto& g : std::vector<std::function<double(double)>>{[](double x) { return x; },
                                                                   [](double) { return 20.0; },
                                                                   [](double x) { return std::sqrt(x - 5); }}) {
      // A fresh counter for each pair of width and function, so the 5000 evaluations allowed below
      // apply to a single walk.
      Counted f{g};
      std::vector<QLineF> segments;
      // Counted throws after a million evaluations, which turns an endless search inside a single
      // step into a failure here. The size check then catches a walk that keeps returning segments
      // up to the limit.
      ASSERT_NO_THROW(segments = walk(FunctionSeries(SeriesStyle(), f), view, plot));
      EXPECT_LT(segments.size(), 100000u);
      EXPECT_LT(*f.calls, 5000);
    }
  }
}

}  // namespace plot_series_test
