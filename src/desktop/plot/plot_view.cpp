/*
 * Maps plot data to pixels and back on linear or logarithmic axes, and carries out the commands
 * that zoom, pan and switch what is shown. The maps read viewRect, the range on screen, while
 * zooming and panning move targetRect, the range the view heads for; homeRect is where a reset
 * leads. After a zoom or pan the rectangles are normalized, so that no axis is empty or
 * non-finite, and a repaint is requested. The log state depends on both viewRect and targetRect,
 * so assigning either can change the maps: convert the edges first, then replace the rectangle.
 */
#include "desktop/plot/plot_view.hpp"

#include "desktop/plot/plot_helpers.hpp"

#include <QPainter>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool positive(double low, double high) { return low > 0 && high > 0; }

// Both negative, or both zero or positive.
bool sameWay(double step, double remaining) { return (step < 0 && remaining < 0) || (step >= 0 && remaining >= 0); }

// Both negative, both positive or both zero.
bool sameSign(double a, double b) { return (a < 0 && b < 0) || (a > 0 && b > 0) || (a == 0 && b == 0); }

// An edge moves only towards its target edge.
double stepEdge(double edge, double target, double step) {
  const double remaining = target - edge;
  // The sign test matters because stepTowards speeds up the size change, which can push an edge
  // away from its target or move one that has already arrived.
  return remaining != 0 && sameWay(step, remaining) ? edge + step : edge;
}

// One axis of a rectangle: low edge and extent. On a logarithmic axis the low edge keeps clear
// of zero while the data's own low edge allows and the extent grows from the low edge; on a
// linear one it grows about the centre. A non-finite or empty extent becomes 1 to 2.
void normalizeAxis(double& low, double& extent, double eps, bool logarithmic, double dataLow) {
  if (logarithmic) {
    if (low < eps && dataLow >= eps) {
      // The extent is taken first, while low still holds the old edge, so the high edge stays put:
      // low -1, extent 11 and eps 0.01 give 0.01 and 9.99, still ending at 10.
      extent = low + extent - eps;
      low = eps;
    }
    // Also catches the negative extent left when the whole range lay below eps.
    if (extent < eps) extent = eps;
  } else if (extent < eps) {
    // Low 5 with extent 0 and eps 0.1 becomes 4.95 with extent 0.1, still centred on 5.
    low = low + extent / 2 - eps / 2;
    extent = eps;
  }
  // The last test also catches an extent too small to change low in double precision, which would
  // make the maps divide by zero.
  if (!std::isfinite(low) || !std::isfinite(low + extent) || low >= low + extent) {
    low = 1;
    extent = 1;
  }
}

}  // namespace

PlotView::PlotView(QWidget* parent) : QFrame(parent), model(new PlotModel(this)) {
  setMinimumSize(100, 100);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setCursor(static_cast<Qt::CursorShape>(idleCursor));
  setFocusPolicy(Qt::ClickFocus);
  // QWidget::update is overloaded; qOverload<>() picks the one without arguments.
  connect(model, &PlotModel::dataChanged, this, qOverload<>(&QWidget::update));
  update();
}

PlotView::~PlotView() = default;

// ---- Maps ----

bool PlotView::logXActive() const {
  // logX is only the request. Both rectangles must lie above zero, since the target's edges go
  // through the same map as the view's and need a logarithm too.
  return logX && positive(viewRect.x(), viewRect.x() + viewRect.width()) &&
         positive(targetRect.x(), targetRect.x() + targetRect.width());
}

bool PlotView::logYActive() const {
  return logY && positive(viewRect.y(), viewRect.y() + viewRect.height()) &&
         positive(targetRect.y(), targetRect.y() + targetRect.height());
}

