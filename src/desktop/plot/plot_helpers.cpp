/*
 * Computes series and scale colours, shortens number text for labels, and does small rectangle and
 * painter work. The colour functions reduce an index or a position to a hue or a palette mix, then
 * build the colour through rgbColor, which clamps each channel, or through hsvColor, which passes
 * its values on as given. Nothing is kept between calls except the constant palette.
 */
#include "desktop/plot/plot_helpers.hpp"

#include <QPainter>
#include <QPen>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

const std::array<QColor, 5>& palette() {
  static const std::array<QColor, 5> colours = {QColor(0, 163, 204), QColor(112, 189, 46), QColor(237, 182, 25),
                                                QColor(233, 114, 0), QColor(177, 35, 62)};
  return colours;
}

// A Qt 6 colour keeps float channels outside [0, 1] as extended RGB instead of clamping them.
float channel(double v) { return static_cast<float>(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0)); }

QColor rgbColor(double r, double g, double b) {
  QColor c;
  c.setRgbF(channel(r), channel(g), channel(b));
  return c;
}

QColor hsvColor(double hue, double saturation, double value, double alpha) {
  return QColor::fromHsvF(static_cast<float>(hue), static_cast<float>(saturation), static_cast<float>(value),
                          static_cast<float>(alpha));
}

}  // namespace

QColor seriesColor(int index, int count, bool reversed) {
  // Short lists count as five. With count 12, index 0 has level 11 / 5 = 2 and keeps a quarter of
  // its colour, index 2 has level 1 and keeps half, and index 7 has level 0 and is pure.
  const int n = count > 4 ? count : 5;
  // The second modulo brings a negative index into range: -1 becomes n - 1.
  const int r = (index % n + n) % n;
  const int p = r % 5;
  const QColor& base = palette()[reversed ? 4 - p : p];
  const int level = std::max(0, n - r - 1) / 5;
  const double t = std::pow(0.5, level);
  return rgbColor((1 - t) + t * base.redF(), (1 - t) + t * base.greenF(), (1 - t) + t * base.blueF());
}

QColor paletteGradientColor(double position) {
  if (std::isnan(position)) return QColor();
  const double s = std::clamp(position, 0.0, 1.0) * 4;
  // Position 1 gives s = 4; holding i at 3 keeps i + 1 inside the palette and yields the last
  // colour with share 1. Position 0.6 gives s = 2.4, so 0.4 of the way from the third colour to
  // the fourth.
  const int i = std::min(3, static_cast<int>(s));
  return blendColors(palette()[i], palette()[i + 1], s - i);
}

QColor indexedColor(int index, int count) {
  double e;
  // Up to three entries step by thirds of the hue circle, four to six by sixths, more by 1 /
  // count. A count of 0 also lands here, so the modulo by count never sees zero.
  if (count <= 3) e = (index % 3) / 3.0;
  else if (count <= 6) e = (index % count) / 6.0;
  else e = static_cast<double>(index % count) / count;
  double hue = 1 - e - 1.0 / 3;
  if (hue < 0) hue += 1;
  return hsvColor(hue, 1, 0.75, 1);
}

QColor fractionColor(double fraction, double value, double saturation, double alpha) {
  return hsvColor(1.0 / 3 - fraction / 3, saturation, value, alpha);
}

QColor blendColors(const QColor& a, const QColor& b, double x) {
  return rgbColor((1 - x) * a.redF() + x * b.redF(), (1 - x) * a.greenF() + x * b.greenF(),
                  (1 - x) * a.blueF() + x * b.blueF());
}

QColor spectrumColor(double x, double value, double saturation, double alpha) {
  // At x = 0 the hue is -1/3, wrapped to 2/3 (blue); x = 0.4 reaches 0 (red) and x = 1 ends at 1/2
  // (cyan).
  double hue = 5.0 / 6 * x - 1.0 / 3;
  if (hue < 0) hue += 1;
  return hsvColor(hue, saturation, value, alpha);
}

