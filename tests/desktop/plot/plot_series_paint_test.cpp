// Drawing the series and the legend: thinning, joining lines and their skipping rules, dots
// merged per screen cell, weight circles, function curves with their guards, antialiasing, and
// the legend box. The drawing passes are called directly on a view whose plot area and view
// rectangle map data one to one onto pixels, over a recording device.

#include "desktop/plot/plot_view.hpp"
#include "desktop/test_output.hpp"
#include "recording_device.hpp"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <vector>

namespace plot_series_paint_test {

using plx_test::Drawn;
using plx_test::RecordingDevice;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A discrete series whose points come from a function of the index and which records every
// index asked for.
class CountingSeries : public AbstractSeries {
 public:
  CountingSeries(int n, std::function<QPointF(int)> at) : n_(n), at_(std::move(at)), visits(n, 0) {}
  bool isDiscrete() const override { return true; }
  int size() const override { return n_; }
  QPointF point(int index) const override {
    ++visits[index];
    return at_(index);
  }
  std::set<int> visited() const {
    std::set<int> out;
    for (int i = 0; i < n_; ++i)
      if (visits[i] > 0) out.insert(i);
    return out;
  }

 private:
  int n_;
  std::function<QPointF(int)> at_;

 public:
  mutable std::vector<int> visits;
};

// A curve that never ends on its own.
class EndlessCurve : public AbstractSeries {
 public:
  bool isFunction() const override { return true; }
  void beginCurve(const QRectF& view, QLineF& segment) const override {
    segment = QLineF(view.x(), view.y(), view.x(), view.y());
  }
  bool nextCurveSegment(const QRectF&, QLineF& segment, const PlotMapping&) const override {
    segment = QLineF(segment.p2(), segment.p2());
    return true;
  }
};

// Data (x, y) lands on pixel (x, 200 - y) of a 200 × 200 plot area.
class SeriesPaintTest : public testing::Test {
 protected:
  PlotView view;
  RecordingDevice device{QSize(220, 220)};

  SeriesPaintTest() {
    view.viewRect = view.targetRect = view.homeRect = QRectF(0, 0, 200, 200);
    view.plotArea = QRectF(0, 0, 200, 200);
  }

  template <class Pass>
  std::vector<Drawn> record(Pass pass) {
    device.engine.drawn.clear();
    QPainter painter(&device);
    pass(painter);
    return device.engine.drawn;
  }
  std::vector<Drawn> drawDiscrete(const AbstractSeries& s) {
    return record([&](QPainter& p) { view.paintDiscreteSeries(p, s); });
  }
  std::vector<Drawn> drawFunction(const AbstractSeries& s) {
    return record([&](QPainter& p) { view.paintFunctionSeries(p, s); });
  }

