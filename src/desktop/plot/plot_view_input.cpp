// The plot view's input: a left drag draws a zoom box, a right or middle drag (or any drag
// with Shift, Control or Alt) pans, the wheel zooms without leaving the target larger than
// home, keys zoom, pan, reset and copy; and the context menu and the image copies.

#include "desktop/plot/plot_view.hpp"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

constexpr Qt::KeyboardModifiers kPanModifiers = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

bool isPanModifierKey(int key) { return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt; }

// A report image is rendered again while its layout still moves home; each render brings the
// margins about ten times closer, so this many cover data far narrower than the initial view.
constexpr int kMaxImageRenders = 12;

}  // namespace

QRectF PlotView::viewMovedBy(const QPointF& d) const {
  const double left = fromPixelX(toPixelX(viewRect.x()) + d.x());
  const double right = fromPixelX(toPixelX(viewRect.x() + viewRect.width()) + d.x());
  const double bottom = fromPixelY(toPixelY(viewRect.y()) + d.y());
  const double top = fromPixelY(toPixelY(viewRect.y() + viewRect.height()) + d.y());
  return QRectF(left, bottom, right - left, top - bottom);
}

// ---- Mouse ----

void PlotView::mousePressEvent(QMouseEvent* event) {
  const Qt::MouseButton button = event->button();
  if (button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton) {
    previousMode = mode;
    if (button == Qt::LeftButton && !(event->modifiers() & kPanModifiers)) {
      mode = ZoomBox;
      setCursor(Qt::CrossCursor);
    } else {
      mode = Pan;
      setCursor(Qt::ClosedHandCursor);
    }
    pressPos = anchorPos = currentPos = event->position();
    setMouseTracking(true);
  }
  QFrame::mousePressEvent(event);
}

void PlotView::mouseMoveEvent(QMouseEvent* event) {
  if (mode == ZoomBox) {
    currentPos = event->position();
    update();
  } else if (mode == Pan) {
    // The content follows the mouse, without animation.
    const QPointF d = anchorPos - event->position();
    anchorPos = currentPos = event->position();
    viewRect = targetRect = viewMovedBy(d);
    normalizeRects();
    update();
  }
  QFrame::mouseMoveEvent(event);
}

void PlotView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::XButton1 || event->button() == Qt::XButton2) {
    targetRect = homeRect;
    update();
  }
  if (mode == ZoomBox) {
    previousMode = ZoomBox;
    mode = Idle;
    setCursor(static_cast<Qt::CursorShape>(idleCursor));
    setMouseTracking(false);
    // The box ends at the last move, not at the release.
    if (std::abs(anchorPos.x() - currentPos.x()) >= 3 && std::abs(anchorPos.y() - currentPos.y()) >= 3) {
      const QRectF box = QRectF(anchorPos, currentPos).normalized();
      const double x = fromPixelX(box.left()), y = fromPixelY(box.bottom());
      targetRect = QRectF(x, y, fromPixelX(box.right()) - x, fromPixelY(box.top()) - y);
      normalizeRects();
    } else {
      targetRect = homeRect;  // a plain click
    }
    update();
  } else if (mode == Pan) {
    previousMode = Pan;
    mode = Idle;
    setCursor(static_cast<Qt::CursorShape>(idleCursor));
    setMouseTracking(false);
  }
  QFrame::mouseReleaseEvent(event);
}

void PlotView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    targetRect = homeRect;
    update();
  }
  QFrame::mouseDoubleClickEvent(event);  // treated as a press
}

void PlotView::wheelEvent(QWheelEvent* event) {
  previousMode = mode;
  mode = Wheel;
  // 0.3 per notch of 120, zooming in when the wheel turns away from the user.
  const double factor = std::clamp(event->angleDelta().y() * 0.1 * 3 / 120, -0.5, 0.5);
  zoomTarget(factor);
  // The wheel never leaves the target larger than home. Zooming out past home in both
  // directions first overshoots by one step, then glides back.
  const bool wider = targetRect.width() > homeRect.width();
  const bool taller = targetRect.height() > homeRect.height();
  if (wider && taller) viewRect = stepTowards(viewRect, targetRect, std::abs(factor));
  if (wider) targetRect = QRectF(homeRect.x(), targetRect.y(), homeRect.width(), targetRect.height());
  if (taller) targetRect = QRectF(targetRect.x(), homeRect.y(), targetRect.width(), homeRect.height());
  normalizeRects();
  update();
  event->ignore();
}

// ---- Keys ----

void PlotView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
    copyImage();
  } else if (event->matches(QKeySequence::Back) || key == Qt::Key_0) {
    targetRect = homeRect;
    update();
  } else if (event->matches(QKeySequence::ZoomIn) || key == Qt::Key_Equal) {
    zoomTarget(0.25);
  } else if (event->matches(QKeySequence::ZoomOut) || key == Qt::Key_Minus) {
    zoomTarget(-0.25);
  } else if (key == Qt::Key_Left) {
    pan(QPointF(-0.125, 0));
  } else if (key == Qt::Key_Right) {
    pan(QPointF(0.125, 0));
  } else if (key == Qt::Key_Up) {
    pan(QPointF(0, 0.125));
  } else if (key == Qt::Key_Down) {
    pan(QPointF(0, -0.125));
  } else if (isPanModifierKey(key)) {
    setCursor(Qt::OpenHandCursor);  // a modified drag pans
  } else {
    QFrame::keyPressEvent(event);
  }
}

