// The legend and the series of one paint. Large series are thinned to about 100000 visited
// indexes, dots are merged per screen cell, and antialiasing is dropped for large counts while
// the view moves, so that a paint stays quick whatever the data.

#include "desktop/plot/plot_helpers.hpp"
#include "desktop/plot/plot_view.hpp"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace {

bool finite(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

QPen linePen(const SeriesStyle& style, Qt::PenCapStyle cap, Qt::PenJoinStyle join) {
  return QPen(QBrush(style.lineColor), style.lineWidth, static_cast<Qt::PenStyle>(style.lineStyle), cap, join);
}

void drawDot(QPainter& painter, const QPointF& centre, double radius) {
  painter.drawEllipse(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius));
}

// One dot per screen cell: the cell's latest index and its pixel position.
struct Cell {
  int index;
  QPointF pixel;
};

std::int64_t cellKey(std::int64_t column, std::int64_t row) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(column) << 32 | static_cast<std::uint32_t>(row));
}

// Cell coordinates as ints; a pixel far outside any screen is held there, so that the cast
// stays defined (points reach this only inside the view, within the plot area).
std::int64_t cellCoordinate(double v) { return static_cast<std::int64_t>(std::clamp(std::floor(v), -2e9, 2e9)); }

// Pixels per segment budget of a function curve: a walk that does not end on its own is cut.
int segmentLimit(const QRectF& area) { return static_cast<int>(std::min(8 * area.width() + 16, 1e9)); }

// From this many dots or line segments on, they are stamped: a filled circle is a curved path
// for the painter, a stamp is a blit.
constexpr int kStampFrom = 2000;

// Filled circles of one colour and radius, rendered once per eighth-pixel position with the
// antialiasing in effect, and then copied wherever a circle is drawn. The centre lands within
// a sixteenth of a pixel of where it was asked for.
class CircleStamp {
  static constexpr int kPhases = 8;

 public:
  CircleStamp(const QColor& colour, double radius, bool antialiased)
      : colour_(colour), radius_(radius), antialiased_(antialiased), margin_(static_cast<int>(std::ceil(radius)) + 1) {}

  // Centres outside `area` by more than the radius are off the plot and not drawn.
  void draw(QPainter& painter, const QPointF& centre, const QRectF& area) {
    if (!(centre.x() > area.left() - margin_ && centre.x() < area.right() + margin_ &&
          centre.y() > area.top() - margin_ && centre.y() < area.bottom() + margin_))
      return;
    const auto eighths = [](double v) { return static_cast<int>(std::floor(v * kPhases + 0.5)); };
    const int qx = eighths(centre.x()), qy = eighths(centre.y());
    const int ix = qx >> 3, iy = qy >> 3;  // floor division by 8
    painter.drawImage(QPoint(ix - margin_, iy - margin_), stamp(qx & 7, qy & 7));
  }

 private:
  const QImage& stamp(int px, int py) {
    QImage& image = stamps_[py * kPhases + px];
    if (image.isNull()) {
      const int side = 2 * margin_ + 2;
      image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing, antialiased_);
      painter.setPen(Qt::NoPen);
      painter.setBrush(colour_);
      drawDot(painter, QPointF(margin_ + px / double(kPhases), margin_ + py / double(kPhases)), radius_);
    }
    return image;
  }

  QColor colour_;
  double radius_;
  bool antialiased_;
  int margin_;
  QImage stamps_[kPhases * kPhases];
};

// From this many visited points per pixel of width on, a line is drawn through each pixel
// column's extremes only.
constexpr double kColumnPointsFrom = 4;

