/*
 * Pins series colours, axis number texts, rectangle geometry and direct painting to values worked
 * out by hand. Colours are compared through expectColor, which allows for 8-bit rounding, or by
 * the hue read back in HSV; halfWhite and quarterWhite build the lightened colours the palette
 * table expects. The drawing test paints on a pixmap, saves it as a PNG in the test output
 * directory and measures the image it reads back with inkBounds. The tests share no state, so
 * their order does not matter.
 */
#include "desktop/plot/plot_helpers.hpp"

#include "desktop/test_output.hpp"

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plot_helpers_test {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Channel by channel, within one 8-bit step.
void expectColor(const QColor& expected, const QColor& actual) {
  // An invalid QColor still reads as opaque black, so without this check it would pass for an
  // expected black. The ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(actual.isValid());
  EXPECT_NEAR(actual.redF(), expected.redF(), 1.0 / 255) << "red";
  EXPECT_NEAR(actual.greenF(), expected.greenF(), 1.0 / 255) << "green";
  EXPECT_NEAR(actual.blueF(), expected.blueF(), 1.0 / 255) << "blue";
  EXPECT_NEAR(actual.alphaF(), expected.alphaF(), 1.0 / 255) << "alpha";
}

// The mean of the colour and white, channel by channel: 0 becomes 0.5 and 204 (0.8) becomes 0.9.
QColor halfWhite(int r, int g, int b) { return QColor::fromRgbF((1 + r / 255.0) / 2, (1 + g / 255.0) / 2, (1 + b / 255.0) / 2); }
// One part colour to three parts white: 0 becomes 0.75 and 204 (0.8) becomes 0.95.
QColor quarterWhite(int r, int g, int b) {
  return QColor::fromRgbF(0.75 + r / 255.0 / 4, 0.75 + g / 255.0 / 4, 0.75 + b / 255.0 / 4);
}

TEST(SeriesColor, palette_colours_lighten_in_fives_counted_from_the_end) {
  struct Case {
    int index, count;
    bool reversed;
    QColor colour;
  };
  // Of 12 series, index 7 is four places before the last and keeps its full colour, index 2 is
  // nine before it and is half white, index 1 is ten before it and is three quarters white.
  // Reversing index 6 of 10 changes the colour but not its strength. Rows whose index reaches or
  // passes the count still expect a palette colour.
  const Case cases[] = {
      {0, 3, false, QColor(0, 163, 204)},       {0, 3, true, QColor(177, 35, 62)},
      {4, 3, false, QColor(177, 35, 62)},       {0, 10, false, halfWhite(0, 163, 204)},
      {9, 10, false, QColor(177, 35, 62)},      {6, 10, false, QColor(112, 189, 46)},
      {6, 10, true, QColor(233, 114, 0)},       {7, 12, false, QColor(237, 182, 25)},
      {2, 12, false, halfWhite(237, 182, 25)},  {1, 12, false, quarterWhite(112, 189, 46)},
      {12, 12, false, quarterWhite(0, 163, 204)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " of " << c.count << (c.reversed ? " reversed" : ""));
    expectColor(c.colour, seriesColor(c.index, c.count, c.reversed));
  }
}

TEST(PaletteGradient, runs_from_the_first_to_the_last_palette_colour) {
  expectColor(QColor(0, 163, 204), paletteGradientColor(0));
  expectColor(QColor(177, 35, 62), paletteGradientColor(1));
  // A position past 1 is held at the last colour. The five colours leave four equal intervals, so
  // 0.375 below is 1.5 intervals along, the mean of the second and third.
  expectColor(QColor(177, 35, 62), paletteGradientColor(7));
  // Half-way between the second and the third colour.
  expectColor(QColor::fromRgbF((112 + 237) / 510.0, (189 + 182) / 510.0, (46 + 25) / 510.0), paletteGradientColor(0.375));
  // Asked of the colour directly, as expectColor insists on a valid one.
  EXPECT_FALSE(paletteGradientColor(nan).isValid());
}

TEST(HueColors, hues_follow_index_fraction_and_position) {
  // Hue as a fraction of a turn: 0 is red, 1/3 green, 2/3 blue. EXPECT_NEAR does not wrap, so
  // 0.9999 would fail against 0.
  const auto hue = [](const QColor& c) { return c.hsvHueF(); };
  EXPECT_NEAR(hue(indexedColor(1, 2)), 1.0 / 3, 1e-3);
  EXPECT_NEAR(hue(indexedColor(0, 12)), 2.0 / 3, 1e-3);
  EXPECT_NEAR(hue(indexedColor(3, 12)), 2.0 / 3 - 0.25, 1e-3);
  // Index 2 of 5 moves two sixths down from blue, to 1/3, while 3 of 12 moves three twelfths: the
  // step is not simply one over the count.
  EXPECT_NEAR(hue(indexedColor(2, 5)), 1 - 2.0 / 6 - 1.0 / 3, 1e-3);
  EXPECT_NEAR(indexedColor(0, 12).valueF(), 0.75, 1e-3);

  expectColor(QColor::fromHsvF(1.0 / 3, 1, 0.9), fractionColor(0, 0.9, 1, 1));
  expectColor(QColor::fromHsvF(0, 1, 0.9), fractionColor(1, 0.9, 1, 1));
  expectColor(QColor::fromHsvF(1.0 / 6, 1, 0.9, 0.5), fractionColor(0.5, 0.9, 1, 0.5));

  EXPECT_NEAR(hue(spectrumColor(0, 1, 1, 1)), 2.0 / 3, 1e-3);
  EXPECT_NEAR(hue(spectrumColor(0.4, 1, 1, 1)), 0, 1e-3);
  // From 0 to 0.4 the hue falls by 2/3. The same rate kept up to 1 would end at red again, so 0.5
  // here shows that the rest runs differently.
  EXPECT_NEAR(hue(spectrumColor(1, 1, 1, 1)), 0.5, 1e-3);

  EXPECT_NEAR(hue(hueRangeColor(0, 3, 0.2, 0.4)), 0.2, 1e-3);
  EXPECT_NEAR(hue(hueRangeColor(1, 3, 0.2, 0.4)), 0.3, 1e-3);
  EXPECT_NEAR(hue(hueRangeColor(2, 3, 0.2, 0.4)), 0.4, 1e-3);
  // From 0.9 upwards through red to 0.1.
  EXPECT_NEAR(hue(hueRangeColor(1, 5, 0.9, 0.1)), 0.95, 1e-3);
  // The way from 0.9 up to 1.1 is cut into four steps of 0.05; index 3 lands on 1.05, which wraps
  // to 0.05.
  EXPECT_NEAR(hue(hueRangeColor(3, 5, 0.9, 0.1)), 0.05, 1e-3);
  // A single series has no step to divide by and takes the end hue, not the start.
  EXPECT_NEAR(hue(hueRangeColor(1, 1, 0.2, 0.4)), 0.4, 1e-3);
}

TEST(BlendColors, mixes_per_channel_and_holds_channels_to_the_unit_range) {
  expectColor(QColor::fromRgbF(0.5, 0.5, 0.5), blendColors(Qt::black, Qt::white, 0.5));
  expectColor(QColor(0, 0, 200), blendColors(QColor(0, 0, 200), Qt::white, 0));
  expectColor(QColor::fromRgbF(0.4, 0.6, 1.0), blendColors(QColor::fromRgbF(0, 1, 1), QColor::fromRgbF(1, 0, 1), 0.4));
  // Beyond the ends a channel would leave [0, 1]; it is held there.
  for (const double x : {-1.0, 2.0}) {
    // At 2 red would be 0.2 + 2 × 0.6 = 1.4 and blue -0.4; at -1 the two swap.
    const QColor c = blendColors(QColor::fromRgbF(0.2, 0.5, 0.8), QColor::fromRgbF(0.8, 0.5, 0.2), x);
    // QColor::fromRgbF turns to the extended RGB spec when a channel is out of range, so a plain
    // Rgb spec shows that the channels were held before the colour was made.
    EXPECT_EQ(c.spec(), QColor::Rgb) << x;
    for (const float v : {c.redF(), c.greenF(), c.blueF()}) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
  }
  expectColor(QColor::fromRgbF(0, 0.5, 1), blendColors(QColor::fromRgbF(0.2, 0.5, 0.8), QColor::fromRgbF(0.8, 0.5, 0.2), -1));
}

TEST(FormatAxisNumber, moderate_numbers_get_two_more_digits_and_exponents_are_short) {
  struct Case {
    double value;
    int precision;
    const char* text;
  };
  // With precision 4, 1234.5678 is written with six digits, but 123456789 needs an exponent and
  // keeps four: 1.235e8.
  const Case cases[] = {
      {1234.5678, 4, "1234.57"}, {1.5e7, 4, "1.5e7"},       {2.5e-6, 4, "2.5e-6"},   {0, 4, "0"},
      {1.5e-7, 4, "1.5e-7"},     {123456789, 4, "1.235e8"}, {-0.5, 2, "-0.5"},       {1e100, 2, "1e100"},
      {-2.5e-12, 6, "-2.5e-12"}, {nan, 4, "nan"},           {INFINITY, 4, "inf"},    {0.1, 2, "0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatAxisNumber(c.value, 'g', c.precision).toStdString(), c.text) << c.value;
  EXPECT_EQ(formatAxisNumber(1234.5678, 'f', 2), QStringLiteral("1234.57"));
  // The exponent is shortened ignoring case, and written lower-case.
  EXPECT_EQ(formatAxisNumber(1.5e7, 'E', 1), QStringLiteral("1.5e7"));
}

TEST(PlotGeometry, minimum_extents_centres_and_segments_that_touch_a_rectangle) {
  // A ten-billionth of the distance of the centre from zero: the centre 5 gives 5e-10, and y from
  // -4 to -2 has its centre at -3, giving 3e-10. A centre at zero falls back to 1e-30, so the
  // extent stays above zero.
  EXPECT_DOUBLE_EQ(epsX(QRectF(5, 0, 0, 1)), 5e-10);
  EXPECT_DOUBLE_EQ(epsY(QRectF(0, -4, 1, 2)), 3e-10);
  EXPECT_DOUBLE_EQ(epsX(QRectF(-1, 0, 2, 1)), 1e-30);

  QRectF r(0, 0, 4, 2);
  setRectCenterX(r, 10);
  EXPECT_EQ(r, QRectF(8, 0, 4, 2));
  setRectCenterY(r, -1);
  EXPECT_EQ(r, QRectF(8, -2, 4, 2));

  const QRectF box(0, 0, 10, 10);
  struct Case {
    QLineF segment;
    bool touches;
  };
  // Having both ends outside does not decide it: the line from (-5, -4) to (14, 15) enters at (0,
  // 1), while the one to (-1, 20) stays left of the box. A segment wholly inside touches too.
  const Case cases[] = {
      {QLineF(-5, 5, 15, 5), true},  {QLineF(-5, -5, -1, 20), false}, {QLineF(2, 2, 3, 3), true},
      {QLineF(-5, 5, 5, 5), true},   {QLineF(5, -5, 5, 15), true},    {QLineF(-5, -4, 14, 15), true},
      {QLineF(11, 0, 20, 9), false}, {QLineF(-1, 12, 12, 12), false},
  };
  for (const Case& c : cases) EXPECT_EQ(segmentTouchesRect(box, c.segment), c.touches) << c.segment.p1().x() << "," << c.segment.p1().y();
}

// The ink of an image: pixels darker than a light grey.
QRect inkBounds(const QImage& image) {
  // Starts null; uniting a null rectangle with a pixel gives that pixel, so an image without ink
  // returns an empty rectangle.
  QRect ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 160) ink |= QRect(x, y, 1, 1);
  return ink;
}

TEST(PlotDrawing, rotated_text_reads_upwards_inside_its_rectangle_and_the_frame_lies_inside_the_pixmap) {
  QPixmap pixmap(120, 200);
  pixmap.fill(Qt::white);
  const QRectF rect(40, 20, 40, 160);
  QRectF bounding;
  {
    // The block ends this painter before drawFrameBorder is handed the pixmap, as a paint device
    // takes one active painter at a time.
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setPixelSize(16);
    painter.setFont(font);
    painter.setPen(Qt::black);
    drawRotatedText(painter, rect, Qt::AlignCenter, QStringLiteral("Rotated title"), &bounding);
  }
  drawFrameBorder(pixmap, Qt::blue, 4);
  const QString path = QDir(plx_test::testOutputDirectory()).filePath(QStringLiteral("plot_rotated_text.png"));
  ASSERT_TRUE(pixmap.save(path, "PNG")) << path.toStdString();

  const QImage image(path);
  ASSERT_EQ(image.size(), QSize(120, 200));
  // The frame: 4 pixels of blue along every edge, white just inside it.
  for (const QPoint p : {QPoint(0, 0), QPoint(3, 100), QPoint(119, 199), QPoint(60, 196), QPoint(116, 50)})
    EXPECT_EQ(image.pixelColor(p), QColor(Qt::blue)) << p.x() << "," << p.y();
  EXPECT_EQ(image.pixelColor(5, 100), QColor(Qt::white));

  // The text runs upwards: taller than wide, inside the rectangle, centred in it.
  QImage inside = image.copy(QRect(6, 6, 108, 188));
  // The crop leaves out the frame, whose blue is dark enough to count as ink; the shift by 6
  // brings the result back to pixmap coordinates.
  const QRect ink = inkBounds(inside).translated(6, 6);
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_GT(ink.height(), 2 * ink.width());
  EXPECT_TRUE(rect.toAlignedRect().contains(ink));
  EXPECT_NEAR(ink.center().y(), rect.center().y(), 4);
  // The bounding rectangle is in the pixmap's coordinates and holds the ink.
  EXPECT_GT(bounding.height(), bounding.width());
  EXPECT_TRUE(bounding.toAlignedRect().adjusted(-1, -1, 1, 1).contains(ink));
}

}  // namespace plot_helpers_test
