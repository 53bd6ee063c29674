// The plot view as a user drives it: mouse gestures, the wheel, keys, the context menu and the
// image copies, on a real view under the offscreen platform.

#include "desktop/plot/plot_view.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace plot_input_test {

// The tolerance is absolute, so callers with a view at hand scale it by the width or height of
// home.
void expectNear(const QRectF& expected, const QRectF& actual, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.x(), expected.x(), tolerance) << "x";
  EXPECT_NEAR(actual.y(), expected.y(), tolerance) << "y";
  EXPECT_NEAR(actual.width(), expected.width(), tolerance) << "width";
  EXPECT_NEAR(actual.height(), expected.height(), tolerance) << "height";
}

// Takes menu requests instead of running the menu modally.
class MenuRecordingView : public PlotView {
 public:
  // Global positions of the requests in the order they came; tests that count them clear the list
  // first.
  std::vector<QPoint> menus;
  void execContextMenu(QPoint globalPos) override { menus.push_back(globalPos); }
};

// A shown 300 × 200 view of two points, without animation so that every paint lands on the
// target, laid out and at home.
class PlotInputTest : public testing::Test {
 protected:
  MenuRecordingView view;

  void SetUp() override {
    // Switched off before the first paint, so the tests can compare viewRect with targetRect after
    // a single round of events.
    view.enableAnimation(false);
    PointSeries& s = view.model->addPointSeries("data", PointSeries());
    s.append({0, 0});
    s.append({10, 10});
    view.resize(300, 200);
    QPixmap layout(300, 200);
    // The pixmap is thrown away; the call is made for what painting at this size does to the view.
    view.copyImage(layout);
    view.show();
    // A fatal failure in SetUp keeps the test body from running, so no gesture is tried on a
    // window that never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QApplication::processEvents();
    // The gestures use fixed pixels, such as a box from x = 60 to x = 200, and need a plot area
    // wide enough to hold them.
    ASSERT_GT(view.plotArea.width(), 200);
  }

  // The data rectangle under a pixel rectangle.
  QRectF dataUnder(const QRectF& pixels) const {
    // Pixel y grows downwards and data y upwards, so the bottom edge gives the rectangle's y and
    // the height comes out positive. The mapping is that of the current view: call this before the
    // gesture changes it.
    const double x = view.fromPixelX(pixels.left()), y = view.fromPixelY(pixels.bottom());
    return QRectF(x, y, view.fromPixelX(pixels.right()) - x, view.fromPixelY(pixels.top()) - y);
  }

  // Sends fractional positions, which the QPoint-based QTest calls cannot carry, and keeps
  // modifiers on moves as well. As Qt defines it, buttons is the state after the event: it
  // includes the button on a press and no longer does on a release; a move passes NoButton as its
  // button.
  void send(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, pos, view.mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(&view, &event);
  }

  // Turns the wheel at the middle of the widget by delta in angle units, 120 being one notch, and
  // returns whether the event was accepted.
  bool wheel(int delta) {
    const QPointF at(150, 100);
    QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &event);
    return event.isAccepted();
  }

  // Delivers the request at once, without waiting for the event loop. Tests send it after the
  // release, because the view's answer depends on the gesture that came before.
  void requestMenu(QPoint at = QPoint(150, 100)) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.mapToGlobal(at));
    QApplication::sendEvent(&view, &event);
  }

  // Presses, moves once and releases at the same place, so the whole distance arrives in a single
  // move.
  void rightDrag(QPoint from, QPoint to) {
    QTest::mousePress(&view, Qt::RightButton, Qt::NoModifier, from);
    QTest::mouseMove(&view, to);
    QTest::mouseRelease(&view, Qt::RightButton, Qt::NoModifier, to);
  }
};

// ---- Mouse ----