double PlotView::toPixelX(double x) const {
  if (std::isnan(x)) return kNaN;
  const double left = viewRect.x(), right = viewRect.x() + viewRect.width();
  if (logXActive()) {
    // Non-positive values sit on the left edge, negative ones just outside it.
    if (x <= epsX(viewRect)) return x >= 0 ? plotArea.x() : plotArea.x() - 10;
    // With a view of 1 to 100 on a plot area 200 pixels wide, x = 10 lands 100 pixels from the
    // left edge.
    return plotArea.x() + plotArea.width() * (std::log10(x) - std::log10(left)) / (std::log10(right) - std::log10(left));
  }
  return plotArea.x() + plotArea.width() * (x - left) / (right - left);
}

double PlotView::toPixelY(double y) const {
  if (std::isnan(y)) return kNaN;
  const double bottom = viewRect.y(), top = viewRect.y() + viewRect.height();
  const double areaBottom = plotArea.y() + plotArea.height();
  if (logYActive()) {
    if (y <= epsY(viewRect)) return y >= 0 ? areaBottom : areaBottom + 10;
    return areaBottom - plotArea.height() * (std::log10(y) - std::log10(bottom)) / (std::log10(top) - std::log10(bottom));
  }
  // Pixel y grows downwards, so heights are subtracted from the bottom of the plot area.
  return areaBottom - plotArea.height() * (y - bottom) / (top - bottom);
}

double PlotView::fromPixelX(double px) const {
  if (std::isnan(px)) return kNaN;
  const double left = viewRect.x(), right = viewRect.x() + viewRect.width();
  if (logXActive()) {
    const double power =
        std::pow(10.0, std::log10(left) + (px - plotArea.x()) / plotArea.width() * (std::log10(right) - std::log10(left)));
    // A pixel far off the plot can overflow the power; 1.0 keeps the result finite and positive.
    return std::isfinite(power) ? power : 1.0;
  }
  return left + (px - plotArea.x()) * (right - left) / plotArea.width();
}

double PlotView::fromPixelY(double py) const {
  if (std::isnan(py)) return kNaN;
  const double bottom = viewRect.y(), top = viewRect.y() + viewRect.height();
  const double areaBottom = plotArea.y() + plotArea.height();
  if (logYActive()) {
    const double power = std::pow(
        10.0, std::log10(bottom) + (areaBottom - py) / plotArea.height() * (std::log10(top) - std::log10(bottom)));
    return std::isfinite(power) ? power : 1.0;
  }
  return bottom + (areaBottom - py) * (top - bottom) / plotArea.height();
}

QPointF PlotView::toPixel(const QPointF& p) const { return QPointF(toPixelX(p.x()), toPixelY(p.y())); }

QRectF PlotView::toPixelRect(const QRectF& r) const {
  const double left = toPixelX(r.x()), bottom = toPixelY(r.y());
  // The height comes out negative for an ordinary rectangle: a bottom at pixel 300 and a top at
  // 100 give y 300 and height -200.
  return QRectF(left, bottom, toPixelX(r.x() + r.width()) - left, toPixelY(r.y() + r.height()) - bottom);
}

// ---- Rectangles ----

void PlotView::normalizeRect(QRectF& r) const {
  const double ex = epsX(r), ey = epsY(r);
  double x = r.x(), w = r.width(), y = r.y(), h = r.height();
  // Whether an axis counts as logarithmic comes from the view and the target, even when r is
  // another rectangle.
  normalizeAxis(x, w, ex, logXActive(), dataRect.x());
  normalizeAxis(y, h, ey, logYActive(), dataRect.y());
  r = QRectF(x, y, w, h);
}

void PlotView::normalizeRects() {
  normalizeRect(viewRect);
  normalizeRect(targetRect);
  normalizeRect(homeRect);
}

