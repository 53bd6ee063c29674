/*
 * Exercises a plot widget's geometry, mouse-free commands, context menu and painting by reading
 * and writing its fields directly. The geometry tests set up known rectangles with the fixture,
 * call one operation and compare the result, so they need no paint. Zoom, pan and reset change
 * only the target rectangle, and stepping then brings the shown rectangle towards it. Tests that
 * depend on painting either run the event loop or call grab(), which draws synchronously and lets
 * the home rectangle follow the data.
 */
#include "desktop/plot/plot_view.hpp"

#include "desktop/plot/plot_helpers.hpp"
#include "desktop/test_output.hpp"
#include "paint_counter.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plot_view_test {

using plx_test::PaintCounter;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The expected rectangle comes first. Each component is compared to within a few units in the last
// place, so an extent of 1e-30 or 5e-10 still differs from zero, and a negative height, as pixel
// rectangles have, is compared as it stands. A NaN on either side fails, because NaN equals
// nothing.
void expectRect(const QRectF& expected, const QRectF& actual) {
  EXPECT_DOUBLE_EQ(actual.x(), expected.x()) << "x";
  EXPECT_DOUBLE_EQ(actual.y(), expected.y()) << "y";
  EXPECT_DOUBLE_EQ(actual.width(), expected.width()) << "width";
  EXPECT_DOUBLE_EQ(actual.height(), expected.height()) << "height";
}

// A view whose shown and target rectangles are r, on a plot area of 200 × 200 pixels (set
// directly until the paint sets it).
class PlotViewTest : public testing::Test {
 protected:
  PlotView view;

  // Giving the three rectangles one value leaves no distance to glide, so a later difference
  // between them comes from the operation under test. The data rectangle is not touched; tests
  // that depend on it set it themselves.
  void place(const QRectF& r, const QRectF& area = QRectF(0, 0, 200, 200)) {
    view.viewRect = view.targetRect = view.homeRect = r;
    view.plotArea = area;
  }
};