void PlotView::keyReleaseEvent(QKeyEvent* event) {
  if (isPanModifierKey(event->key())) setCursor(static_cast<Qt::CursorShape>(idleCursor));
  QFrame::keyReleaseEvent(event);
}

// ---- Context menu ----

void PlotView::contextMenuEvent(QContextMenuEvent* event) {
  // The platform may deliver the request before or after the right button's release; only
  // the stored positions of the last gesture decide.
  const double dragged = std::abs(currentPos.x() - pressPos.x()) + std::abs(currentPos.y() - pressPos.y());
  if (previousMode == Pan && dragged >= 5) return;  // a right-button drag was a pan
  if (previousMode == Pan && dragged > 0) {
    // A few pixels of pan before the menu request: back to where the drag began.
    viewRect = targetRect = viewMovedBy(anchorPos - pressPos);
    anchorPos = currentPos = pressPos;
    normalizeRects();
    update();
  }
  execContextMenu(event->globalPos());
}

QMenu* PlotView::createContextMenu() {
  auto* menu = new QMenu(this);
  const auto command = [&](const QString& text, const char* icon, QKeySequence::StandardKey key,
                           const std::function<void()>& run) {
    // The shortcut is only shown: keyPressEvent handles the keys.
    QAction* action = menu->addAction(QIcon::fromTheme(QString::fromLatin1(icon)), text);
    action->setShortcut(QKeySequence(key));
    action->setShortcutContext(Qt::WidgetShortcut);
    connect(action, &QAction::triggered, this, run);
  };
  const auto toggle = [&](const QString& text, bool checked, void (PlotView::*slot)()) {
    QAction* action = menu->addAction(text);
    action->setCheckable(true);
    action->setChecked(checked);
    connect(action, &QAction::triggered, this, slot);
  };
  command(tr("Copy Image"), "edit-copy", QKeySequence::Copy, [this] { copyImage(); });
  menu->addSeparator();
  command(tr("Zoom In"), "zoom-in", QKeySequence::ZoomIn, [this] { zoomIn(); });
  command(tr("Zoom Out"), "zoom-out", QKeySequence::ZoomOut, [this] { zoomOut(); });
  command(tr("Reset Zoom"), "edit-undo", QKeySequence::Back, [this] { resetZoom(); });
  menu->addSeparator();
  toggle(tr("Log Scale X-axis"), logX, &PlotView::toggleLogScaleX);
  toggle(tr("Log Scale Y-axis"), logY, &PlotView::toggleLogScaleY);
  menu->addSeparator();
  toggle(tr("Animated"), animated, &PlotView::toggleAnimation);
  toggle(tr("Axes"), axesShown, &PlotView::toggleAxes);
  toggle(tr("Legend"), legendShown, &PlotView::toggleLegend);
  menu->addSeparator();
  QMenu* show = menu->addMenu(QIcon::fromTheme(QStringLiteral("list-bullets")), tr("Show"));
  for (int i = 0; i < model->seriesCount(); ++i) {
    const AbstractSeries* series = model->seriesAt(i);
    QAction* action = show->addAction(series ? series->name : model->order.at(i));
    action->setCheckable(true);
    action->setChecked(series && series->visible);
    connect(action, &QAction::triggered, this, [this, i] { toggleShowSeries(i); });
  }
  return menu;
}

void PlotView::execContextMenu(QPoint globalPos) {
  const std::unique_ptr<QMenu> menu(createContextMenu());
  menu->exec(globalPos);
}

// ---- Image copies ----

void PlotView::copyImage() {
  // The view as it is, an animation at its current frame.
  QPixmap pixmap(size());
  pixmap.fill(Qt::white);
  {
    QPainter painter(&pixmap);
    paint(painter);
  }
  QGuiApplication::clipboard()->setPixmap(pixmap, QClipboard::Clipboard);
}

void PlotView::copyImage(QPixmap& pixmap) {
  // Report images are laid out in device pixels, whatever the screen's scale.
  pixmap.setDevicePixelRatio(1);
  // The first render lays the plot area out; until then home was measured against the
  // initial one, and its margins are wrong. Render again until the layout no longer moves it.
  // Those renders draw no series, which is most of a large plot's time: the image is drawn
  // once more, whole, from the state the last render started with.
  struct Layout {
    QRectF view, target, home, data, area;
    InteractionMode previous;
  } settled{};
  layoutOnly_ = true;
  for (int render = 0; render < kMaxImageRenders; ++render) {
    resize(pixmap.size());
    viewRect = targetRect;
    jumpToTarget = true;
    settled = Layout{viewRect, targetRect, homeRect, dataRect, plotArea, previousMode};
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    if (!paintFrame(painter)) break;
  }
  layoutOnly_ = false;
  viewRect = settled.view;
  targetRect = settled.target;
  homeRect = settled.home;
  dataRect = settled.data;
  plotArea = settled.area;
  previousMode = settled.previous;
  jumpToTarget = true;
  {
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    paintFrame(painter);
  }
  // The view was laid out for the pixmap: the next paint, at the widget's own size, jumps.
  jumpToTarget = true;
  updateGeometry();
}