// Of each run of points in one pixel column, the first, the lowest, the highest and the last, in
// their order: the lines through them cover what the lines through every point of the run cover
// (a column a pixel wide, from its lowest to its highest point, entered and left where the run
// enters and leaves it), with a few lines per column instead of one per point. Points without a
// value stay where they are, as the breaks they are.
void keepColumnExtremes(std::vector<QPointF>& path) {
  std::size_t out = 0;
  std::size_t i = 0;
  while (i < path.size()) {
    if (!finite(path[i])) {
      path[out++] = path[i++];
      continue;
    }
    const std::int64_t column = cellCoordinate(path[i].x());
    std::size_t lowest = i, highest = i, end = i + 1;
    while (end < path.size() && finite(path[end]) && cellCoordinate(path[end].x()) == column) {
      if (path[end].y() < path[lowest].y()) lowest = end;
      if (path[end].y() > path[highest].y()) highest = end;
      ++end;
    }
    std::size_t kept[] = {i, lowest, highest, end - 1};
    std::sort(std::begin(kept), std::end(kept));
    const QPointF points[] = {path[kept[0]], path[kept[1]], path[kept[2]], path[kept[3]]};
    for (int k = 0; k < 4; ++k)
      if (k == 0 || kept[k] != kept[k - 1]) path[out++] = points[k];
    i = end;
  }
  path.resize(out);
}

}  // namespace

double identityFunction(double x) { return x; }

bool PlotView::smoothFor(int count) const {
  return count < 2000 || (count < 20000 && !isAnimating() && mode != ZoomBox && mode != Pan);
}

void PlotView::paintSeriesList(QPainter& painter) {
  // The count is read anew each round: nothing here changes it, but a series may be large
  // enough to change the view.
  for (int i = 0; i < model->seriesCount(); ++i) {
    const AbstractSeries* series = model->seriesAt(i);
    if (!series || !series->visible) continue;
    if (series->isDiscrete()) paintDiscreteSeries(painter, *series);
    if (series->isFunction()) paintFunctionSeries(painter, *series);
  }
}