QRectF PlotView::homeForBounds(const QRectF& b) const {
  // The margin is measured in pixels under the current view, so on a log axis it is a ratio
  // instead of a distance. For bounds 0 to 100 filling a linear view 400 pixels wide, 20 pixels a
  // side give -5 to 105.
  const double mx = 0.05 * plotArea.width(), my = 0.05 * plotArea.height();
  const double left = fromPixelX(toPixelX(b.x()) - mx);
  const double right = fromPixelX(toPixelX(b.x() + b.width()) + mx);
  const double bottom = fromPixelY(toPixelY(b.y()) + my);
  const double top = fromPixelY(toPixelY(b.y() + b.height()) - my);
  QRectF h(left, bottom, right - left, top - bottom);
  if (!std::isfinite(left) || !std::isfinite(right) || left >= right) {
    // setLeft keeps the right edge and so alters the width; setWidth has to follow it.
    h.setLeft(b.x());
    h.setWidth(b.width());
  }
  if (!std::isfinite(bottom) || !std::isfinite(top) || bottom >= top) {
    h.setTop(b.y());
    h.setHeight(b.height());
  }
  normalizeRect(h);
  return h;
}

QRectF PlotView::stepTowards(const QRectF& from, const QRectF& to, double factor) const {
  const double vl = toPixelX(from.x()), vr = toPixelX(from.x() + from.width());
  const double vb = toPixelY(from.y()), vt = toPixelY(from.y() + from.height());
  const double tl = toPixelX(to.x()), tr = toPixelX(to.x() + to.width());
  const double tb = toPixelY(to.y()), tt = toPixelY(to.y() + to.height());
  // Half the growth in size, in pixels. Unscaled, cx - gx is exactly tl - vl and cx + gx is tr -
  // vr, so each edge would cover the same share of its way.
  double gx = ((tr - tl) - (vr - vl)) / 2;
  double gy = ((tt - tb) - (vt - vb)) / 2;
  // Half the change in width that would give the view the target's aspect at its present height;
  // ay is the same for the height.
  const double ax = ((vt - vb) * (tr - tl) / (tt - tb) - (vr - vl)) / 2;
  const double ay = ((vr - vl) * (tt - tb) / (tr - tl) - (vt - vb)) / 2;
  // The size change that agrees with the change of aspect runs 10 % faster.
  if (sameSign(ax, gx)) gx *= 1.1;
  if (sameSign(ay, gy)) gy *= 1.1;
  const double cx = (tl + tr) / 2 - (vl + vr) / 2;
  const double cy = (tb + tt) / 2 - (vb + vt) / 2;
  // With equal heights, a view of 0 to 100 pixels and a target of 0 to 200, gx is 55 and cx 50. At
  // factor 0.5 the left step of -2.5 is refused, as that edge has arrived, and the right edge
  // moves to 152.5.
  const double left = stepEdge(vl, tl, factor * (cx - gx));
  const double right = stepEdge(vr, tr, factor * (cx + gx));
  const double bottom = stepEdge(vb, tb, factor * (cy - gy));
  const double top = stepEdge(vt, tt, factor * (cy + gy));
  const double x0 = fromPixelX(left), y0 = fromPixelY(bottom);
  return QRectF(x0, y0, fromPixelX(right) - x0, fromPixelY(top) - y0);
}

bool PlotView::isAnimating() const {
  // A difference of up to one pixel counts as arrived.
  const auto apart = [](double a, double b) { return std::abs(a - b) > 1; };
  return apart(toPixelX(targetRect.x()), toPixelX(viewRect.x())) ||
         apart(toPixelX(targetRect.x() + targetRect.width()), toPixelX(viewRect.x() + viewRect.width())) ||
         apart(toPixelY(targetRect.y()), toPixelY(viewRect.y())) ||
         apart(toPixelY(targetRect.y() + targetRect.height()), toPixelY(viewRect.y() + viewRect.height()));
}

void PlotView::zoomTarget(double factor) {
  const double tl = toPixelX(targetRect.x()), tr = toPixelX(targetRect.x() + targetRect.width());
  const double tb = toPixelY(targetRect.y()), tt = toPixelY(targetRect.y() + targetRect.height());
  // A positive factor shrinks the target: 0.5 takes a quarter off each side and halves it, while
  // -0.5 makes it 1.5 times as large. Zooming in and then out by 0.5 therefore ends at 0.75 of the
  // start, not at the start.
  const double dx = factor / 2 * (tr - tl);
  const double dy = factor / 2 * (tb - tt);
  const double left = fromPixelX(tl + dx), right = fromPixelX(tr - dx);
  const double bottom = fromPixelY(tb - dy), top = fromPixelY(tt + dy);
  targetRect = QRectF(left, bottom, right - left, top - bottom);
  normalizeRects();
  update();
}

