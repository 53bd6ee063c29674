#pragma once
// The small helpers shared by all plot code: series colours, the number text of axes and
// statistics, the smallest extent of a plot rectangle, and the painter's drawing helpers.

#include <QColor>
#include <QLineF>
#include <QRectF>
#include <QString>

class QPainter;
class QPixmap;

// ---- Colours (opaque unless an alpha is passed) ----

// The five-colour palette by index, blended towards white for early indexes of long lists:
// counted from the end in fives, the last five pure, the five before half-way to white, ...
QColor seriesColor(int index, int count, bool reversed);
// A position in [0, 1] along the same five colours: 0 the first, 1 the last, neighbouring
// colours blended between. Positions outside are held at the ends; NaN gives an invalid colour.
QColor paletteGradientColor(double position);
// A hue spread over the count, blue first.
QColor indexedColor(int index, int count);
// Green at fraction 0, yellow at 0.5, red at 1.
QColor fractionColor(double fraction, double value, double saturation, double alpha);
// (1 - x)·a + x·b per RGB channel, each held to [0, 1].
QColor blendColors(const QColor& a, const QColor& b, double x);
// A hue sweep from blue (0) through magenta and red to cyan (1).
QColor spectrumColor(double x, double value, double saturation, double alpha);
// A hue between hue0 and hue1 by index, always sweeping upwards in hue.
QColor hueRangeColor(int index, int count, double hue0, double hue1);
// The points of values filled in for missing ones: an orange no series of data or solutions
// takes, so that they are never read as measurements.
inline QColor filledInColor() { return QColor(230, 120, 0); }

// ---- Numbers ----

// Tick and statistics labels: with 'g', numbers of moderate magnitude get two more digits;
// exponents lose their plus sign and leading zeros ("1.5e7", "2.5e-6").
QString formatAxisNumber(double value, char format, int precision);

// ---- Geometry ----

// The smallest extent of a rectangle on each axis: 1e-10 of its centre, at least 1e-30.
double epsX(const QRectF& r);
double epsY(const QRectF& r);

void setRectCenterX(QRectF& rect, double x);
void setRectCenterY(QRectF& rect, double y);
// True when rect holds an end of the segment or the segment crosses one of its edges.
bool segmentTouchesRect(const QRectF& rect, const QLineF& segment);

// ---- Drawing ----

// Text turned a quarter turn anticlockwise (reading upwards) inside rect; boundingRect, when
// given, receives the text's bounds in the painter's untransformed coordinates.
void drawRotatedText(QPainter& painter, const QRectF& rect, int flags, const QString& text,
                     QRectF* boundingRect = nullptr);
// A frame of that width lying just inside the pixmap's edges.
void drawFrameBorder(QPixmap& pixmap, const QColor& colour, double width);
