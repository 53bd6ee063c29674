#pragma once
// The text runs of a typeset formula (numbers, names with subscripts, signs, stretched
// parentheses) and the rectangle arithmetic the formula layout places them with.
//
// A run's box is centred vertically on the horizontal centre line (the axis) of the rectangle
// it is given and starts at that rectangle's left edge. Every run sets its font on the painter
// and leaves it set; drawing uses the painter's current pen.

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

// The pixel size of a run of nominal size s: s * 8/7 rounded, at least 6.
int formulaPixelSize(double size);
// The same for stretched glyphs, with the factor 100/91.
int stretchedGlyphPixelSize(double size);
// "Times New Roman" at that pixel size, normal weight, italic on request.
QFont formulaFont(int pixelSize, bool italic);

// How a leaf's text is written: one upright run, one italic run, or an italic base with an
// italic subscript at 2/3 of the size.
struct VariableTextRuns {
  enum Kind { Upright, Italic, Subscripted };
  Kind kind = Upright;
  QString base;       // the whole text unless subscripted
  QString subscript;  // may be empty even when subscripted ("x'")
};
// Text in parentheses ("(nan)") and text without variable treatment stay upright; a name
// "x_a" or "x_1_2" splits at its first underscore, a name ending in digits or other signs
// ("x12", "alpha12", "x'") before its first digit; any other name is one italic run.
VariableTextRuns splitVariableText(const QString& text, bool variableTreatment);

// One run in the formula font; the box is the font's line box less a sixteenth of its height
// at the top and at the bottom, and the text is drawn raised by that sixteenth.
QRectF textBox(QPainter& painter, const QRectF& rect, bool draw, bool italic, const QString& text,
               double size);
// A name with its subscript (splitVariableText); the subscript's top lies 0.45 of the base's
// height below the base's top, tucked under the overhang of a base "f".
QRectF variableTextBox(QPainter& painter, const QRectF& rect, bool draw, bool variableTreatment,
                       const QString& text, double size);
// A glyph (a parenthesis) drawn at the pixel size for `height` and squeezed to its width at the
// pixel size for `size`; the box has that width and exactly `height`, centred on the axis.
QRectF stretchedGlyphBox(QPainter& painter, const QRectF& rect, bool draw, bool italic,
                         const QString& text, double size, double height);

// Rectangle helpers. The centre line of a rectangle is y + height/2, its centre column
// x + width/2.
void centerHorizontallyOn(QRectF& r, const QRectF& other);
void centerVerticallyOn(QRectF& r, const QRectF& other);
void centerOn(QRectF& r, const QRectF& other);
QRectF withCenterX(const QRectF& r, double x);
QRectF withCenterY(const QRectF& r, double y);
QRectF centeredOn(const QRectF& r, const QRectF& other);
// r with its x and width, grown vertically to be symmetric about the horizontal line through
// `point`: half its height is the larger distance from that line to r's top or bottom.
QRectF symmetricAboutLine(const QRectF& r, const QPointF& point);
// The same about other's centre line.
QRectF symmetricAbout(const QRectF& r, const QRectF& other);
// r moved so that its x is other's right edge.
QRectF placedRightOf(const QRectF& r, const QRectF& other);
