// The paint sequence of the plot view: home and animation, layout of the plot area, titles,
// frame, zero lines, ticks and labels, then the series and the legend over them
// (plot_series_paint.cpp) and the zoom box. Each paint also advances the glide towards the target by one frame.

#include "desktop/plot/plot_helpers.hpp"
#include "desktop/plot/plot_view.hpp"

#include <QLine>
#include <QPainter>
#include <QPen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Equal within a relative 1e-12; never for NaN.
bool nearlyEqual(double a, double b) { return std::abs(a - b) <= 1e-12 * std::min(std::abs(a), std::abs(b)); }

bool nearlyEqual(const QRectF& a, const QRectF& b) {
  return nearlyEqual(a.x(), b.x()) && nearlyEqual(a.y(), b.y()) && nearlyEqual(a.width(), b.width()) &&
         nearlyEqual(a.height(), b.height());
}

// A count from a double, with NaN as 0 and far-out values held where every caller treats
// them as too many or too few.
int countOf(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

// Lines of the axes sit on whole pixels, truncated towards zero. A coordinate that is not a
// number cannot be truncated and draws nothing.
void drawPixelLine(QPainter& painter, double x1, double y1, double x2, double y2) {
  const auto whole = [](double v, int& out) {
    if (!(std::abs(v) < 1e9)) return false;
    out = static_cast<int>(v);
    return true;
  };
  int a = 0, b = 0, c = 0, d = 0;
  if (whole(x1, a) && whole(y1, b) && whole(x2, c) && whole(y2, d)) painter.drawLine(QLine(a, b, c, d));
}

QString tickText(double value) { return formatAxisNumber(value, 'g', 4); }

constexpr int kTextFlags = Qt::TextSingleLine;

}  // namespace

// ---- Ticks ----

QList<double> PlotView::axisTicks(bool logarithmic, double low, double high) {
  if (logarithmic) {
    const double a = std::ceil(std::log10(low));
    const int count = countOf(std::floor(std::log10(high)) - a + 1);
    if (count >= 2) {
      QList<double> ticks;
      ticks.reserve(count);
      for (int i = 0; i < count; ++i) ticks.append(std::pow(10.0, a + i));
      return ticks;
    }
  }
  const double range = high - low;
  double step = std::pow(10.0, std::floor(std::log10(range)));
  double first = std::ceil(low / step) * step;
  int n = countOf(1 + (high - first) / step);
  bool degenerate = false;
  if (n <= 5) {
    step = n < 2 ? step / 10 : n == 2 ? step / 5 : step / 2;
    first = std::ceil(low / step) * step;
    n = countOf(1 + (high - first) / step);
    degenerate = !(step > 0) || high <= low || n < 2 || n > 100;
  } else {
    degenerate = !(step > 0) || high <= low || n > 100;
  }
  if (degenerate) return {low, high};
  QList<double> ticks;
  ticks.reserve(n);
  // As sums, so that the tick at zero comes out exactly 0.
  for (int i = 0; i < n; ++i) ticks.append(first + i * step);
  return ticks;
}

QList<double> PlotView::minorAxisTicks(bool logarithmic, double low, double high) {
  if (!logarithmic) return {};
  const double a = std::ceil(std::log10(low));
  const int count = countOf(std::floor(std::log10(high)) - a + 1);
  if (count < 2) return {};
  QList<double> ticks;
  for (int j = -1; j <= count; ++j) {
    const double decade = std::pow(10.0, a + j);
    const double next = std::pow(10.0, a + j + 1);
    for (int k = 0; k <= 8; ++k) {
      const double v = decade + k * (next - decade) / 9;
      if (low < v && v < high) ticks.append(v);
    }
  }
  return ticks;
}

QSizeF PlotView::maxLabelSize(QPainter& painter, const QList<double>& values) {
  double width = 0, height = 0;
  for (const double v : values) {
    const QRectF r = painter.boundingRect(QRectF(), kTextFlags | Qt::AlignTop | Qt::AlignLeft, tickText(v));
    width = std::max(width, r.width());
    height = std::max(height, r.height());
  }
  return QSizeF(width, height);
}

// ---- The paint sequence ----

void PlotView::paint(QPainter& painter) { paintFrame(painter); }

bool PlotView::targetAtHome() const { return nearlyEqual(targetRect, homeRect); }