TEST_F(PlotViewTest, a_new_view_has_its_initial_state_and_repaints_on_a_model_change) {
  EXPECT_EQ(view.minimumSize(), QSize(100, 100));
  EXPECT_EQ(view.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(view.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(view.cursor().shape(), Qt::CrossCursor);
  EXPECT_EQ(view.focusPolicy(), Qt::ClickFocus);
  ASSERT_NE(view.model, nullptr);
  EXPECT_EQ(view.model->parent(), &view);
  expectRect(QRectF(0, 0, 21.123, 51.123), view.viewRect);
  expectRect(QRectF(-1, -3, 8, 6), view.targetRect);
  expectRect(QRectF(-1, -3, 8, 6), view.homeRect);
  expectRect(QRectF(0, 0, 1, 1), view.dataRect);
  expectRect(QRectF(0, 0, 1, 1), view.plotArea);
  EXPECT_EQ(view.mode, PlotView::Idle);
  EXPECT_EQ(view.previousMode, PlotView::Idle);
  EXPECT_TRUE(view.title.isEmpty() && view.xLabel.isEmpty() && view.yLabel.isEmpty());
  EXPECT_TRUE(view.animated && view.legendShown && view.axesShown && view.jumpToTarget);
  EXPECT_FALSE(view.logX || view.logY);

  PaintCounter counter;
  view.resize(160, 120);
  view.show();
  QApplication::processEvents();
  // The filter goes in only after the first events are processed, so the paints caused by showing
  // the view are not counted. The check below asks for at least one paint, since the number of
  // repaints is not fixed.
  view.installEventFilter(&counter);
  emit view.model->dataChanged();
  QApplication::processEvents();
  EXPECT_GE(counter.paints, 1);
}

TEST_F(PlotViewTest, normalising_widens_thin_extents_and_repairs_non_finite_ones) {
  struct Case {
    const char* name;
    QRectF in, out;
  };
  // A thin or negative extent is replaced by a tiny one about its centre, in proportion to the
  // centre's distance from zero: x 4 with width -3 has its centre at 2.5, so the width becomes
  // 2.5e-10 and the left edge 2.5 - 1.25e-10. A centre at zero would give no width at all, hence
  // the fixed 1e-30. An axis with a NaN or infinite part becomes 1 .. 2, while the other axis
  // keeps its values.
  const Case cases[] = {
      {"zero width at 5", QRectF(5, 0, 0, 1), QRectF(5 - 2.5e-10, 0, 5e-10, 1)},
      {"NaN x", QRectF(nan, 0, 3, 1), QRectF(1, 0, 1, 1)},
      {"infinite height", QRectF(0, 0, 1, INFINITY), QRectF(0, 1, 1, 1)},
      {"negative width", QRectF(4, 2, -3, 1), QRectF(2.5 - 1.25e-10, 2, 2.5e-10, 1)},
      {"near zero", QRectF(0, 0, 0, 0), QRectF(-5e-31, -5e-31, 1e-30, 1e-30)},
      {"fine as it is", QRectF(-1, -3, 8, 6), QRectF(-1, -3, 8, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QRectF r = c.in;
    view.normalizeRect(r);
    expectRect(c.out, r);
  }
}

TEST_F(PlotViewTest, logarithmic_maps_hold_only_over_positive_ranges) {
  // The ranges are x 1 .. 100 over pixels 10 .. 210 and y 1 .. 1000 over pixels 300 .. 0, so whole
  // decades fall on round pixels. Linearly 50.5 is the middle of x, at pixel 110; logarithmically
  // 10 is.
  place(QRectF(1, 1, 99, 999), QRectF(10, 0, 200, 300));
  EXPECT_FALSE(view.logXActive());
  EXPECT_DOUBLE_EQ(view.toPixelX(50.5), 110);
  view.logX = view.logY = true;
  ASSERT_TRUE(view.logXActive());
  ASSERT_TRUE(view.logYActive());
  EXPECT_DOUBLE_EQ(view.toPixelX(10), 110);
  EXPECT_DOUBLE_EQ(view.fromPixelX(110), 10);
  EXPECT_DOUBLE_EQ(view.toPixelX(0), 10);    // non-positive on the left edge
  EXPECT_DOUBLE_EQ(view.toPixelX(-5), 0);    // negative just outside it
  EXPECT_DOUBLE_EQ(view.toPixelY(10), 200);  // a third of 1 .. 1000 above the bottom
  EXPECT_DOUBLE_EQ(view.fromPixelY(100), 100);
  // Vertical pixels grow downwards, so just outside the lower edge means 300 + 10, where on x it
  // was 10 - 10.
  EXPECT_DOUBLE_EQ(view.toPixelY(-1), 310);
  // Pixel 1e6 is about 5000 widths of two decades each to the right, and ten to that power
  // overflows a double. The map then gives the finite value 1.0, but NaN input stays NaN in the
  // checks below.
  EXPECT_DOUBLE_EQ(view.fromPixelX(1e6), 1.0);  // an infinite power
  EXPECT_TRUE(std::isnan(view.toPixelX(nan)));
  EXPECT_TRUE(std::isnan(view.fromPixelX(nan)));
  EXPECT_TRUE(std::isnan(view.toPixelY(nan)));
  EXPECT_TRUE(std::isnan(view.fromPixelY(nan)));
  const QRectF pixels = view.toPixelRect(QRectF(1, 1, 9, 9));
  // The rectangle starts at its data origin, the lower left corner at pixel 300, and its top is at
  // 200, so the height is negative.
  expectRect(QRectF(10, 300, 100, -100), pixels);
  EXPECT_EQ(view.toPixel(QPointF(10, 10)), QPointF(110, 200));

  // A target reaching zero keeps the axis linear, whatever the flag.
  view.targetRect = QRectF(0, 1, 100, 999);
  EXPECT_FALSE(view.logXActive());
  EXPECT_TRUE(view.logYActive());
}

TEST_F(PlotViewTest, a_positive_log_range_is_kept_clear_of_zero_while_the_data_allow) {
  place(QRectF(1, 1, 99, 99));
  view.dataRect = QRectF(5, 5, 10, 10);
  view.logX = true;
  QRectF r(1e-12, 1, 10, 1);
  // The left edge at 1e-12 is closer to zero than the minimum allowed. As the data start at 5, the
  // edge can move up without hiding them, and the right edge stays in place, so the width shrinks
  // by the same amount.
  view.normalizeRect(r);
  // The minimum is computed from the rectangle as it was before the call, since r has been changed
  // by now.
  const double ex = epsX(QRectF(1e-12, 1, 10, 1));
  EXPECT_DOUBLE_EQ(r.x(), ex);
  EXPECT_DOUBLE_EQ(r.x() + r.width(), 1e-12 + 10);
  // Data reaching below the minimum leave the edge where it is.
  view.dataRect = QRectF(0, 5, 10, 10);
  r = QRectF(1e-12, 1, 10, 1);
  view.normalizeRect(r);
  EXPECT_DOUBLE_EQ(r.x(), 1e-12);

  // Toggling off and on again normalises all three rectangles.
  view.viewRect = QRectF(1, 1, 0, 99);
  // This switches the flag off, as it was set above. The zero width at x 1 shows that normalising
  // happens here too: it becomes 1e-10 times 1.
  view.toggleLogScaleX();
  EXPECT_FALSE(view.logX);
  EXPECT_DOUBLE_EQ(view.viewRect.width(), 1e-10);
  view.toggleLogScaleY();
  EXPECT_TRUE(view.logY);
}

TEST_F(PlotViewTest, data_bounds_of_the_model_and_the_home_with_margins) {
  expectRect(QRectF(0, 0, 1, 1), view.model->dataBounds());
  PointSeries& s = view.model->addPointSeries("p", PointSeries());
  s.append({2, 3});
  // A single point has no extent, so the bounds reach one unit to each side: from 2 - 1 and 3 - 1,
  // with size 2.
  expectRect(QRectF(1, 2, 2, 2), view.model->dataBounds());

  place(QRectF(0, 0, 10, 10));
  // 5 % of 200 pixels is 10 pixels, half a unit.
  expectRect(QRectF(-0.5, -0.5, 11, 11), view.homeForBounds(QRectF(0, 0, 10, 10)));
  // A NaN bound keeps its axis as given, then normalised.
  expectRect(QRectF(-0.5, 1, 11, 1), view.homeForBounds(QRectF(0, nan, 10, 10)));
}

// A plot nobody refreshes any more (a finished search's): the data start just above zero, so
// the linear home's margin reaches below it.
TEST_F(PlotViewTest, a_log_scale_takes_effect_at_once_on_a_plot_at_home_whose_data_lie_above_zero) {
  PointSeries& s = view.model->addPointSeries("p", PointSeries());
  for (const double y : {0.01, 0.1, 1.0, 10.0, 100.0}) s.append({y * 10, y});
  view.enableAnimation(false);
  view.resize(300, 200);
  // grab() paints without showing the widget, which gives the view its plot area and its home from
  // the data. Animation is off, so no glide stands between the target and the shown rectangle.
  view.grab();
  ASSERT_LT(view.homeRect.y(), 0);

  view.toggleLogScaleY();
  EXPECT_TRUE(view.logYActive());
  // Checked before the next paint: the toggle itself must have moved the view to a positive range
  // that still holds the data from 0.01 to 100.
  EXPECT_GT(view.viewRect.y(), 0);
  EXPECT_LT(view.viewRect.y(), 0.01);
  EXPECT_GT(view.viewRect.y() + view.viewRect.height(), 100);
  view.grab();
  EXPECT_TRUE(view.logYActive()) << "the next paint keeps it";
  EXPECT_FALSE(view.logXActive());

  view.toggleLogScaleY();
  EXPECT_FALSE(view.logYActive());
  view.grab();
  EXPECT_LT(view.homeRect.y(), 0) << "linear again, with its margin";

  // A zoom of the user's own is left where it is; data reaching zero keep a linear axis.
  view.targetRect = view.viewRect = QRectF(-5, -5, 20, 20);
  // The flag is set, but the target starts at -5, so the axis stays linear and the target is not
  // replaced by a home range. The second toggle clears the flag again.
  view.toggleLogScaleX();
  EXPECT_FALSE(view.logXActive());
  expectRect(QRectF(-5, -5, 20, 20), view.targetRect);
  view.toggleLogScaleX();
  s.append({0, 0});
  // The target goes back to home first, so that the toggle below acts on a plot at home, this time
  // with a point at zero.
  view.resetZoom();
  view.grab();
  view.toggleLogScaleY();
  EXPECT_FALSE(view.logYActive());
}

TEST_F(PlotViewTest, zooming_shrinks_and_grows_the_target_about_its_centre) {
  place(QRectF(0, 0, 10, 10));
  view.zoomIn();
  // Zooming in takes a quarter off the size about the centre 5: 10 becomes 7.5, from 1.25. Zooming
  // out multiplies by 1.25, giving 9.375 rather than 10, so the two are not inverses.
  expectRect(QRectF(1.25, 1.25, 7.5, 7.5), view.targetRect);
  view.zoomOut();
  expectRect(QRectF(0.3125, 0.3125, 9.375, 9.375), view.targetRect);

  // These factors are refused and leave the target as it was; 1.0, for one, would take away the
  // whole size.
  for (const double factor : {1.0, -1.5, nan}) {
    place(QRectF(0, 0, 10, 10));
    view.zoom(factor);
    expectRect(QRectF(0, 0, 10, 10), view.targetRect);
  }
  view.zoom(-0.25);
  expectRect(QRectF(-1.25, -1.25, 12.5, 12.5), view.targetRect);
  // Zooming changes the target alone; the shown rectangle follows by steps.
  expectRect(QRectF(0, 0, 10, 10), view.viewRect);
}

TEST_F(PlotViewTest, panning_moves_the_target_by_parts_of_its_size) {
  struct Case {
    const char* name;
    void (PlotView::*slot)(double);
    QRectF target;
  };
  const Case cases[] = {
      {"right", &PlotView::panRight, QRectF(1.25, 0, 10, 10)},
      {"left", &PlotView::panLeft, QRectF(-1.25, 0, 10, 10)},
      {"up", &PlotView::panUp, QRectF(0, 1.25, 10, 10)},
      {"down", &PlotView::panDown, QRectF(0, -1.25, 10, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(QRectF(0, 0, 10, 10));
    (view.*c.slot)(0.125);
    expectRect(c.target, view.targetRect);
  }
  place(QRectF(0, 0, 10, 4));
  // Each part is scaled by its own axis: 0.5 of width 10 moves x by 5, and -0.25 of height 4 moves
  // y by -1.
  view.pan(QPointF(0.5, -0.25));
  expectRect(QRectF(5, -1, 10, 4), view.targetRect);
  view.pan(QPointF(0, 0));
  expectRect(QRectF(5, -1, 10, 4), view.targetRect);

  view.homeRect = QRectF(-2, -2, 3, 3);
  view.resetZoom();
  expectRect(QRectF(-2, -2, 3, 3), view.targetRect);
}

TEST_F(PlotViewTest, a_step_moves_every_edge_towards_the_target_and_never_past_it) {
  place(QRectF(0, 0, 10, 10));
  struct Case {
    const char* name;
    QRectF target, step;
  };
  const Case cases[] = {
      {"still", QRectF(0, 0, 10, 10), QRectF(0, 0, 10, 10)},
      {"shift", QRectF(2, 0, 10, 10), QRectF(1, 0, 10, 10)},
      {"zoom in", QRectF(2.5, 2.5, 5, 5), QRectF(1.25, 1.25, 7.5, 7.5)},
      // Wider: the width grows 10 % faster, the left edge is already there.
      {"wider", QRectF(0, 0, 20, 10), QRectF(0, 0, 15.25, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With a fraction of one half, zooming in moves the left edge from 0 to 1.25 and the right
    // edge from 10 to 8.75, which leaves a width of 7.5.
    expectRect(c.step, view.stepTowards(view.viewRect, c.target, 0.5));
  }

  // Gliding into a far target: the edges approach monotonically and the glide ends.
  view.targetRect = QRectF(30, -7, 2, 40);
  ASSERT_TRUE(view.isAnimating());
  int frames = 0;
  // The frame limit turns a glide that does not end into a failed check instead of a hanging test.
  // The 1e-9 below allows for rounding once the edge is practically there.
  while (view.isAnimating() && frames < 200) {
    const QRectF before = view.viewRect;
    view.viewRect = view.stepTowards(view.viewRect, view.targetRect, 0.5);
    EXPECT_LE(std::abs(view.viewRect.left() - 30), std::abs(before.left() - 30) + 1e-9);
    ++frames;
  }
  EXPECT_LT(frames, 200);
  view.viewRect = QRectF(nan, nan, 10, 10);  // every difference NaN
  EXPECT_FALSE(view.isAnimating());
}

TEST_F(PlotViewTest, toggles_flip_their_flag_and_series_visibility) {
  view.toggleAnimation();
  EXPECT_FALSE(view.animated);
  view.enableAnimation(true);
  EXPECT_TRUE(view.animated);
  view.toggleLegend();
  EXPECT_FALSE(view.legendShown);
  view.showLegend(true);
  EXPECT_TRUE(view.legendShown);
  view.toggleAxes();
  EXPECT_FALSE(view.axesShown);

  view.model->addPointSeries("a", PointSeries());
  view.model->addFunctionSeries("b", FunctionSeries(SeriesStyle(), [](double x) { return x; }));
  // The index runs through the point series first and then the function series, so with one of
  // each, 1 means "b".
  view.toggleShowSeries(1);
  EXPECT_FALSE(view.model->functionSeries["b"].visible);
  EXPECT_TRUE(view.model->pointSeries["a"].visible);
  view.toggleShowSeries(5);  // no such series: nothing
  view.toggleShowSeries(-1);
}

TEST_F(PlotViewTest, the_context_menu_lists_the_commands_and_the_series) {
  view.model->addPointSeries("data", PointSeries());
  FunctionSeries hidden(SeriesStyle(), [](double x) { return x; });
  hidden.visible = false;
  view.model->addFunctionSeries("1:1", hidden);
  QStringList texts, shown;
  QList<bool> shownChecked;
  // The call that opens the menu blocks until the menu closes, so the inspection is queued
  // beforehand and runs inside the menu's own event loop. The captured locals are still alive
  // then.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions()) {
      texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
      if (a->menu())
        for (QAction* s : a->menu()->actions()) {
          shown << s->text();
          shownChecked << s->isChecked();
        }
    }
    // The legend is triggered only after the texts are collected, and closing the menu lets the
    // blocked call return.
    for (QAction* a : menu->actions())
      if (a->text() == QStringLiteral("Legend")) a->trigger();
    menu->close();
  });
  view.execContextMenu(QPoint(10, 10));
  EXPECT_EQ(texts, QStringList({"Copy Image", "-", "Zoom In", "Zoom Out", "Reset Zoom", "-", "Log Scale X-axis",
                                "Log Scale Y-axis", "-", "Animated", "Axes", "Legend", "-", "Show"}));
  EXPECT_EQ(shown, QStringList({"data", "1:1"}));
  EXPECT_EQ(shownChecked, QList<bool>({true, false}));
  EXPECT_FALSE(view.legendShown);
}

TEST_F(PlotViewTest, an_image_copy_takes_the_pixmap_size_and_shows_the_target_at_once) {
  place(QRectF(0, 0, 10, 10));
  view.targetRect = QRectF(2, 2, 3, 3);
  view.jumpToTarget = false;
  QPixmap pixmap(240, 160);
  // Black makes the white pixel checked below proof that the copy painted over the pixmap.
  pixmap.fill(Qt::black);
  view.copyImage(pixmap);
  EXPECT_EQ(view.size(), QSize(240, 160));
  expectRect(QRectF(2, 2, 3, 3), view.viewRect);
  EXPECT_TRUE(view.jumpToTarget);
  EXPECT_EQ(pixmap.toImage().pixelColor(120, 80), QColor(Qt::white));

  view.copyImage();
  // Without an argument the image goes to the clipboard at the view's current size, which the
  // previous call set to 240 × 160.
  EXPECT_EQ(QApplication::clipboard()->pixmap().size(), QSize(240, 160));

  // On screen the view draws its frame around a white plot area.
  view.setFrameStyle(QFrame::Box | QFrame::Plain);
  view.setLineWidth(2);
  const QImage frame = view.grab().toImage();
  const QString path = QDir(plx_test::testOutputDirectory()).filePath(QStringLiteral("plot_view_frame.png"));
  ASSERT_TRUE(frame.save(path, "PNG"));
  const QImage read(path);
  ASSERT_EQ(read.size(), QSize(240, 160));
  const QColor edge = read.pixelColor(0, 80);
  EXPECT_NE(edge, QColor(Qt::white));
  // With a line width of 2, columns 0 and 1 both belong to the frame; (239, 159) is the opposite
  // corner, so the frame reaches the last pixel.
  EXPECT_EQ(read.pixelColor(1, 40), edge);
  EXPECT_EQ(read.pixelColor(239, 159), edge);
  EXPECT_EQ(read.pixelColor(120, 80), QColor(Qt::white));
}

}  // namespace plot_view_test
