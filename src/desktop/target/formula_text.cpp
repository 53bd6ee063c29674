/*
 * Turns runs of text into boxes, paints them on request, and supplies the rectangle moves that
 * keep runs on a common axis. variableTextBox splits a name with splitVariableText and hands the
 * pieces to textBox, while stretchedGlyphBox works apart from them with two fonts. The font is set
 * before the text is measured, because the painter measures with its current font. Measuring and
 * drawing share their arithmetic, so the draw flag adds painting without changing the box.
 */
#include "desktop/target/formula_text.hpp"

#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Keeps small subscripts and nested exponents from shrinking further, and keeps the pixel size
// positive, as QFont requires, even for a size of 0.
constexpr int minimumPixelSize = 6;
constexpr double subscriptScale = 2.0 / 3.0;

// textBox measures and draws with these same flags, so the text is laid out in both cases alike.
constexpr int runFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
constexpr int stretchedFlags =
    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;

// Size 12 with the factor 8/7 is 13.71 and gives 14; size 3 is 3.43, rounds to 3 and is lifted to
// 6.
int roundedPixelSize(double size, double factor) {
  return std::max(minimumPixelSize, static_cast<int>(std::floor(size * factor + 0.5)));
}

// Whole-text matches with Unicode classes, so that \w and \d also take Greek letters and other
// scripts' digits ("α1" is α with the subscript 1).
const QRegularExpression& underscorePattern() {
  // An underscore must be followed by one word character or by a run of digits and signs up to the
  // end: "x_a" and "x_12" match, while "x_ab" matches neither pattern and becomes one italic run.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral(R"(\w+_(\w|(\d|\W)+))")),
      QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

// Since \w takes digits too, a match does not tell where the digits begin; firstDigit looks for
// that place separately.
const QRegularExpression& trailingPattern() {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral(R"(\w+(\d|\W)+)")),
      QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

// Without a digit the result is the length, so "x'" splits into the whole name and an empty
// subscript.
qsizetype firstDigit(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i)
    if (text.at(i).isDigit()) return i;
  return text.size();
}

}  // namespace

int formulaPixelSize(double size) { return roundedPixelSize(size, 8.0 / 7.0); }

int stretchedGlyphPixelSize(double size) { return roundedPixelSize(size, 100.0 / 91.0); }

QFont formulaFont(int pixelSize, bool italic) {
  QFont font(QStringLiteral("Times New Roman"));
  font.setWeight(QFont::Normal);
  font.setItalic(italic);
  // A size in pixels, unlike one in points, is not scaled by the device's resolution.
  font.setPixelSize(pixelSize);
  return font;
}

VariableTextRuns splitVariableText(const QString& text, bool variableTreatment) {
  VariableTextRuns runs;
  runs.base = text;
  if (!variableTreatment || (text.startsWith(u'(') && text.endsWith(u')'))) return runs;
  // The underscore has to be tried first: "x_1" fits the trailing pattern as well, and a split
  // before its first digit would leave "x_" as the base.
  if (underscorePattern().match(text).hasMatch()) {
    const qsizetype underscore = text.indexOf(u'_');
    runs.kind = VariableTextRuns::Subscripted;
    runs.base = text.left(underscore);
    runs.subscript = text.mid(underscore + 1);
  } else if (trailingPattern().match(text).hasMatch()) {
    const qsizetype digit = firstDigit(text);
    runs.kind = VariableTextRuns::Subscripted;
    runs.base = text.left(digit);
    runs.subscript = text.mid(digit);
  } else {
    runs.kind = VariableTextRuns::Italic;
  }
  return runs;
}

QRectF textBox(QPainter& painter, const QRectF& rect, bool draw, bool italic, const QString& text,
               double size) {
  painter.setFont(formulaFont(formulaPixelSize(size), italic));
  QRectF line = painter.boundingRect(rect, runFlags, text);
  centerVerticallyOn(line, rect);
  const double h = line.height();
  // The line box holds room for accents above and descenders below that formula text rarely
  // uses; trimming an eighth keeps stacked parts close without touching.
  if (draw) painter.drawText(QRectF(line.x(), line.y() - h / 16, line.width(), h), runFlags, text);
  return QRectF(line.x(), line.y() + h / 16, line.width(), h - h / 8);
}