  static std::vector<Drawn> only(const std::vector<Drawn>& drawn, Drawn::Kind kind) {
    std::vector<Drawn> out;
    for (const Drawn& d : drawn)
      if (d.kind == kind) out.push_back(d);
    return out;
  }
  static QPointF centre(const Drawn& ellipse) { return ellipse.rect.center(); }
};

SeriesStyle style(bool line, bool points) {
  SeriesStyle s;
  s.showLine = line;
  s.showPoints = points;
  return s;
}

PointSeries pointsOf(const std::vector<QPointF>& points, const SeriesStyle& s) {
  PointSeries series(s);
  for (const QPointF& p : points) series.append(p);
  return series;
}

// ---- Thinning ----

TEST_F(SeriesPaintTest, large_series_are_thinned_to_about_one_hundred_thousand_indexes) {
  const auto at = [](int i) { return QPointF(i % 200, (i / 200) % 200); };
  struct Case {
    int n;
    int stride;
  };
  for (const Case c : {Case{199999, 1}, Case{200000, 2}}) {
    SCOPED_TRACE(c.n);
    CountingSeries lines(c.n, at);
    lines.style = style(true, false);
    drawDiscrete(lines);
    // Lines: from index 0 to 1, then every stride-th index.
    std::set<int> expected{0};
    for (int j = 1; j < c.n; j += c.stride) expected.insert(j);
    EXPECT_EQ(lines.visited(), expected);

    CountingSeries dots(c.n, at);
    dots.style = style(false, true);
    drawDiscrete(dots);
    expected.clear();
    for (int j = 0; j < c.n; j += c.stride) expected.insert(j);
    EXPECT_EQ(dots.visited(), expected);
  }
}

TEST_F(SeriesPaintTest, a_large_point_series_makes_the_view_jump_to_its_target) {
  for (const int n : {199999, 200000}) {
    SCOPED_TRACE(n);
    PlotView v;
    v.resize(300, 200);
    PointSeries& s = v.model->addPointSeries("big", PointSeries());
    for (int i = 0; i < n; ++i) s.append(QPointF(i, std::sin(i * 0.001)));
    QImage image(v.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    v.paint(painter);  // lays out
    v.targetRect = QRectF(1000, -0.5, 5000, 1);
    v.jumpToTarget = false;
    v.paint(painter);
    EXPECT_TRUE(v.jumpToTarget);
    EXPECT_EQ(v.viewRect, v.targetRect);
  }
}

// ---- Lines ----

TEST_F(SeriesPaintTest, lines_break_at_gaps_skip_the_outside_and_merge_short_diagonal_steps) {
  struct Case {
    const char* name;
    std::vector<QPointF> points;
    std::vector<QLineF> lines;  // in pixels
  };
  const Case cases[] = {
      {"three points", {{10, 10}, {50, 50}, {90, 10}}, {{10, 190, 50, 150}, {50, 150, 90, 190}}},
      {"a short diagonal step merges into the next",
       {{10, 10}, {11, 10.5}, {30, 30}, {40, 40}},
       {{10, 190, 30, 170}, {30, 170, 40, 160}}},
      {"a short horizontal step stays", {{10, 10}, {11, 10}, {40, 40}}, {{10, 190, 11, 190}, {11, 190, 40, 160}}},
      {"a step of 1 and 1 is drawn", {{10, 10}, {11, 11}, {40, 40}}, {{10, 190, 11, 189}, {11, 189, 40, 160}}},
      {"the last pair is always drawn", {{10, 10}, {40, 40}, {40.5, 40.5}}, {{10, 190, 40, 160}, {40, 160, 40.5, 159.5}}},
      {"a point without a value breaks the line", {{10, 10}, {nan, nan}, {30, 30}, {40, 40}}, {{30, 170, 40, 160}}},
      {"segments off the plot area are left out",
       {{300, 300}, {400, 400}, {10, 10}},
       {{400, -200, 10, 190}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PointSeries s = pointsOf(c.points, style(true, false));
    const std::vector<Drawn> lines = only(drawDiscrete(s), Drawn::Line);
    ASSERT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].line, c.lines[i]) << i;
      EXPECT_EQ(lines[i].pen.color(), s.style.lineColor);
      EXPECT_EQ(lines[i].pen.widthF(), s.style.lineWidth);
      EXPECT_EQ(lines[i].pen.capStyle(), Qt::RoundCap);
      EXPECT_TRUE(lines[i].antialiased);
    }
  }
}

// ---- Dots and weights ----

TEST_F(SeriesPaintTest, dots_are_merged_per_screen_cell_and_drawn_on_the_view_edge) {
  // Cells are 3 / √2 pixels wide: 100 and 100.5 share one, 110 has its own.
  PointSeries s = pointsOf({{100, 100}, {100.5, 100}, {110, 100}, {0, 0}, {-1, 50}, {nan, 3}}, style(false, true));
  const std::vector<Drawn> dots = only(drawDiscrete(s), Drawn::Ellipse);
  std::vector<QPointF> centres;
  for (const Drawn& d : dots) {
    centres.push_back(centre(d));
    EXPECT_DOUBLE_EQ(d.rect.width(), 6);  // radius pointSize
    EXPECT_EQ(d.brush.color(), QColor(0, 0, 200));
    EXPECT_EQ(d.pen.style(), Qt::NoPen);
    EXPECT_TRUE(d.antialiased);
  }
  std::sort(centres.begin(), centres.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); });
  // The later point of the shared cell; the view's corner counts as inside; (-1, 50) does not.
  EXPECT_EQ(centres, std::vector<QPointF>({{0, 200}, {100.5, 100}, {110, 100}}));
}