bool PlotView::paintFrame(QPainter& painter) {
  // Home follows the data, measured with the plot area of the previous paint; a view at home
  // keeps showing all data as they change.
  const QRectF newHome = homeForBounds(model->dataBounds());
  if (targetAtHome()) targetRect = newHome;
  homeRect = newHome;

  if (jumpToTarget || !animated || !isAnimating() || model->seriesCount() == 0 ||
      !nearlyEqual(model->dataBounds(), dataRect)) {
    viewRect = targetRect;
    if (mode == Idle && previousMode == ZoomBox) previousMode = Idle;  // the box zoom has landed
    jumpToTarget = false;
  }
  dataRect = model->dataBounds();
  normalizeRects();

  // The plot area: inside the frame, less the titles and the tick labels.
  const QRect frame = frameRect();
  const int fw = frameWidth();
  plotArea = QRectF(frame.left() + fw, frame.top() + fw, frame.right() - frame.left() - 2 * fw,
                    frame.bottom() - frame.top() - 2 * fw);
  painter.setPen(Qt::black);
  if (!title.isEmpty()) {
    QRectF text;
    painter.drawText(plotArea, kTextFlags | Qt::AlignTop | Qt::AlignHCenter, title, &text);
    plotArea.setTop(text.bottom() + 4);
  }
  const bool legendAbove = legendPlace == LegendPlace::Above && legendShown && model->seriesCount() > 0;
  // Its line is kept here and drawn once the plot area's sides are known, to end where it ends;
  // it may begin left of the plot area, over the tick labels and the axis title.
  QRectF legendLine;
  if (legendAbove) {
    legendLine = QRectF(plotArea.left(), plotArea.top(), plotArea.width(), painter.fontMetrics().height() + 2);
    plotArea.setTop(legendLine.bottom() + 2);
  }
  if (!xLabel.isEmpty()) {
    QRectF text;
    painter.drawText(plotArea, kTextFlags | Qt::AlignBottom | Qt::AlignHCenter, xLabel, &text);
    plotArea.setBottom(text.top() - 4);
  }
  if (!yLabel.isEmpty()) {
    QRectF text;
    drawRotatedText(painter, plotArea, kTextFlags | Qt::AlignTop | Qt::AlignHCenter, yLabel, &text);
    plotArea.setLeft(text.right() + 4);
  }

  // In data coordinates a rectangle's y is its bottom edge.
  const double viewLeft = viewRect.x(), viewRight = viewRect.x() + viewRect.width();
  const double viewBottom = viewRect.y(), viewTop = viewRect.y() + viewRect.height();
  const QList<double> majorX = axisTicks(logXActive(), viewLeft, viewRight);
  const QList<double> majorY = axisTicks(logYActive(), viewBottom, viewTop);
  const QSizeF xLabels = maxLabelSize(painter, majorX);
  const QSizeF yLabels = maxLabelSize(painter, majorY);
  const double labelWidth = yLabels.width() > 24 ? yLabels.width() : 24;
  plotArea.setLeft(plotArea.left() + labelWidth + 4);
  plotArea.setRight(plotArea.right() - labelWidth / 2);
  plotArea.setBottom(plotArea.bottom() - (xLabels.height() + 4));
  if (title.isEmpty()) plotArea.setTop(plotArea.top() + xLabels.height() / 2);
  normalizeRects();

  // Whether this paint's layout moved home on screen (first paint, resize, new label sizes):
  // then another frame follows.
  const QRectF movedHome = homeForBounds(model->dataBounds());
  const auto pixelDistance = [this](const QPointF& a, const QPointF& b) {
    const QPointF d = toPixel(a) - toPixel(b);
    return std::abs(d.x()) + std::abs(d.y());
  };
  const auto bottomLeft = [](const QRectF& r) { return QPointF(r.x(), r.y()); };
  const auto topRight = [](const QRectF& r) { return QPointF(r.x() + r.width(), r.y() + r.height()); };
  const bool homeMoved = pixelDistance(bottomLeft(homeRect), bottomLeft(movedHome)) > 0.5 ||
                         pixelDistance(topRight(homeRect), topRight(movedHome)) > 0.5;

  painter.fillRect(plotArea, Qt::white);
  if (isAnimating() && previousMode == ZoomBox) {
    QPen outline(Qt::lightGray, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(toPixelRect(targetRect).normalized() & plotArea);
  }
  painter.setPen(QColor(220, 220, 220));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plotArea);

  const double areaBottom = plotArea.y() + plotArea.height();
  if (axesShown) {
    painter.setPen(QColor(222, 222, 222));
    if (viewLeft < 0 && 0 < viewRight) {
      const double x = toPixelX(0);
      painter.drawLine(QLineF(x, plotArea.top() + 2, x, areaBottom - 2));
    }
    if (viewBottom < 0 && 0 < viewTop) {
      const double y = toPixelY(0);
      painter.drawLine(QLineF(plotArea.left() + 2, y, plotArea.right() - 2, y));
    }
  }

  // Ticks and labels, whether or not the zero lines are shown.
  const QPen majorPen(QColor(220, 220, 220));
  // On a narrow plot the labels of neighbouring ticks would run into each other: a label is
  // left out where it would reach within a gap of the last one drawn, its tick still drawn.
  double lastLabelRight = -std::numeric_limits<double>::infinity();
  for (const double t : majorX) {
    const double px = toPixelX(t);
    QRectF box(0, areaBottom + 4, plotArea.width(), xLabels.height());
    setRectCenterX(box, px);
    painter.setPen(Qt::black);
    const QString label = tickText(t);
    const double half = painter.fontMetrics().horizontalAdvance(label) / 2.0;
    if (px - half >= lastLabelRight + 4) {
      painter.drawText(box, kTextFlags | Qt::AlignTop | Qt::AlignHCenter, label);
      lastLabelRight = px + half;
    }
    painter.setPen(majorPen);
    drawPixelLine(painter, px, areaBottom - 5, px, areaBottom);
  }
  painter.setPen(QColor(150, 150, 150));
  for (const double t : minorAxisTicks(logXActive(), viewLeft, viewRight)) {
    const double px = toPixelX(t);
    drawPixelLine(painter, px, areaBottom - 3, px, areaBottom);
  }
  // The same on the vertical axis, which is drawn upwards from its lowest tick.
  double lastLabelTop = std::numeric_limits<double>::infinity();
  for (const double t : majorY) {
    const double py = toPixelY(t);
    QRectF box(0, 0, plotArea.left() - 4, yLabels.height());
    setRectCenterY(box, py);
    painter.setPen(Qt::black);
    if (py + yLabels.height() / 2 <= lastLabelTop - 2) {
      painter.drawText(box, kTextFlags | Qt::AlignVCenter | Qt::AlignRight, tickText(t));
      lastLabelTop = py - yLabels.height() / 2;
    }
    painter.setPen(majorPen);
    drawPixelLine(painter, plotArea.left(), py, plotArea.left() + 5, py);
  }
  painter.setPen(majorPen);
  for (const double t : minorAxisTicks(logYActive(), viewBottom, viewTop)) {
    const double py = toPixelY(t);
    drawPixelLine(painter, plotArea.left(), py, plotArea.left() + 3, py);
  }

  if (legendAbove) {
    legendLine.setRight(plotArea.right());
    paintLegendLine(painter, legendLine);
  }

  painter.setClipRect(QRectF(plotArea.left() + 2, plotArea.top() + 2, plotArea.width() - 3, plotArea.height() - 3),
                      Qt::IntersectClip);
  if ((viewRect.x() + viewRect.width()) - viewRect.x() <= 0 || (viewRect.y() + viewRect.height()) - viewRect.y() <= 0)
    return homeMoved;

  if (!layoutOnly_) {
    paintSeriesList(painter);
    // Over the series, so that many points (100000 rows make a solid block) never hide it.
    if (legendShown && !legendAbove && model->seriesCount() > 0) paintLegend(painter);
    paintZoomBox(painter);
  }

  // The only animation driver: a single-shot frame while the view moves or the layout moved
  // home; at rest nothing is scheduled.
  if (homeMoved || (animated && isAnimating())) {
    viewRect = stepTowards(viewRect, targetRect, 0.5);
    normalizeRects();
    QTimer::singleShot(20, this, qOverload<>(&QWidget::update));
  }
  return homeMoved;
}

void PlotView::paintZoomBox(QPainter& painter) {
  if (mode != ZoomBox) return;
  if (!(std::abs(anchorPos.x() - currentPos.x()) > 1e-12 || std::abs(anchorPos.y() - currentPos.y()) > 1e-12)) return;
  painter.setPen(Qt::red);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(anchorPos, currentPos).normalized());
  // Guides on the bottom and left edges mark the box's x and y ranges.
  const double areaBottom = plotArea.y() + plotArea.height();
  if (currentPos.y() < areaBottom)
    painter.drawLine(QLineF(anchorPos.x(), areaBottom - 2, currentPos.x(), areaBottom - 2));
  if (currentPos.x() > plotArea.left())
    painter.drawLine(QLineF(plotArea.left() + 2, anchorPos.y(), plotArea.left() + 2, currentPos.y()));
}
