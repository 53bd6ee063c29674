// The paint sequence: ticks, the layout of the plot area, frame, zero lines, ticks and labels,
// home and the glide towards the target, and report images. The drawing is checked on a
// recording device (what was drawn, with which pen and antialiasing) and on rendered images.

#include "desktop/plot/plot_helpers.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/test_output.hpp"
#include "paint_counter.hpp"
#include "recording_device.hpp"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace plot_paint_test {

using plx_test::PaintCounter;

using plx_test::Drawn;
using plx_test::RecordingDevice;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

void expectNear(const QRectF& expected, const QRectF& actual, double tolerance) {
  EXPECT_NEAR(actual.x(), expected.x(), tolerance) << "x";
  EXPECT_NEAR(actual.y(), expected.y(), tolerance) << "y";
  EXPECT_NEAR(actual.width(), expected.width(), tolerance) << "width";
  EXPECT_NEAR(actual.height(), expected.height(), tolerance) << "height";
}

bool sameColour(const QColor& a, const QColor& b) { return a.rgba() == b.rgba(); }

// ---- Ticks ----

TEST(PlotTicks, linear_ticks_step_by_one_two_or_five_times_a_power_of_ten) {
  struct Case {
    double low, high;
    std::vector<double> ticks;
  };
  const Case cases[] = {
      {0, 10, {0, 2, 4, 6, 8, 10}},
      {0, 1, {0, 0.2, 0.4, 0.6000000000000001, 0.8, 1}},
      {0, 35, {0, 5, 10, 15, 20, 25, 30, 35}},
      {0, 90, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
      // Degenerate ranges fall back to their two ends.
      {5, 5, {5, 5}},
      {3, 1, {3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << " .. " << c.high);
    const QList<double> ticks = PlotView::axisTicks(false, c.low, c.high);
    ASSERT_EQ(ticks.size(), static_cast<qsizetype>(c.ticks.size()));
    for (std::size_t i = 0; i < c.ticks.size(); ++i) EXPECT_DOUBLE_EQ(ticks[i], c.ticks[i]) << i;
  }

  // Ten ticks of 0.1 from about -0.3; the fourth, a sum of opposite multiples, exactly zero.
  const QList<double> around = PlotView::axisTicks(false, -0.35, 0.65);
  ASSERT_EQ(around.size(), 10);
  EXPECT_NEAR(around.front(), -0.3, 1e-12);
  EXPECT_NEAR(around.back(), 0.6, 1e-12);
  EXPECT_EQ(around[3], 0.0);
  // -0.3 / 0.1 lies just above -3: the ticks start at -0.2.
  EXPECT_NEAR(PlotView::axisTicks(false, -0.3, 0.7).front(), -0.2, 1e-12);

  const QList<double> none = PlotView::axisTicks(false, nan, 1);
  ASSERT_EQ(none.size(), 2);
  EXPECT_TRUE(std::isnan(none[0]));
  EXPECT_EQ(PlotView::minorAxisTicks(false, 1, 1000).size(), 0);
}

TEST(PlotTicks, logarithmic_ticks_mark_the_decades_and_their_multiples) {
  EXPECT_EQ(PlotView::axisTicks(true, 1, 1000), QList<double>({1, 10, 100, 1000}));
  const QList<double> minor = PlotView::minorAxisTicks(true, 1, 1000);
  QList<double> expected;
  for (double decade : {1.0, 10.0, 100.0})
    for (int k = 1; k <= 9; ++k)
      if (decade * k > 1 && decade * k < 1000) expected.append(decade * k);
  ASSERT_EQ(minor.size(), 26);
  for (qsizetype i = 0; i < minor.size(); ++i) EXPECT_NEAR(minor[i], expected[i], 1e-9 * expected[i]) << i;

  // Less than two decades: the linear ticks and no minor ones.
  EXPECT_EQ(PlotView::axisTicks(true, 2, 9), PlotView::axisTicks(false, 2, 9));
  EXPECT_TRUE(PlotView::minorAxisTicks(true, 2, 9).isEmpty());
}

TEST(PlotTicks, label_size_is_the_largest_label_as_drawn) {
  QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  EXPECT_EQ(PlotView::maxLabelSize(painter, {}), QSizeF(0, 0));
  const QSizeF one = PlotView::maxLabelSize(painter, {1});
  const QSizeF many = PlotView::maxLabelSize(painter, {1, -1234.5, 2});
  EXPECT_GT(one.height(), 0);
  EXPECT_GT(many.width(), 3 * one.width());
  EXPECT_EQ(many.height(), one.height());
}

// ---- Layout, frame and axes ----

// A view painted onto a recording device of its own size.
class PlotPaintTest : public testing::Test {
 protected:
  PlotView view;

  std::vector<Drawn> paintRecorded() {
    RecordingDevice device(view.size());
    {
      QPainter painter(&device);
      view.paint(painter);
    }
    return device.engine.drawn;
  }

  double lineHeight() {
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setFont(view.font());
    return PlotView::maxLabelSize(painter, {1}).height();
  }
};

TEST_F(PlotPaintTest, the_plot_area_leaves_room_for_titles_and_tick_labels) {
  const double h = lineHeight();
  struct Case {
    const char* name;
    QString title, xLabel, yLabel;
    int frameWidth;
    QRectF area;  // left, top, right, bottom edges as a rectangle
  };
  // 200 × 150 pixels; the labels of (0, 0, 1, 1) are narrower than 24 pixels, so 24 + 4 on
  // the left and 12 on the right.
  const Case cases[] = {
      {"bare", {}, {}, {}, 0, QRectF(QPointF(28, h / 2), QPointF(199 - 12, 149 - h - 4))},
      {"title", "Title", {}, {}, 0, QRectF(QPointF(28, h + 4), QPointF(187, 149 - h - 4))},
      {"x label", {}, "x", {}, 0, QRectF(QPointF(28, h / 2), QPointF(187, 149 - 2 * h - 8))},
      {"y label", {}, {}, "y", 0, QRectF(QPointF(h + 4 + 28, h / 2), QPointF(187, 149 - h - 4))},
      {"frame", {}, {}, {}, 2, QRectF(QPointF(2 + 28, 2 + h / 2), QPointF(197 - 12, 147 - h - 4))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlotView v;
    v.resize(200, 150);
    v.title = c.title;
    v.xLabel = c.xLabel;
    v.yLabel = c.yLabel;
    if (c.frameWidth > 0) {
      v.setFrameStyle(QFrame::Box | QFrame::Plain);
      v.setLineWidth(c.frameWidth);
    }
    RecordingDevice device(v.size());
    QPainter painter(&device);
    v.paint(painter);
    EXPECT_NEAR(v.plotArea.left(), c.area.left(), 1e-9);
    EXPECT_NEAR(v.plotArea.top(), c.area.top(), 1.0);  // the title's box may round
    EXPECT_NEAR(v.plotArea.right(), c.area.right(), 1e-9);
    EXPECT_NEAR(v.plotArea.bottom(), c.area.bottom(), 1.0);
    if (!c.title.isEmpty()) {
      const auto texts = device.engine.of(Drawn::Text, [&](const Drawn& d) { return d.text == c.title; });
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0].pen.color(), QColor(Qt::black));
    }
  }
}

TEST_F(PlotPaintTest, frame_zero_lines_and_ticks_are_drawn_in_their_colours) {
  view.resize(300, 200);
  view.animated = false;
  PointSeries& s = view.model->addPointSeries("p", PointSeries());
  s.append({-5, -5});
  s.append({5, 5});
  paintRecorded();  // lays out
  std::vector<Drawn> drawn = paintRecorded();
  const QRectF area = view.plotArea;

  const auto rects = [&](const QColor& colour, bool filled) {
    std::vector<Drawn> out;
    for (const Drawn& d : drawn)
      if (d.kind == Drawn::Rect && d.rect == area &&
          (filled ? d.brush.color() == colour : d.pen.color() == colour && d.brush.style() == Qt::NoBrush))
        out.push_back(d);
    return out;
  };
  EXPECT_EQ(rects(Qt::white, true).size(), 1u) << "background";
  EXPECT_EQ(rects(QColor(220, 220, 220), false).size(), 1u) << "frame";

  const auto zeroLines = [&](const std::vector<Drawn>& all) {
    std::vector<Drawn> out;
    for (const Drawn& d : all)
      if (d.kind == Drawn::Line && d.pen.color() == QColor(222, 222, 222)) out.push_back(d);
    return out;
  };
  const auto zero = zeroLines(drawn);
  ASSERT_EQ(zero.size(), 2u);
  EXPECT_DOUBLE_EQ(zero[0].line.x1(), view.toPixelX(0));
  EXPECT_DOUBLE_EQ(zero[0].line.y1(), area.top() + 2);
  EXPECT_DOUBLE_EQ(zero[0].line.y2(), area.bottom() - 2);
  EXPECT_DOUBLE_EQ(zero[1].line.y1(), view.toPixelY(0));
  EXPECT_DOUBLE_EQ(zero[1].line.x2(), area.right() - 2);

  // Major marks on whole pixels, each under its label.
  const QList<double> majorX = PlotView::axisTicks(false, view.viewRect.x(), view.viewRect.right());
  std::vector<Drawn> marks;
  for (const Drawn& d : drawn)
    if (d.kind == Drawn::Line && d.pen.color() == QColor(220, 220, 220) && d.line.y2() == int(area.bottom()) &&
        d.line.dx() == 0)
      marks.push_back(d);
  ASSERT_EQ(marks.size(), static_cast<std::size_t>(majorX.size()));
  for (std::size_t i = 0; i < marks.size(); ++i) {
    EXPECT_EQ(marks[i].line.x1(), int(view.toPixelX(majorX[int(i)])));
    EXPECT_EQ(marks[i].line.y1(), int(area.bottom() - 5));
  }
  for (const double t : majorX) {
    const QString text = formatAxisNumber(t, 'g', 4);
    bool found = false;
    for (const Drawn& d : drawn)
      if (d.kind == Drawn::Text && d.text == text && d.pen.color() == QColor(Qt::black) &&
          std::abs(d.rect.center().x() - view.toPixelX(t)) < 1.0 && d.rect.y() > area.bottom())
        found = true;
    EXPECT_TRUE(found) << text.toStdString();
  }

  // Ticks stay, the zero lines go.
  view.toggleAxes();
  drawn = paintRecorded();
  EXPECT_TRUE(zeroLines(drawn).empty());
  EXPECT_FALSE(drawn.empty());
}

TEST_F(PlotPaintTest, a_logarithmic_axis_marks_decades_and_their_multiples) {
  view.resize(300, 200);
  view.animated = false;
  PointSeries& s = view.model->addPointSeries("p", PointSeries());
  s.append({1, 1});
  s.append({1000, 2});
  view.logX = true;
  view.targetRect = QRectF(1, 0, 999, 3);  // positive, away from home
  paintRecorded();
  const std::vector<Drawn> drawn = paintRecorded();
  ASSERT_TRUE(view.logXActive());
  const double bottom = int(view.plotArea.bottom());
  std::vector<double> minor, major;
  for (const Drawn& d : drawn) {
    if (d.kind != Drawn::Line || d.line.y2() != bottom || d.line.dx() != 0) continue;
    if (d.pen.color() == QColor(150, 150, 150) && d.line.y1() == int(view.plotArea.bottom() - 3))
      minor.push_back(d.line.x1());
    if (d.pen.color() == QColor(220, 220, 220)) major.push_back(d.line.x1());
  }
  EXPECT_EQ(major.size(), 4u);  // 1, 10, 100, 1000
  ASSERT_EQ(minor.size(), static_cast<std::size_t>(PlotView::minorAxisTicks(true, 1, 1000).size()));
  // Equal ratios are equal distances.
  EXPECT_NEAR(major[1] - major[0], major[2] - major[1], 1.0);
  EXPECT_NEAR(view.toPixelX(10), major[1], 1.0);
}

// ---- Home, jumps and glides ----

TEST_F(PlotPaintTest, a_view_at_home_follows_the_data_and_a_zoomed_one_stays) {
  view.resize(300, 200);
  view.animated = false;
  PointSeries& s = view.model->addPointSeries("p", PointSeries());
  s.append({0, 0});
  s.append({10, 10});
  paintRecorded();
  paintRecorded();
  const QRectF home = view.homeRect;
  EXPECT_EQ(view.targetRect, home);
  EXPECT_LT(home.x(), 0);
  EXPECT_GT(home.right(), 10);

  view.model->pointSeries["p"].append({20, 20});
  paintRecorded();
  EXPECT_GT(view.homeRect.right(), 20);
  EXPECT_EQ(view.targetRect, view.homeRect);
  EXPECT_EQ(view.viewRect, view.targetRect);

  const QRectF zoomed(2, 2, 3, 3);
  view.targetRect = zoomed;
  view.model->pointSeries["p"].append({40, 40});
  paintRecorded();
  EXPECT_EQ(view.targetRect, zoomed);
  EXPECT_GT(view.homeRect.right(), 40);
}

TEST_F(PlotPaintTest, gliding_moves_half_way_per_frame_and_a_landed_box_zoom_clears_its_mode) {
  view.resize(300, 200);
  PointSeries& s = view.model->addPointSeries("p", PointSeries());
  s.append({0, 0});
  s.append({10, 10});
  for (int i = 0; i < 10; ++i) paintRecorded();  // settled
  ASSERT_FALSE(view.isAnimating());

  view.targetRect = QRectF(2, 2, 4, 4);
  view.previousMode = PlotView::ZoomBox;
  const double before = std::abs(view.toPixelX(view.viewRect.x()) - view.toPixelX(2));
  std::vector<Drawn> drawn = paintRecorded();
  const double after = std::abs(view.toPixelX(view.viewRect.x()) - view.toPixelX(2));
  EXPECT_LT(after, 0.75 * before);
  EXPECT_GT(after, 0.25 * before);
  // The target is outlined while the view glides into a zoom box.
  bool outlined = false;
  for (const Drawn& d : drawn)
    if (d.kind == Drawn::Rect && d.pen.color() == QColor(Qt::lightGray) && d.pen.widthF() == 0) outlined = true;
  EXPECT_TRUE(outlined);
  EXPECT_EQ(view.previousMode, PlotView::ZoomBox);

  int frames = 1;
  while (view.isAnimating() && frames < 100) {
    paintRecorded();
    ++frames;
  }
  EXPECT_LT(frames, 100);
  paintRecorded();  // jumps the last pixel
  EXPECT_EQ(view.viewRect, view.targetRect);
  EXPECT_EQ(view.previousMode, PlotView::Idle);

  // With animation off every paint jumps.
  view.animated = false;
  view.targetRect = QRectF(5, 5, 1, 1);
  paintRecorded();
  EXPECT_EQ(view.viewRect, view.targetRect);
}

TEST_F(PlotPaintTest, on_screen_frames_follow_until_the_target_is_reached_and_then_stop) {
  PointSeries& s = view.model->addPointSeries("p", PointSeries());
  s.append({0, 0});
  s.append({10, 10});
  view.resize(300, 200);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // The first paints lay out and settle home.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isAnimating() && view.plotArea.width() > 100; }, 5000));
  QTest::qWait(100);

  PaintCounter counter;
  view.installEventFilter(&counter);
  view.zoomIn();
  ASSERT_TRUE(view.isAnimating());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isAnimating() && counter.paints >= 2; }, 5000));
  EXPECT_GE(counter.paints, 3);  // glided over several frames
  QTest::qWait(100);
  expectNear(view.targetRect, view.viewRect, 1e-9);

  // At rest nothing is scheduled.
  const int atRest = counter.paints;
  QTest::qWait(300);
  EXPECT_EQ(counter.paints, atRest);
  view.removeEventFilter(&counter);
}