TEST_F(PlotInputTest, a_left_drag_draws_a_zoom_box_and_zooms_to_it_unless_it_is_too_small) {
  struct Case {
    const char* name;
    QPoint from, to;
    bool zooms;
  };
  // Both sides count: a box 140 pixels wide but 2 high does not zoom, while 3 by 3 does.
  const Case cases[] = {
      {"a box", {60, 40}, {200, 140}, true},
      {"drawn upwards", {200, 140}, {60, 40}, true},
      {"three by three", {100, 100}, {103, 103}, true},
      {"two pixels high", {60, 40}, {200, 42}, false},
      {"a click", {100, 100}, {100, 100}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.resetZoom();
    QApplication::processEvents();
    // Taken before the gesture, to scale the tolerance at the end of the case.
    const QRectF home = view.homeRect;
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, c.from);
    EXPECT_EQ(view.mode, PlotView::ZoomBox);
    EXPECT_EQ(view.cursor().shape(), Qt::CrossCursor);
    EXPECT_TRUE(view.hasMouseTracking());
    QTest::mouseMove(&view, c.to);
    EXPECT_EQ(view.currentPos, QPointF(c.to));
    // True only for the first case, 140 pixels to the right; the upward drag gives -140 and the
    // small box 3, which leaves no clear interior to look at.
    if (c.zooms && c.to.x() - c.from.x() > 50) {
      // The box is drawn in red while it is dragged.
      const QImage shot = view.grab().toImage();
      // For the first case this is y = 90: the left edge at x = 60 must be red and the middle at x
      // = 130 white, so the box is an outline without a fill.
      const int midY = (c.from.y() + c.to.y()) / 2;
      EXPECT_EQ(shot.pixelColor(std::min(c.from.x(), c.to.x()), midY), QColor(Qt::red));
      EXPECT_EQ(shot.pixelColor((c.from.x() + c.to.x()) / 2, midY), QColor(Qt::white));
    }
    // Worked out before the release, while the view still has the mapping the box was drawn in.
    // Normalizing makes the upward drag expect the same rectangle as the downward one; a box that
    // is too small leaves the target at home.
    const QRectF expected = c.zooms ? dataUnder(QRectF(QPointF(c.from), QPointF(c.to)).normalized()) : view.homeRect;
    // The release position is not used: the box ends at the last move.
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(view.mode, PlotView::Idle);
    EXPECT_EQ(view.previousMode, PlotView::ZoomBox);
    EXPECT_FALSE(view.hasMouseTracking());
    expectNear(expected, view.targetRect, 1e-9 * home.width());
  }
}