// A model's line sampled between its rows keeps its dots at the rows: those are drawn, not
// the line's points, and they count in the bounds.
TEST_F(SeriesPaintTest, a_line_with_dots_of_its_own_draws_those_dots_alone) {
  PointSeries s = pointsOf({{0, 0}, {10, 10}, {20, 20}, {30, 30}, {40, 40}}, style(true, true));
  for (const QPointF& p : {QPointF(0, 0), QPointF(nan, nan), QPointF(40, 40), QPointF(100, 50)}) s.appendDot(p);
  const std::vector<Drawn> drawn = drawDiscrete(s);
  std::vector<QPointF> centres;
  for (const Drawn& d : only(drawn, Drawn::Ellipse)) centres.push_back(centre(d));
  std::sort(centres.begin(), centres.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); });
  EXPECT_EQ(centres, std::vector<QPointF>({{0, 200}, {40, 160}, {100, 150}}));
  EXPECT_FALSE(only(drawn, Drawn::Line).empty());
  EXPECT_EQ(s.bounds(), QRectF(0, 0, 100, 50));
}

TEST_F(SeriesPaintTest, weight_circles_scale_with_the_weight_and_lie_under_the_dots) {
  PointSeries s(style(false, true));
  s.append({50, 50}, 1);
  s.append({150, 150}, 2);
  const std::vector<Drawn> drawn = drawDiscrete(s);
  std::vector<Drawn> circles, dots;
  std::size_t lastCircle = 0, firstDot = drawn.size();
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    if (drawn[i].kind != Drawn::Ellipse) continue;
    if (drawn[i].brush.style() == Qt::NoBrush) {
      circles.push_back(drawn[i]);
      lastCircle = i;
    } else {
      dots.push_back(drawn[i]);
      firstDot = std::min(firstDot, i);
    }
  }
  ASSERT_EQ(circles.size(), 2u);
  EXPECT_EQ(dots.size(), 2u);
  EXPECT_LT(lastCircle, firstDot);
  for (const Drawn& c : circles) {
    const double expectedRadius = centre(c).x() == 50 ? 2 * 3.0 : 4 * 3.0;
    EXPECT_DOUBLE_EQ(c.rect.width() / 2, expectedRadius) << centre(c).x();
    EXPECT_EQ(c.pen.color(), QColor(200, 200, 200));
    EXPECT_TRUE(c.antialiased);
  }

  PointSeries equal(style(false, true));
  equal.append({50, 50}, 2);
  equal.append({150, 150}, 2);
  EXPECT_EQ(only(drawDiscrete(equal), Drawn::Ellipse).size(), 2u);  // dots only
}

// ---- Stamped dots and line caps ----

// How far two pictures on white differ: the summed channel differences over the ink of the
// reference (how far it is from white).
double pictureDifference(const QImage& a, const QImage& reference) {
  double difference = 0, ink = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = reference.pixelColor(x, y);
      difference += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
      ink += 3 * 255 - q.red() - q.green() - q.blue();
    }
  return ink > 0 ? difference / ink : 0;
}