// ---- Report images ----

struct ImageCase {
  const char* name;
  QPointF low, high;
};

TEST_F(PlotPaintTest, a_report_image_right_after_construction_keeps_five_percent_margins) {
  const ImageCase cases[] = {
      {"0 to 10", {0, 0}, {10, 10}}, {"0 to 0.01", {0, 0}, {0.01, 0.01}}, {"a millionth", {5, 5}, {5.000001, 5.000001}}};
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlotView v;
    v.enableAnimation(false);
    PointSeries& s = v.model->addPointSeries("data", PointSeries());
    s.append(c.low);
    s.append(c.high);
    QPixmap pixmap(200, 150);
    v.copyImage(pixmap);
    const QRectF area = v.plotArea;
    EXPECT_NEAR(v.toPixelX(c.low.x()) - area.left(), 0.05 * area.width(), 1.0);
    EXPECT_NEAR(area.right() - v.toPixelX(c.high.x()), 0.05 * area.width(), 1.0);
    EXPECT_NEAR(area.bottom() - v.toPixelY(c.low.y()), 0.05 * area.height(), 1.0);
    EXPECT_NEAR(v.toPixelY(c.high.y()) - area.top(), 0.05 * area.height(), 1.0);
    EXPECT_EQ(v.viewRect, v.targetRect);
  }
}