void PlotView::paintEvent(QPaintEvent* event) {
  // The frame paints first and finishes with its own painter, since a widget can have only one
  // active painter at a time.
  QFrame::paintEvent(event);
  QPainter painter(this);
  paint(painter);
}

// ---- Slots ----

void PlotView::toggleAnimation() { animated = !animated; }

void PlotView::toggleLegend() {
  legendShown = !legendShown;
  update();
}

void PlotView::toggleShowSeries(int index) {
  if (index < 0 || index >= model->seriesCount()) return;
  if (AbstractSeries* series = model->seriesAt(index)) series->visible = !series->visible;
  update();
}

void PlotView::toggleAxes() {
  axesShown = !axesShown;
  update();
}

void PlotView::toggleLogScaleX() {
  logX = !logX;
  applyLogScales();
}

void PlotView::toggleLogScaleY() {
  logY = !logY;
  applyLogScales();
}

void PlotView::applyLogScales() {
  // A view at home has a margin of 5 % on a linear axis, which reaches below zero for data that
  // start near it and would keep a requested log axis linear until the data changed (never, for
  // a finished search). Home is measured again from the data's own bounds instead, so the axis
  // turns logarithmic at once when the data lie above zero; a zoom of the user's own stays.
  const QRectF bounds = model->dataBounds();
  // Waiting means that the log axis is requested and the data lie above zero, but the view or the
  // target still reaches zero or below.
  const bool waitingX = logX && !logXActive() && bounds.x() > 0;
  const bool waitingY = logY && !logYActive() && bounds.y() > 0;
  if ((waitingX || waitingY) && targetAtHome()) {
    // normalizeAxis reads the low edge of dataRect to decide whether a log axis may be kept clear
    // of zero, so it is set before the rectangles are normalized.
    dataRect = bounds;
    // With the bare bounds as view and target the log map is in effect when homeForBounds measures
    // its margin, which then cannot cross zero: bounds of 1 to 100 widen to about 0.79 to 126.
    viewRect = targetRect = homeRect = bounds;
    normalizeRects();
    homeRect = homeForBounds(bounds);
    viewRect = targetRect = homeRect;
    jumpToTarget = true;
  }
  normalizeRects();
  update();
}

void PlotView::enableAnimation(bool on) { animated = on; }

void PlotView::showLegend(bool on) {
  legendShown = on;
  update();
}

void PlotView::zoom(double factor) {
  // A factor of 1 or more would collapse or invert the target; NaN fails the comparison too and is
  // ignored.
  if (std::abs(factor) < 1) zoomTarget(factor);
}

void PlotView::zoomIn(double factor) { zoom(factor); }
void PlotView::zoomOut(double factor) { zoom(-factor); }

void PlotView::pan(QPointF step) {
  // Written as a negation so that a NaN step is dropped along with a zero one.
  if (!(std::abs(step.x()) + std::abs(step.y()) > 0)) return;
  // The step is a fraction of the target's extent in data units, on a log axis too: 0.1 moves 1 to
  // 100 on to 10.9 to 109.9.
  targetRect.translate(step.x() * targetRect.width(), step.y() * targetRect.height());
  normalizeRects();
  update();
}

void PlotView::panUp(double step) { pan(QPointF(0, step)); }
void PlotView::panDown(double step) { pan(QPointF(0, -step)); }
void PlotView::panLeft(double step) { pan(QPointF(-step, 0)); }
void PlotView::panRight(double step) { pan(QPointF(step, 0)); }

void PlotView::resetZoom() {
  // Only the target moves; viewRect is left where it is, so the view can glide home.
  targetRect = homeRect;
  update();
}