QRectF variableTextBox(QPainter& painter, const QRectF& rect, bool draw, bool variableTreatment,
                       const QString& text, double size) {
  const VariableTextRuns runs = splitVariableText(text, variableTreatment);
  if (runs.kind != VariableTextRuns::Subscripted)
    return textBox(painter, rect, draw, runs.kind == VariableTextRuns::Italic, text, size);

  const double subscriptSize = size * subscriptScale;
  const QRectF base = textBox(painter, rect, false, true, runs.base, size);
  const QRectF sub = textBox(painter, rect, false, true, runs.subscript, subscriptSize);
  // With a base 20 high from y = 0 and a subscript 14 high, dy is 20 - 11 + 7 - 10 = 6: the
  // subscript's centre moves from 10 to 16 and its top to 9, which is 0.45 of 20.
  const double dy = (base.bottom() - 0.55 * base.height() + sub.height() / 2) - base.center().y();
  // An italic f leans over the space after it; the subscript moves in under it.
  const double dx = runs.base == QStringLiteral("f") ? -0.3 * base.width() : 0.0;

  const QRectF baseBox = textBox(painter, rect, draw, true, runs.base, size);
  QRectF subRect = placedRightOf(rect.translated(0, dy), baseBox);
  subRect.translate(dx, 0);
  const QRectF subBox = textBox(painter, subRect, draw, true, runs.subscript, subscriptSize);
  return baseBox.united(subBox);
}

// Measures the glyph twice, at the pixel size for `size` to get the width and at the one for
// `height` to get the shape, then paints the tall glyph squeezed to the normal width. This keeps
// tall parentheses from growing wide.
QRectF stretchedGlyphBox(QPainter& painter, const QRectF& rect, bool draw, bool italic,
                         const QString& text, double size, double height) {
  painter.setFont(formulaFont(stretchedGlyphPixelSize(size), italic));
  const QRectF normal = painter.boundingRect(rect, runFlags, text);
  const QFont tallFont = formulaFont(stretchedGlyphPixelSize(height), italic);
  painter.setFont(tallFont);
  const QRectF tall = painter.boundingRect(rect, runFlags, text);

  if (draw) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The glyph's ink sits low in its line box; raising it by 8.1 % of the tall line height
    // centres a parenthesis on the axis.
    painter.translate(rect.x(), -0.081 * tall.height());
    // Widths of 5 and 15 give a scale of 1/3. The translation has put the left edge at x = 0, so
    // the squeeze leaves that edge in place. A glyph without width is not scaled, which avoids a
    // division by zero.
    painter.scale(tall.width() > 0 ? normal.width() / tall.width() : 1.0, 1.0);
    painter.drawText(QRectF(0, rect.y(), rect.width(), rect.height()), stretchedFlags, text);
    painter.restore();
  }
  // The y of 0 is only a start, since withCenterY sets the top. The height is the one asked for,
  // not that of the tall font's line box.
  return withCenterY(QRectF(rect.x(), 0, normal.width(), height), rect.center().y());
}

void centerHorizontallyOn(QRectF& r, const QRectF& other) { r.moveLeft(other.center().x() - r.width() / 2); }

// moveTop shifts the whole rectangle; setTop would keep the bottom and change the height.
void centerVerticallyOn(QRectF& r, const QRectF& other) { r.moveTop(other.center().y() - r.height() / 2); }

void centerOn(QRectF& r, const QRectF& other) { r.moveCenter(other.center()); }

QRectF withCenterX(const QRectF& r, double x) {
  QRectF moved = r;
  moved.moveLeft(x - r.width() / 2);
  return moved;
}

QRectF withCenterY(const QRectF& r, double y) {
  QRectF moved = r;
  moved.moveTop(y - r.height() / 2);
  return moved;
}

QRectF centeredOn(const QRectF& r, const QRectF& other) {
  QRectF moved = r;
  moved.moveCenter(other.center());
  return moved;
}

// A rectangle from 4 to 20 about the line at 10 has distances 6 and 10, so it grows to run from 0
// to 20.
QRectF symmetricAboutLine(const QRectF& r, const QPointF& point) {
  const double half = std::max(std::abs(point.y() - r.top()), std::abs(r.bottom() - point.y()));
  return QRectF(r.x(), point.y() - half, r.width(), 2 * half);
}

QRectF symmetricAbout(const QRectF& r, const QRectF& other) { return symmetricAboutLine(r, other.center()); }

// y and height stay, and with them the axis, which lets a row be built by repeated calls. The
// width stays too, so the right edge moves along.
QRectF placedRightOf(const QRectF& r, const QRectF& other) {
  QRectF moved = r;
  moved.moveLeft(other.x() + other.width());
  return moved;
}