TEST_F(PlotPaintTest, a_rendered_point_series_shows_its_dots_inside_the_plot_area) {
  view.enableAnimation(false);
  // The legend stands over the series, in the corner of the point (10, 10): off here.
  view.showLegend(false);
  PointSeries& s = view.model->addPointSeries("data", PointSeries());
  ASSERT_EQ(s.style.pointColor, QColor(0, 0, 200));
  const std::vector<QPointF> points = {{0, 0}, {3, 7}, {6, 2}, {10, 10}};
  for (const QPointF& p : points) s.append(p);
  QPixmap pixmap(200, 150);
  view.copyImage(pixmap);

  const QString path = QDir(plx_test::testOutputDirectory()).filePath(QStringLiteral("plot_point_series.png"));
  ASSERT_TRUE(pixmap.save(path, "PNG"));
  const QImage image(path);
  ASSERT_EQ(image.size(), QSize(200, 150));

  const QColor dot(0, 0, 200);
  int nonWhite = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c != QColor(Qt::white)) ++nonWhite;
      if (sameColour(c, dot)) {
        EXPECT_TRUE(view.plotArea.contains(QPointF(x, y))) << x << ", " << y;
      }
    }
  EXPECT_GT(nonWhite, 100);
  for (const QPointF& p : points) {
    const QPointF px = view.toPixel(p);
    EXPECT_TRUE(sameColour(image.pixelColor(int(px.x()), int(px.y())), dot)) << p.x() << ", " << p.y();
  }
  // Away from the dots the plot area is white.
  const QPointF empty = view.toPixel(QPointF(8, 4));
  EXPECT_EQ(image.pixelColor(int(empty.x()), int(empty.y())), QColor(Qt::white));
}