// Many dots and segments are stamped and drawn with flat caps; the picture is the one that
// round-capped segments and filled circles give, but for pixels on the edges of the shapes
// (a stamp lands within a sixteenth of a pixel).
TEST_F(SeriesPaintTest, stamped_dots_and_caps_draw_the_same_picture) {
  // 50 rows of a zigzag of 60 points over the plot area, a dot cell each.
  PointSeries points;
  for (int i = 0; i < 3000; ++i) points.append(QPointF(5 + (i % 60) * 3.1, 5 + (i / 60) * 3.8 + (i % 2) * 1.5));
  for (const bool smooth : {true, false}) {
    for (const bool lines : {true, false}) {
      SCOPED_TRACE(testing::Message() << (smooth ? "antialiased " : "aliased ") << (lines ? "lines" : "dots"));
      view.mode = smooth ? PlotView::Idle : PlotView::Pan;
      PointSeries s = points;
      s.style = style(lines, !lines);
      s.style.lineWidth = 1.5;
      s.style.pointSize = 1;

      const std::vector<Drawn> drawn = drawDiscrete(s);
      const std::vector<Drawn> segments = only(drawn, Drawn::Line);
      EXPECT_TRUE(only(drawn, Drawn::Ellipse).empty());
      if (lines) {
        ASSERT_GE(segments.size(), 2000u);
        EXPECT_EQ(segments.front().pen.capStyle(), Qt::FlatCap);
        EXPECT_EQ(only(drawn, Drawn::Image).size(), segments.size() + 1);  // a cap at each end
      } else {
        EXPECT_EQ(only(drawn, Drawn::Image).size(), 3000u);
      }

      QImage stamped(200, 200, QImage::Format_ARGB32_Premultiplied), reference = stamped;
      stamped.fill(Qt::white);
      reference.fill(Qt::white);
      {
        QPainter painter(&stamped);
        view.paintDiscreteSeries(painter, s);
      }
      {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing, smooth);
        painter.setPen(QPen(s.style.lineColor, s.style.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (const Drawn& d : segments) painter.drawLine(d.line);
        painter.setPen(Qt::NoPen);
        painter.setBrush(s.style.pointColor);
        if (!lines)
          for (int i = 0; i < s.size(); ++i) painter.drawEllipse(view.toPixel(s.point(i)), 1.0, 1.0);
      }
      EXPECT_LT(pictureDifference(stamped, reference), 0.1);
      QImage white = stamped;
      white.fill(Qt::white);
      EXPECT_EQ(pictureDifference(white, stamped), 1.0);  // something was drawn
    }
  }
}

// A line through many points per pixel column is drawn through each column's first, lowest,
// highest and last point: a few segments a column, the picture of a line through every point.
TEST_F(SeriesPaintTest, a_line_through_many_points_a_column_keeps_the_picture_with_a_few_segments) {
  struct Case {
    const char* name;
    std::function<QPointF(int)> at;
  };
  const Case cases[] = {
      {"noise around a wave", [](int i) { return QPointF(5 + i * 0.006, 100 + 60 * std::sin(i * 0.0005) + 20 * std::sin(i * 0.37)); }},
      {"a falling ramp with gaps",
       [](int i) { return i % 5000 == 17 ? QPointF(nan, nan) : QPointF(5 + i * 0.006, 190 - i * 0.006 + (i % 3)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PointSeries s(style(true, false));
    for (int i = 0; i < 30000; ++i) s.append(c.at(i));
    view.mode = PlotView::Pan;  // aliased, as the reference below
    const std::vector<Drawn> segments = only(drawDiscrete(s), Drawn::Line);
    EXPECT_LE(segments.size(), 4u * 200u);
    EXPECT_GE(segments.size(), 180u);

    QImage reduced(200, 200, QImage::Format_ARGB32_Premultiplied), reference = reduced;
    reduced.fill(Qt::white);
    reference.fill(Qt::white);
    {
      QPainter painter(&reduced);
      view.paintDiscreteSeries(painter, s);
    }
    {
      QPainter painter(&reference);
      painter.setPen(QPen(s.style.lineColor, s.style.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      for (int i = 1; i < s.size(); ++i) {
        const QPointF a = view.toPixel(s.point(i - 1)), b = view.toPixel(s.point(i));
        if (std::isfinite(a.x()) && std::isfinite(b.x())) painter.drawLine(QLineF(a, b));
      }
    }
    EXPECT_LT(pictureDifference(reduced, reference), 0.1);
    reduced.save(plx_test::testOutputDirectory() + QStringLiteral("/plot_column_extremes_%1.png").arg(&c - cases));
  }
}

// ---- Antialiasing ----

TEST_F(SeriesPaintTest, antialiasing_is_dropped_for_large_counts_while_moving_and_above_twenty_thousand) {
  struct Case {
    const char* name;
    int n;
    bool gliding;
    PlotView::InteractionMode mode;
    bool smooth;
  };
  const Case cases[] = {
      {"small", 1500, true, PlotView::Pan, true},
      {"at rest", 5000, false, PlotView::Idle, true},
      {"gliding", 5000, true, PlotView::Idle, false},
      {"panning", 5000, false, PlotView::Pan, false},
      {"zoom box", 5000, false, PlotView::ZoomBox, false},
      {"wheel", 5000, false, PlotView::Wheel, true},
      {"very large at rest", 25000, false, PlotView::Idle, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.mode = c.mode;
    view.viewRect = view.targetRect = QRectF(0, 0, 200, 200);
    if (c.gliding) view.targetRect = QRectF(20, 0, 200, 200);
    // One point per pixel column and row: as many cells as points.
    PointSeries s(style(true, true));
    s.style.pointSize = 1;
    for (int i = 0; i < c.n; ++i) s.append(QPointF(i % 190 + 5, i / 190 + 5));
    const std::vector<Drawn> drawn = drawDiscrete(s);
    const std::vector<Drawn> lines = only(drawn, Drawn::Line);
    // From 2000 on, dots are stamped: drawn as images.
    const std::vector<Drawn> dots = only(drawn, c.n < 2000 ? Drawn::Ellipse : Drawn::Image);
    ASSERT_FALSE(lines.empty());
    ASSERT_GE(dots.size(), static_cast<std::size_t>(c.n));
    EXPECT_EQ(lines.front().antialiased, c.smooth);
    EXPECT_EQ(dots.back().antialiased, c.smooth);
  }
}

// ---- Function curves ----

TEST_F(SeriesPaintTest, function_curves_use_the_line_pen_whatever_the_line_flag_says) {
  FunctionSeries f(style(false, true), identityFunction);
  f.style.lineColor = QColor(10, 200, 30);
  const std::vector<Drawn> lines = only(drawFunction(f), Drawn::Line);
  ASSERT_GE(lines.size(), 1u);
  for (const Drawn& d : lines) {
    EXPECT_EQ(d.pen.color(), QColor(10, 200, 30));
    EXPECT_EQ(d.pen.capStyle(), Qt::RoundCap);
    EXPECT_TRUE(d.antialiased);
    // On the diagonal: pixel y = 200 - pixel x.
    EXPECT_NEAR(d.line.y1(), 200 - d.line.x1(), 1e-6);
    EXPECT_NEAR(d.line.y2(), 200 - d.line.x2(), 1e-6);
  }
  EXPECT_NEAR(lines.front().line.x1(), 0, 1e-9);
  EXPECT_GE(lines.back().line.x2(), 100);

  view.targetRect = QRectF(50, 0, 200, 200);  // gliding
  EXPECT_FALSE(only(drawFunction(f), Drawn::Line).front().antialiased);
}

TEST_F(SeriesPaintTest, a_curve_that_never_ends_is_cut_after_eight_segments_per_pixel_of_width) {
  const EndlessCurve endless;
  EXPECT_EQ(only(drawFunction(endless), Drawn::Line).size(), static_cast<std::size_t>(8 * 200 + 16));
}

TEST_F(SeriesPaintTest, a_view_without_plot_area_evaluates_no_function) {
  int evaluations = 0;
  const auto counted = [&](double x) {
    ++evaluations;
    return x;
  };
  // Titles on all sides and long y labels leave a 100 × 100 view no width.
  PlotView small;
  small.resize(100, 100);
  small.title = "Title";
  small.xLabel = "x";
  small.yLabel = "y";
  PointSeries& data = small.model->addPointSeries("data", PointSeries());
  data.append({0, -1.23456e-4});
  data.append({1, -1.23457e-4});
  small.model->addFunctionSeries("f", FunctionSeries(SeriesStyle(), counted));
  QImage image(small.size(), QImage::Format_ARGB32_Premultiplied);
  {
    QPainter painter(&image);
    // Home settles on the thin data over a few paints; then the labels are long.
    for (int i = 0; i < 20; ++i) small.paint(painter);
    ASSERT_FALSE(small.plotArea.width() > 0 && small.plotArea.height() > 0) << small.plotArea.width();
    evaluations = 0;
    small.paint(painter);
  }
  EXPECT_EQ(evaluations, 0);

  PlotView normal;
  normal.resize(300, 200);
  normal.model->addFunctionSeries("f", FunctionSeries(SeriesStyle(), counted));
  QImage wide(normal.size(), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&wide);
  normal.paint(painter);
  EXPECT_GT(evaluations, 0);
}

// ---- Legend ----

TEST_F(SeriesPaintTest, the_legend_box_fits_the_longest_name_and_lines_up_names_and_samples) {
  PointSeries& dots = view.model->addPointSeries("a", pointsOf({{1, 1}}, style(false, true)));
  dots.style.pointColor = QColor(200, 0, 0);
  view.model->addPointSeries("hidden", pointsOf({{1, 1}}, style(true, true))).visible = false;
  view.model->addFunctionSeries("a much longer name", FunctionSeries(style(false, false), identityFunction));
  QFont font = view.font();
  const std::vector<Drawn> drawn = record([&](QPainter& p) {
    p.setFont(font);
    view.paintLegend(p);
  });

  QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
  QPainter measure(&image);
  measure.setFont(font);
  const QRectF longName = measure.boundingRect(QRectF(), Qt::TextSingleLine | Qt::AlignVCenter | Qt::AlignRight,
                                               QStringLiteral("a much longer name"));
  const double w = longName.width(), rowHeight = longName.height() + 2;

  const std::vector<Drawn> rects = only(drawn, Drawn::Rect);
  ASSERT_EQ(rects.size(), 1u);
  const QRectF box = rects[0].rect;
  EXPECT_EQ(rects[0].brush.color(), QColor(255, 255, 255, 240));
  EXPECT_EQ(rects[0].pen.color(), QColor(230, 230, 230));
  EXPECT_DOUBLE_EQ(box.width(), w + 48);
  EXPECT_DOUBLE_EQ(box.right(), view.plotArea.right());
  EXPECT_DOUBLE_EQ(box.top(), view.plotArea.top());
  EXPECT_DOUBLE_EQ(box.height(), 2 * rowHeight + 2);

  // Both names end at the same x, in grey.
  const std::vector<Drawn> texts = only(drawn, Drawn::Text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, QStringLiteral("a"));
  EXPECT_NEAR(texts[0].rect.right(), texts[1].rect.right(), 0.5);
  EXPECT_NEAR(texts[1].rect.right(), box.x() + 8 + w, 1.0);
  EXPECT_EQ(texts[0].pen.color(), QColor(150, 150, 150));

  // The dot sample of the first row, the line sample of the second, both right of the names.
  const std::vector<Drawn> samples = only(drawn, Drawn::Ellipse);
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].brush.color(), QColor(200, 0, 0));
  EXPECT_DOUBLE_EQ(samples[0].rect.center().x(), (box.x() + 8 + w + box.right()) / 2);
  EXPECT_DOUBLE_EQ(samples[0].rect.center().y(), box.y() + 1 + rowHeight / 2);
  const std::vector<Drawn> lines = only(drawn, Drawn::Line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(lines[0].line.x1(), box.x() + 8 + w + 8, 1e-9);
  EXPECT_NEAR(lines[0].line.x2(), box.right() - 8, 1e-9);
  EXPECT_NEAR(lines[0].line.y1(), box.y() + 1 + 1.5 * rowHeight, 1e-9);
  EXPECT_EQ(lines[0].line.dy(), 0);
  EXPECT_EQ(lines[0].pen.capStyle(), Qt::SquareCap);
  EXPECT_TRUE(lines[0].antialiased && samples[0].antialiased);

  // The points of a crowded plot, faint and small, still show a plain dot of the colour.
  dots.style.pointColor = QColor(200, 0, 0, 40);
  dots.style.pointSize = 1;
  const std::vector<Drawn> faint = only(record([&](QPainter& p) { view.paintLegend(p); }), Drawn::Ellipse);
  ASSERT_EQ(faint.size(), 1u);
  EXPECT_EQ(faint[0].brush.color(), QColor(200, 0, 0));
  EXPECT_DOUBLE_EQ(faint[0].rect.width(), 6);

  // No visible series: an empty box in the corner.
  view.toggleShowSeries(0);
  view.toggleShowSeries(2);
  const std::vector<Drawn> empty = only(record([&](QPainter& p) { view.paintLegend(p); }), Drawn::Rect);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].rect, QRectF(view.plotArea.right() - 48, view.plotArea.top(), 48, 2));
}

}  // namespace plot_series_paint_test