void PlotView::paintDiscreteSeries(QPainter& painter, const AbstractSeries& series) {
  const SeriesStyle& style = series.style;
  const int n = series.size();
  if (n <= 0) return;
  // Large plots never glide: the rest of this paint and the next use the target.
  if (n > 10000) {
    jumpToTarget = true;
    viewRect = targetRect;
  }
  const int stride = std::max(1, n / 100000);

  // An expression series evaluates its points once for this paint, by whole columns, unless
  // the thinning leaves so few of them that one evaluation per visited index is cheaper.
  QList<QPointF> evaluated;
  if (const auto* expression = dynamic_cast<const ExpressionSeries*>(&series); expression && stride <= 8) {
    evaluated = expression->allPoints();
    if (evaluated.size() != n) evaluated.clear();
  }
  const auto pointAt = [&](int j) { return evaluated.isEmpty() ? series.point(j) : evaluated[j]; };

  if (style.showLine && n > 1) {
    const bool smooth = smoothFor(n);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    painter.setBrush(Qt::NoBrush);
    // The visited points in pixels; the last one is the series' end when it is its last index.
    std::vector<QPointF> path;
    path.reserve(static_cast<std::size_t>(std::min(n, 100001)));
    path.push_back(toPixel(pointAt(0)));
    int lastVisited = 0;
    for (int j = 1; j < n; j += stride) {
      path.push_back(toPixel(pointAt(j)));
      lastVisited = j;
    }
    if (static_cast<double>(path.size()) > kColumnPointsFrom * plotArea.width()) keepColumnExtremes(path);
    const bool endsAtLast = lastVisited == n - 1;

    QVector<QLineF> lines;
    lines.reserve(static_cast<qsizetype>(path.size()));
    QPointF from = path.front();
    for (std::size_t k = 1; k < path.size(); ++k) {
      const QPointF to = path[k];
      // A point without a value breaks the line; segments off the plot area are not drawn.
      if (!finite(from) || !finite(to) || !segmentTouchesRect(plotArea, QLineF(from, to))) {
        from = to;
        continue;
      }
      if (!(endsAtLast && k == path.size() - 1)) {
        // Short diagonal steps merge into the next longer segment; short horizontal or
        // vertical ones (step curves) stay.
        const QPointF d = to - from;
        const double manhattan = std::abs(d.x()) + std::abs(d.y());
        if (manhattan < 2 && !(manhattan > 0 && d.x() * d.y() == 0)) continue;
      }
      lines.append(QLineF(from, to));
      from = to;
    }
    if (lines.size() >= kStampFrom && static_cast<Qt::PenStyle>(style.lineStyle) == Qt::SolidLine) {
      // Many solid segments: flat-capped lines take the rasteriser's quick path, and stamped
      // circles at their ends make up the round caps, the same shape.
      painter.setPen(linePen(style, Qt::FlatCap, Qt::RoundJoin));
      painter.drawLines(lines);
      CircleStamp cap(style.lineColor, style.lineWidth / 2, smooth);
      QPointF last(std::numeric_limits<double>::quiet_NaN(), 0);
      for (const QLineF& line : lines) {
        if (line.p1() != last) cap.draw(painter, line.p1(), plotArea);
        cap.draw(painter, line.p2(), plotArea);
        last = line.p2();
      }
    } else {
      painter.setPen(linePen(style, Qt::RoundCap, Qt::RoundJoin));
      painter.drawLines(lines);
    }
    painter.restore();
  }

  if (style.showPoints) {
    // A series with dots of its own draws those, thinned alike, and no weight circles.
    const auto* own = dynamic_cast<const PointSeries*>(&series);
    const bool apart = own != nullptr && !own->dots.isEmpty();
    const int dotCount = apart ? static_cast<int>(own->dots.size()) : n;
    const int dotStride = apart ? std::max(1, dotCount / 100000) : stride;
    // Cells cell / √2 pixels wide, so that one dot of radius pointSize covers its cell; a
    // later point in an occupied cell replaces the earlier one.
    const double cell = std::max(style.pointSize, 1.0);
    const double scale = std::sqrt(2.0) / cell;
    QHash<std::int64_t, Cell> cells;
    cells.reserve(dotCount / dotStride);
    for (int j = 0; j < dotCount; j += dotStride) {
      const QPointF p = apart ? own->dots[j] : pointAt(j);
      if (!finite(p) || !viewRect.contains(p)) continue;
      const QPointF pixel = toPixel(p);
      if (!finite(pixel)) continue;
      const std::int64_t key = cellKey(cellCoordinate(pixel.x() * scale + 0.5), cellCoordinate(pixel.y() * scale + 0.5));
      cells.insert(key, Cell{j, pixel});
    }
    const int count = static_cast<int>(cells.size());

    if (smoothFor(count)) {
      painter.save();
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setPen(QPen(QBrush(QColor(200, 200, 200)), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
      painter.setBrush(Qt::NoBrush);
      for (const Cell& c : cells) {
        const double w = apart ? 0.0 : series.weight(c.index);
        if (std::isfinite(w) && w > 0) drawDot(painter, c.pixel, w * 4 * style.pointSize);
      }
      painter.restore();
    }

    painter.save();
    const bool smooth = smoothFor(count);
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.pointColor);
    if (count >= kStampFrom) {
      CircleStamp dot(style.pointColor, style.pointSize, smooth);
      for (const Cell& c : cells) dot.draw(painter, c.pixel, plotArea);
    } else {
      for (const Cell& c : cells) drawDot(painter, c.pixel, style.pointSize);
    }
    painter.restore();
  }
}

void PlotView::paintFunctionSeries(QPainter& painter, const AbstractSeries& series) {
  // Long tick labels on a small view can leave no plot area; the walk would not end there.
  if (!(plotArea.width() > 0 && plotArea.height() > 0)) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, !isAnimating() && mode != ZoomBox && mode != Pan);
  painter.setPen(linePen(series.style, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  const int limit = segmentLimit(plotArea);
  QVector<QLineF> lines;
  QLineF segment(0, 0, 0, 0);
  series.beginCurve(viewRect, segment);
  while (lines.size() < limit && series.nextCurveSegment(viewRect, segment, *this))
    lines.append(QLineF(toPixelX(segment.x1()), toPixelY(segment.y1()), toPixelX(segment.x2()), toPixelY(segment.y2())));
  painter.drawLines(lines);
  painter.restore();
}

namespace {

// A series' legend sample between `left` and `right` on the height `middle`: its line, its dot
// in the middle, or both.
void drawLegendSample(QPainter& painter, const AbstractSeries& series, double left, double right, double middle) {
  const SeriesStyle& style = series.style;
  if (style.showLine || series.isFunction()) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(linePen(style, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QLineF(left, middle, right, middle));
    painter.restore();
  }
  if (style.showPoints && series.size() > 0) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    // Full strength and at least 3 pixels in the legend, however faint and small the points
    // of a crowded plot are drawn.
    QColor sample = style.pointColor;
    sample.setAlpha(255);
    painter.setBrush(sample);
    drawDot(painter, QPointF((left + right) / 2, middle), std::max(style.pointSize, 3.0));
    painter.restore();
  }
}

constexpr double kSampleWidth = 24;

}  // namespace

void PlotView::paintLegend(QPainter& painter) {
  constexpr int kNameFlags = Qt::TextSingleLine | Qt::AlignVCenter | Qt::AlignRight;
  int visible = 0;
  double width = 0, height = 0;
  for (int i = 0; i < model->seriesCount(); ++i) {
    const AbstractSeries* series = model->seriesAt(i);
    if (!series || !series->visible) continue;
    ++visible;
    const QRectF r = painter.boundingRect(QRectF(), kNameFlags, series->name);
    width = std::max(width, r.width());
    height = std::max(height, r.height());
  }
  const double rowHeight = height + 2;
  const QRectF box(plotArea.right() - width - 48, plotArea.top(), width + 48, rowHeight * visible + 2);
  painter.setPen(QColor(230, 230, 230));
  painter.setBrush(QColor(255, 255, 255, 240));
  painter.drawRect(box);

  // Names right-aligned in their rows, the samples to their right.
  QRectF row(box.x() + 8, box.y() + 1, width, rowHeight);
  for (int i = 0; i < model->seriesCount(); ++i) {
    const AbstractSeries* series = model->seriesAt(i);
    if (!series || !series->visible) continue;
    drawLegendSample(painter, *series, row.right() + 8, box.right() - 8, row.y() + row.height() / 2);
    painter.setPen(QColor(150, 150, 150));
    painter.drawText(row, kNameFlags, series->name);
    row.translate(0, rowHeight);
  }
}

void PlotView::paintLegendLine(QPainter& painter, const QRectF& line) {
  constexpr int kNameFlags = Qt::TextSingleLine | Qt::AlignVCenter | Qt::AlignLeft;
  constexpr double kGap = 10;
  // Each entry is its sample, 4 pixels, its name; entries kGap apart.
  double total = 0;
  for (int i = 0; i < model->seriesCount(); ++i) {
    const AbstractSeries* series = model->seriesAt(i);
    if (!series || !series->visible) continue;
    if (total > 0) total += kGap;
    total += kSampleWidth + 4 + painter.boundingRect(QRectF(), kNameFlags, series->name).width();
  }
  painter.save();
  double x = std::max(line.left(), line.right() - total);
  const double middle = line.y() + line.height() / 2;
  for (int i = 0; i < model->seriesCount(); ++i) {
    const AbstractSeries* series = model->seriesAt(i);
    if (!series || !series->visible) continue;
    drawLegendSample(painter, *series, x, x + kSampleWidth, middle);
    x += kSampleWidth + 4;
    QRectF name;
    painter.setPen(QColor(110, 110, 110));
    painter.drawText(QRectF(x, line.y(), std::max(0.0, line.right() - x), line.height()), kNameFlags, series->name,
                     &name);
    x = name.right() + kGap;
  }
  painter.restore();
}