// A legend on its own line above the plot area covers no data, not even a point in the top right
// corner, where the legend over the plot hides it; its samples and names stand above the plot.
TEST_F(PlotPaintTest, a_legend_above_the_plot_area_covers_no_point) {
  const QColor dot(0, 0, 200);
  const std::vector<QPointF> points = {{0, 0}, {3, 7}, {6, 2}, {10, 10}};
  const auto render = [&](PlotView& v, PlotView::LegendPlace place) {
    v.enableAnimation(false);
    v.legendPlace = place;
    v.xLabel = QStringLiteral("Row");
    v.yLabel = QStringLiteral("y");
    PointSeries& s = v.model->addPointSeries("data (train)", PointSeries());
    for (const QPointF& p : points) s.append(p);
    SeriesStyle line;
    line.showPoints = false;
    line.showLine = true;
    line.lineColor = QColor(220, 100, 30);
    PointSeries& model = v.model->addPointSeries("model", PointSeries(line));
    model.append(QPointF(0, 1));
    model.append(QPointF(10, 9));
    QPixmap pixmap(200, 150);
    v.copyImage(pixmap);
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  };
  const auto drawnAt = [&](const PlotView& v, const QImage& image, const QPointF& p) {
    const QPointF px = v.toPixel(p);
    return sameColour(image.pixelColor(int(px.x()), int(px.y())), dot);
  };

  PlotView over;
  const QImage covered = render(over, PlotView::LegendPlace::TopRight);
  EXPECT_FALSE(drawnAt(over, covered, points.back()));

  PlotView above;
  const QImage image = render(above, PlotView::LegendPlace::Above);
  ASSERT_TRUE(image.save(QDir(plx_test::testOutputDirectory()).filePath(QStringLiteral("plot_legend_above.png"))));
  for (const QPointF& p : points) EXPECT_TRUE(drawnAt(above, image, p)) << p.x() << ", " << p.y();
  // The samples: the dot and the line's colour above the plot area, one line of text high.
  const int legendBottom = static_cast<int>(above.plotArea.top());
  EXPECT_GE(legendBottom, QFontMetrics(above.font()).height());
  bool dotSample = false, lineSample = false;
  for (int y = 0; y < legendBottom; ++y)
    for (int x = 0; x < image.width(); ++x) {
      dotSample = dotSample || sameColour(image.pixelColor(x, y), dot);
      lineSample = lineSample || sameColour(image.pixelColor(x, y), QColor(220, 100, 30));
    }
  EXPECT_TRUE(dotSample);
  EXPECT_TRUE(lineSample);
  // The line ends where the plot area ends and, wider than the plot area, begins left of it:
  // every name is drawn whole (two samples of 24 pixels, each 4 from its name, 10 between).
  int leftmost = image.width(), rightmost = -1;
  for (int y = 0; y < legendBottom; ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, x);
      }
  const QFontMetrics metrics(above.font());
  const int whole = 2 * 24 + 2 * 4 + 10 + metrics.horizontalAdvance("data (train)") + metrics.horizontalAdvance("model");
  ASSERT_GT(whole, above.plotArea.width());
  EXPECT_LE(rightmost, above.plotArea.right() + 1);
  // The first sample is a dot, 3 pixels each side of its middle.
  EXPECT_GE(rightmost - leftmost + 1, whole - (12 - 3) - 3);
  // Both axis titles still have their room: the plot area is narrower and shorter than the image.
  EXPECT_GT(above.plotArea.left(), QFontMetrics(above.font()).height());
  EXPECT_LT(above.plotArea.bottom(), image.height() - QFontMetrics(above.font()).height());
}

}  // namespace plot_paint_test
