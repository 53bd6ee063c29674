#include "desktop/shell/program_icon.hpp"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace {

// The program's blue (the selection colour of its tables) and the red of its name.
const QColor tileColour(0, 163, 204);
const QColor pointColour(210, 25, 58);

// The curve y = x^1.5 over the unit square, flipped for the screen: low on the left, rising to
// the right, as the first example's law runs.
QPointF curvePoint(double x, const QRectF& box) {
  const double y = std::pow(x, 1.5);
  return {box.left() + x * box.width(), box.bottom() - y * box.height()};
}

QPixmap drawn(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  const QRectF tile(0.5, 0.5, s - 1, s - 1);
  painter.setPen(Qt::NoPen);
  painter.setBrush(tileColour);
  painter.drawRoundedRect(tile, s * 0.18, s * 0.18);

  const QRectF box = tile.adjusted(s * 0.2, s * 0.2, -s * 0.2, -s * 0.2);
  QPainterPath curve(curvePoint(0, box));
  for (int i = 1; i <= 32; ++i) curve.lineTo(curvePoint(i / 32.0, box));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, std::max(1.5, s / 14), Qt::SolidLine, Qt::RoundCap));
  painter.drawPath(curve);

  // Measured points a little off the curve, as data lie.
  const double offsets[][2] = {{0.14, 0.2}, {0.5, -0.2}, {0.8, 0.17}};
  const double radius = std::max(1.6, s / 12);
  painter.setPen(QPen(Qt::white, std::max(1.0, s / 40)));
  painter.setBrush(pointColour);
  for (const auto& [x, dy] : offsets) {
    const QPointF p = curvePoint(x, box) + QPointF(0, dy * box.height());
    painter.drawEllipse(p, radius, radius);
  }
  return pixmap;
}

}  // namespace

QIcon programIcon() {
  static const QIcon icon = [] {
    QIcon made;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) made.addPixmap(drawn(size));
    return made;
  }();
  return icon;
}