TEST_F(PlotInputTest, positions_are_kept_to_the_sub_pixel) {
  // Quarters and eighths are exact in binary, so a difference below would come from the handling
  // of the position and not from the number itself.
  send(QEvent::MouseButtonPress, QPointF(60.25, 40.75), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(view.pressPos, QPointF(60.25, 40.75));
  EXPECT_EQ(view.anchorPos, QPointF(60.25, 40.75));
  send(QEvent::MouseMove, QPointF(180.5, 120.125), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(view.currentPos, QPointF(180.5, 120.125));
  const QRectF expected = dataUnder(QRectF(QPointF(60.25, 40.75), QPointF(180.5, 120.125)));
  send(QEvent::MouseButtonRelease, QPointF(180.5, 120.125), Qt::LeftButton, Qt::NoButton);
  // The data span 10 units over some 200 to 300 pixels, so losing a quarter of a pixel would shift
  // an edge by about 0.01, far beyond this tolerance.
  expectNear(expected, view.targetRect, 1e-12);
}

TEST_F(PlotInputTest, right_middle_and_modified_drags_pan_with_the_content_following_the_mouse) {
  struct Case {
    const char* name;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
  };
  const Case cases[] = {
      {"right", Qt::RightButton, Qt::NoModifier},
      {"middle", Qt::MiddleButton, Qt::NoModifier},
      {"left with shift", Qt::LeftButton, Qt::ShiftModifier},
      {"left with control", Qt::LeftButton, Qt::ControlModifier},
      {"left with alt", Qt::LeftButton, Qt::AltModifier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.resetZoom();
    QApplication::processEvents();
    // The data point under the press, read before the view moves.
    const QPointF grabbed(view.fromPixelX(100), view.fromPixelY(100));
    const QSizeF size = view.viewRect.size();
    send(QEvent::MouseButtonPress, QPointF(100, 100), c.button, c.button, c.modifiers);
    EXPECT_EQ(view.mode, PlotView::Pan);
    EXPECT_EQ(view.cursor().shape(), Qt::ClosedHandCursor);
    // Two moves show that each adds only its own distance. Adding the distance from the press each
    // time would pan by 20 + 30.5 = 50.5 pixels across instead of 30.5.
    send(QEvent::MouseMove, QPointF(120, 90), Qt::NoButton, c.button, c.modifiers);
    send(QEvent::MouseMove, QPointF(130.5, 80), Qt::NoButton, c.button, c.modifiers);
    // The data point grabbed is under the mouse; view and target move together.
    EXPECT_NEAR(view.fromPixelX(130.5), grabbed.x(), 1e-9);
    EXPECT_NEAR(view.fromPixelY(80), grabbed.y(), 1e-9);
    // A pan moves the view directly; if the target stayed behind, the next frame would pull the
    // view back to it.
    EXPECT_EQ(view.viewRect, view.targetRect);
    EXPECT_NEAR(view.viewRect.width(), size.width(), 1e-9);
    send(QEvent::MouseButtonRelease, QPointF(130.5, 80), c.button, Qt::NoButton, c.modifiers);
    EXPECT_EQ(view.mode, PlotView::Idle);
    EXPECT_EQ(view.previousMode, PlotView::Pan);
    // The release still carries the modifier, yet the cursor goes back to the cross and not to the
    // open hand.
    EXPECT_EQ(view.cursor().shape(), Qt::CrossCursor);
    EXPECT_FALSE(view.hasMouseTracking());
  }
}

TEST_F(PlotInputTest, back_buttons_and_a_double_click_reset_the_target_to_home) {
  for (const Qt::MouseButton button : {Qt::XButton1, Qt::XButton2}) {
    // Moves the target off home first, as the reset would otherwise have nothing to show.
    view.zoomIn();
    QTest::mousePress(&view, button, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(view.mode, PlotView::Idle);  // no gesture
    QTest::mouseRelease(&view, button, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(view.targetRect, view.homeRect);
  }
  view.zoomIn();
  // Sent alone, without the clicks that come before it in real use, so both the reset and the
  // started box are the work of this one event.
  send(QEvent::MouseButtonDblClick, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(view.targetRect, view.homeRect);
  EXPECT_EQ(view.mode, PlotView::ZoomBox);  // the double click also starts a box
}

// ---- Wheel ----

TEST_F(PlotInputTest, the_wheel_zooms_by_three_tenths_a_notch_up_to_a_half) {
  struct Case {
    int delta;
    double scale;  // of the target's size, about its centre
  };
  // One notch takes 0.3 off the size and half a notch 0.15. Four notches would take 1.2 and turn
  // the size negative; the cut is held at 0.5.
  for (const Case c : {Case{120, 0.7}, Case{480, 0.5}, Case{60, 0.85}}) {
    SCOPED_TRACE(c.delta);
    view.resetZoom();
    QApplication::processEvents();
    // Set by hand to a mode the wheel does not set itself, so that previousMode below can only
    // have come from here.
    view.mode = PlotView::Pan;
    const QRectF before = view.targetRect;
    EXPECT_FALSE(wheel(c.delta));  // left unaccepted
    EXPECT_EQ(view.mode, PlotView::Wheel);
    EXPECT_EQ(view.previousMode, PlotView::Pan);
    EXPECT_NEAR(view.targetRect.width(), c.scale * before.width(), 1e-9 * before.width());
    EXPECT_NEAR(view.targetRect.height(), c.scale * before.height(), 1e-9 * before.height());
    EXPECT_NEAR(view.targetRect.center().x(), before.center().x(), 1e-9 * before.width());
    EXPECT_NEAR(view.targetRect.center().y(), before.center().y(), 1e-9 * before.height());
  }
}

TEST_F(PlotInputTest, zooming_out_with_the_wheel_never_leaves_the_target_larger_than_home) {
  QRectF home = view.homeRect;
  // Both directions: the target is home, and the view overshoots for one frame.
  wheel(-480);
  EXPECT_EQ(view.targetRect, home);
  // The view is made larger than home although the target is not, which lets the user see that the
  // limit was reached.
  EXPECT_GT(view.viewRect.width(), home.width());
  EXPECT_GT(view.viewRect.height(), home.height());
  // Handles the pending repaint, in which the view returns to its target.
  QApplication::processEvents();
  EXPECT_EQ(view.viewRect, view.targetRect);  // and is back

  // One direction: only that one is held to home. The overshoot moved home for a few frames
  // (home is measured on the view's scale): let it settle first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isAnimating(); }, 5000));
  QTest::qWait(100);
  // Read again, since the overshoot may have left home at slightly different values.
  home = view.homeRect;
  // One notch out multiplies by 1.3: the width would be 0.95 × 1.3 = 1.235 of home and is held,
  // the height 0.5 × 1.3 = 0.65 and is not. The offset of 0.1 puts the left edge off home, so the
  // check on x shows it being brought back.
  const QRectF narrow(home.x() + 0.1, home.y() + 1, 0.95 * home.width(), 0.5 * home.height());
  view.targetRect = narrow;
  QApplication::processEvents();
  // Home can move with the view's scale, so it is taken after the narrow target has been painted.
  home = view.homeRect;
  const QRectF viewBefore = view.viewRect;
  wheel(-120);
  EXPECT_DOUBLE_EQ(view.targetRect.x(), home.x());
  EXPECT_DOUBLE_EQ(view.targetRect.width(), home.width());
  EXPECT_NEAR(view.targetRect.height(), 1.3 * narrow.height(), 1e-9 * home.height());
  EXPECT_EQ(view.viewRect, viewBefore);  // no overshoot
}

// ---- Keys ----

TEST_F(PlotInputTest, keys_zoom_pan_and_reset_the_target) {
  const QRectF home = view.homeRect;
  // Home with its size cut by the fraction f about its centre: 0.25 leaves 0.75 of it, and -0.25
  // makes it 1.25. setWidth and setHeight keep the top left corner, hence the move back to the
  // centre.
  const auto zoomedBy = [&](double f) {
    QRectF r = home;
    r.setWidth(home.width() * (1 - f));
    r.setHeight(home.height() * (1 - f));
    r.moveCenter(home.center());
    return r;
  };
  // The platform decides which keys these are. Each sequence's first combination is used below,
  // with its modifiers.
  const QKeySequence zoomIn(QKeySequence::ZoomIn), zoomOut(QKeySequence::ZoomOut), back(QKeySequence::Back);
  struct Case {
    const char* name;
    QKeyCombination key;
    QRectF target;
  };
  // Zooming out by key goes beyond home to 1.25 of its size, unlike the wheel, which stops at
  // home. An arrow moves the target by an eighth of its size, and up means larger y, as in the
  // data.
  const Case cases[] = {
      {"zoom in", zoomIn[0], zoomedBy(0.25)},
      {"=", QKeyCombination(Qt::Key_Equal), zoomedBy(0.25)},
      {"zoom out", zoomOut[0], zoomedBy(-0.25)},
      {"-", QKeyCombination(Qt::Key_Minus), zoomedBy(-0.25)},
      {"left", QKeyCombination(Qt::Key_Left), home.translated(-0.125 * home.width(), 0)},
      {"right", QKeyCombination(Qt::Key_Right), home.translated(0.125 * home.width(), 0)},
      {"up", QKeyCombination(Qt::Key_Up), home.translated(0, 0.125 * home.height())},
      {"down", QKeyCombination(Qt::Key_Down), home.translated(0, -0.125 * home.height())},
      {"back", back[0], home},
      {"0", QKeyCombination(Qt::Key_0), home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.targetRect = home;
    // The keys that reset expect home itself, so they start from half its size; starting at home
    // they would pass without doing anything.
    if (c.target == home) view.targetRect = zoomedBy(0.5);
    QTest::keyClick(&view, c.key.key(), c.key.keyboardModifiers());
    expectNear(c.target, view.targetRect, 1e-9 * home.width());
  }
}

TEST_F(PlotInputTest, copy_and_cut_put_an_image_of_the_view_on_the_clipboard) {
  for (const QKeySequence::StandardKey key : {QKeySequence::Copy, QKeySequence::Cut}) {
    // Without this the image left by Copy would still be there to satisfy the checks for Cut.
    QApplication::clipboard()->clear();
    const QKeyCombination combination = QKeySequence(key)[0];
    QTest::keyClick(&view, combination.key(), combination.keyboardModifiers());
    const QImage copied = QApplication::clipboard()->pixmap().toImage();
    ASSERT_EQ(copied.size(), view.size());
    // The lower left point: the upper right one lies under the legend, which stands over the series.
    const QPointF dot = view.toPixel(QPointF(0, 0));
    // The colour of a point series added with default settings. Truncating the coordinates picks
    // the pixel that contains the point's centre.
    EXPECT_EQ(copied.pixelColor(int(dot.x()), int(dot.y())), QColor(0, 0, 200));
  }
}

TEST_F(PlotInputTest, holding_shift_control_or_alt_shows_the_open_hand) {
  // The key alone changes the cursor, with no mouse event in between.
  for (const Qt::Key key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt}) {
    QTest::keyPress(&view, key);
    EXPECT_EQ(view.cursor().shape(), Qt::OpenHandCursor);
    QTest::keyRelease(&view, key);
    EXPECT_EQ(view.cursor().shape(), Qt::CrossCursor);
  }
}

// ---- Context menu ----

TEST_F(PlotInputTest, a_small_right_drag_is_undone_by_the_menu_request_and_a_longer_one_opens_nothing) {
  struct Case {
    const char* name;
    QPoint to;  // from (150, 100)
    bool opens;
  };
  // The two distances are added: 2 + 2 = 4 still opens the menu, 3 + 2 = 5 does not, although its
  // straight length of about 3.6 is shorter than the 4 of the first row.
  const Case cases[] = {
      {"four pixels across", {154, 100}, true},
      {"two and two", {152, 102}, true},
      {"five pixels", {155, 100}, false},
      {"three and two", {147, 98}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.resetZoom();
    QApplication::processEvents();
    view.menus.clear();
    // The rectangle the view must return to when the drag turns out to be a slip of the hand.
    const QRectF before = view.viewRect;
    rightDrag(QPoint(150, 100), c.to);
    const QRectF dragged = view.viewRect;
    // Even the smallest drag pans at first; only the request that follows takes it back.
    EXPECT_NE(dragged, before);
    requestMenu();
    if (c.opens) {
      ASSERT_EQ(view.menus.size(), 1u);
      EXPECT_EQ(view.menus[0], view.mapToGlobal(QPoint(150, 100)));
      // View and target must both go back: with only the view restored, the next frame would move
      // it to the panned target again.
      expectNear(before, view.viewRect, 1e-9 * before.width());
      expectNear(before, view.targetRect, 1e-9 * before.width());
    } else {
      EXPECT_TRUE(view.menus.empty());
      EXPECT_EQ(view.viewRect, dragged);
    }
  }

  // Without a pan before it the request just opens the menu.
  view.menus.clear();
  // The last case ended in a pan. A left click puts another gesture in its place, so the request
  // finds no pan to undo or to be held back by.
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  const QRectF still = view.viewRect;
  requestMenu();
  EXPECT_EQ(view.menus.size(), 1u);
  EXPECT_EQ(view.viewRect, still);
}

TEST_F(PlotInputTest, the_menu_shows_the_commands_the_state_and_one_entry_per_series) {
  // Hidden from the start, so that its entry in the Show menu has an unchecked state to display.
  view.model->addFunctionSeries("1:1", FunctionSeries(SeriesStyle(), identityFunction)).visible = false;
  view.logY = true;
  view.enableAnimation(false);
  // The caller owns the menu. It is destroyed at the end of the test body, before the fixture's
  // view.
  const std::unique_ptr<QMenu> menu(view.createContextMenu());
  QStringList texts;
  for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  // Order and separators are compared as well, so a moved entry fails here too.
  EXPECT_EQ(texts, QStringList({"Copy Image", "-", "Zoom In", "Zoom Out", "Reset Zoom", "-", "Log Scale X-axis",
                                "Log Scale Y-axis", "-", "Animated", "Axes", "Legend", "-", "Show"}));
  const auto action = [&](const QString& text) -> QAction* {
    for (QAction* a : menu->actions())
      if (a->text() == text) return a;
    return nullptr;
  };
  // The shortcuts are the standard keys that the key tests above send to the view.
  EXPECT_EQ(action("Copy Image")->shortcut(), QKeySequence(QKeySequence::Copy));
  EXPECT_EQ(action("Zoom In")->shortcut(), QKeySequence(QKeySequence::ZoomIn));
  EXPECT_EQ(action("Zoom Out")->shortcut(), QKeySequence(QKeySequence::ZoomOut));
  EXPECT_EQ(action("Reset Zoom")->shortcut(), QKeySequence(QKeySequence::Back));
  struct Check {
    const char* text;
    bool checked;
  };
  // Only the Y-axis entry differs from its X-axis twin, because logY was set before the menu was
  // built: the checks follow the view's state at that moment.
  for (const Check c : {Check{"Log Scale X-axis", false}, Check{"Log Scale Y-axis", true}, Check{"Animated", false},
                        Check{"Axes", true}, Check{"Legend", true}}) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(action(c.text)->isCheckable());
    EXPECT_EQ(action(c.text)->isChecked(), c.checked);
  }

  QMenu* show = action("Show")->menu();
  ASSERT_NE(show, nullptr);
  // Both kinds of series share one submenu, the point series before the function series.
  ASSERT_EQ(show->actions().size(), 2);
  EXPECT_EQ(show->actions()[0]->text(), QStringLiteral("data"));
  EXPECT_TRUE(show->actions()[0]->isChecked());
  EXPECT_EQ(show->actions()[1]->text(), QStringLiteral("1:1"));
  EXPECT_FALSE(show->actions()[1]->isChecked());

  // Choosing entries runs their commands.
  show->actions()[1]->trigger();
  // Each entry flips its own series: the hidden line becomes visible here, and the visible points
  // are hidden next.
  EXPECT_TRUE(view.model->functionSeries["1:1"].visible);
  show->actions()[0]->trigger();
  EXPECT_FALSE(view.model->pointSeries["data"].visible);
  action("Log Scale X-axis")->trigger();
  EXPECT_TRUE(view.logX);
  action("Animated")->trigger();
  EXPECT_TRUE(view.animated);
  // Taken after the entries above have changed the visible series and the x scale, as the zoom
  // starts from the target of this moment.
  const QRectF home = view.homeRect;
  action("Zoom In")->trigger();
  // The target is checked and not the view, since the Animated entry has just been switched on and
  // the view may take several frames to follow.
  EXPECT_NEAR(view.targetRect.width(), 0.75 * home.width(), 1e-9 * home.width());
  action("Reset Zoom")->trigger();
  EXPECT_EQ(view.targetRect, home);
}

}  // namespace plot_input_test