QColor hueRangeColor(int index, int count, double hue0, double hue1) {
  // Dividing by count - 1 lets the last index reach hue1; a count of 1 or less alternates between
  // the two hues instead of dividing by zero.
  const double t = count <= 1 ? index % 2 : static_cast<double>(index % count) / (count - 1);
  // From 0.8 to 0.2 the sweep runs to 1.2, through red; a hue of 1.1 is brought back to 0.1 below.
  if (hue0 > hue1) hue1 += 1;
  double hue = (1 - t) * hue0 + t * hue1;
  if (hue > 1) hue -= 1;
  else if (hue < 0) hue += 1;
  return hsvColor(hue, 1, 0.75, 1);
}

QString formatAxisNumber(double value, char format, int precision) {
  const double magnitude = std::abs(std::log10(std::abs(value)));
  // With precision 4, 12345.678 has magnitude 4.09, below 6, and is written with six digits as
  // 12345.7.
  if (format == 'g' && precision + 2 > magnitude) precision += 2;
  QString text = QString::number(value, format, precision);
  if (text.contains(QLatin1Char('e'), Qt::CaseInsensitive)) {
    // Longer patterns come first: were "e+" replaced before "e+0", "e+07" would become "e07" and
    // keep its zero.
    static const std::array<std::pair<const char*, const char*>, 5> replacements = {
        {{"e+00", "e"}, {"e+0", "e"}, {"e+", "e"}, {"e-00", "e-"}, {"e-0", "e-"}}};
    for (const auto& [from, to] : replacements)
      text.replace(QLatin1String(from), QLatin1String(to), Qt::CaseInsensitive);
  }
  return text;
}

double epsX(const QRectF& r) { return std::max(std::abs(r.x() + r.width() / 2) * 1e-10, 1e-30); }
double epsY(const QRectF& r) { return std::max(std::abs(r.y() + r.height() / 2) * 1e-10, 1e-30); }

void setRectCenterX(QRectF& rect, double x) { rect.moveLeft(x - rect.width() / 2); }
void setRectCenterY(QRectF& rect, double y) { rect.moveTop(y - rect.height() / 2); }

bool segmentTouchesRect(const QRectF& rect, const QLineF& segment) {
  // A segment wholly inside crosses no edge, so its ends are tested first.
  if (rect.contains(segment.p1()) || rect.contains(segment.p2())) return true;
  const QLineF edges[] = {QLineF(rect.topLeft(), rect.bottomLeft()), QLineF(rect.topLeft(), rect.topRight()),
                          QLineF(rect.topRight(), rect.bottomRight()), QLineF(rect.bottomLeft(), rect.bottomRight())};
  for (const QLineF& edge : edges)
    if (segment.intersects(edge) == QLineF::BoundedIntersection) return true;
  return false;
}

void drawRotatedText(QPainter& painter, const QRectF& rect, int flags, const QString& text, QRectF* boundingRect) {
  painter.save();
  // With the origin at the bottom left corner and a quarter turn back, the local x axis runs up
  // the rectangle, hence the swapped sides of `turned`.
  painter.translate(rect.x(), rect.y() + rect.height());
  painter.rotate(-90);
  const QRectF turned(0, 0, rect.height(), rect.width());
  if (boundingRect) {
    QRectF drawn;
    // The bounds are mapped before restore(), while the painter still holds the rotation.
    painter.drawText(turned, flags, text, &drawn);
    *boundingRect = painter.transform().mapRect(drawn);
  } else {
    painter.drawText(turned, flags, text);
  }
  painter.restore();
}

void drawFrameBorder(QPixmap& pixmap, const QColor& colour, double width) {
  QPainter painter(&pixmap);
  painter.setPen(QPen(QBrush(colour), width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter.setBrush(Qt::NoBrush);
  // The pen is centred on its path, so half its width is inset: width 4 covers pixels 0 to 4 from
  // the edge.
  painter.drawRect(QRectF(width / 2, width / 2, pixmap.width() - width, pixmap.height() - width));
}
