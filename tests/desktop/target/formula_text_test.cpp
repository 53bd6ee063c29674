/*
 * Checks the text helpers that formulas are set with: pixel sizes, the font, the splitting of
 * names into base and subscript, the boxes of text runs, and the rectangle arithmetic that places
 * them. The box tests borrow a painter from the shared fixture; the others work without one. A box
 * helper measures when its draw flag is false and paints when it is true, and the run and
 * subscript tests require the same box from both. Expected boxes are built from smaller
 * measurements or font metrics instead of fixed pixel counts, so the tests pin proportions.
 */
#include "desktop/target/formula_text.hpp"

#include "formula_test_support.hpp"

#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace {

using formula_test::FormulaFixture;

TEST(FormulaText, pixel_sizes_round_and_never_fall_below_six) {
  struct Case {
    double size;
    int pixels;
  };
  for (const Case& c : {Case{4, 6}, Case{7, 8}, Case{14, 16}, Case{5.2, 6}, Case{24, 27}})
    EXPECT_EQ(formulaPixelSize(c.size), c.pixels) << c.size;
  // The factor here is about 1.099 (54.945 / 50), so size 3 comes to roughly 3.3 and is lifted to
  // the floor of six.
  EXPECT_EQ(stretchedGlyphPixelSize(14), 15);  // 15.38
  EXPECT_EQ(stretchedGlyphPixelSize(3), 6);
  EXPECT_EQ(stretchedGlyphPixelSize(50), 55);  // 54.945
}

TEST(FormulaText, the_formula_font_is_a_normal_weight_times_face_at_the_pixel_size) {
  const QFont font = formulaFont(16, true);
  EXPECT_EQ(font.family(), QStringLiteral("Times New Roman"));
  EXPECT_EQ(font.weight(), QFont::Normal);
  EXPECT_TRUE(font.italic());
  // QFont reports -1 here when it was sized in points, so this also pins that the size is set in
  // pixels.
  EXPECT_EQ(font.pixelSize(), 16);
  EXPECT_FALSE(formulaFont(16, false).italic());
  // install-deps brings the metric-compatible stand-in, so every machine measures alike.
  EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Serif"));
}

TEST(FormulaText, names_split_into_base_and_subscript) {
  using Kind = VariableTextRuns::Kind;
  struct Case {
    const char16_t* text;
    Kind kind;
    const char16_t* base;
    const char16_t* subscript;
  };
  const Case cases[] = {
      {u"x_ab", Kind::Italic, u"x_ab", u""},  // neither pattern
      {u"x_1_2", Kind::Subscripted, u"x", u"1_2"},
      {u"x'", Kind::Subscripted, u"x'", u""},  // no digit: the whole text is the base
      {u"x12", Kind::Subscripted, u"x", u"12"},
      {u"x_a", Kind::Subscripted, u"x", u"a"},
      {u"alpha12", Kind::Subscripted, u"alpha", u"12"},
      {u"\u03b11", Kind::Subscripted, u"\u03b1", u"1"},  // Greek letters are word characters
      {u"x", Kind::Italic, u"x", u""},
      {u"(nan)", Kind::Upright, u"(nan)", u""},
      {u"(-inf)", Kind::Upright, u"(-inf)", u""},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf16(c.text);
    const VariableTextRuns runs = splitVariableText(text, true);
    // Subscripted does not promise a subscript: "x'" has that kind with an empty one, so kind and
    // both parts are compared. In "x_1_2" the first underscore separates and is dropped, while the
    // second stays in the subscript.
    EXPECT_EQ(runs.kind, c.kind) << text.toStdString();
    EXPECT_EQ(runs.base, QString::fromUtf16(c.base)) << text.toStdString();
    EXPECT_EQ(runs.subscript, QString::fromUtf16(c.subscript)) << text.toStdString();
  }
  // Without variable treatment (numbers, signs, call names) nothing splits.
  EXPECT_EQ(splitVariableText(QStringLiteral("x12"), false).kind, Kind::Upright);
}

TEST_F(FormulaFixture, a_run_is_seven_eighths_of_its_line_box_and_centred_on_the_axis) {
  const QRectF rect(10, 40, 300, 50);
  const QRectF a = textBox(painter, rect, false, false, QStringLiteral("sin"), 16);
  // The whole rectangle moves to the right edge of the first run and keeps its height, so both
  // runs share the axis at y = 65.
  const QRectF b = textBox(painter, placedRightOf(rect, a), false, true, QStringLiteral("xy"), 16);
  const double line = QFontMetricsF(formulaFont(formulaPixelSize(16), false)).height();
  EXPECT_DOUBLE_EQ(a.height(), line * 7 / 8);
  EXPECT_DOUBLE_EQ(b.height(), a.height());
  EXPECT_DOUBLE_EQ(a.center().y(), rect.center().y());
  EXPECT_DOUBLE_EQ(b.center().y(), rect.center().y());
  EXPECT_DOUBLE_EQ(a.x(), rect.x());
  EXPECT_DOUBLE_EQ(b.x(), a.right());
  // Drawing gives the same box, and sets the font it used.
  EXPECT_EQ(textBox(painter, rect, true, false, QStringLiteral("sin"), 16), a);
  // A drawing call leaves its font on the painter, so later code must set its own.
  EXPECT_EQ(painter.font().pixelSize(), formulaPixelSize(16));
}

TEST_F(FormulaFixture, a_subscript_drops_to_0_45_of_the_base_and_tucks_under_an_f) {
  const QRectF rect(0, 0, 300, 60);
  const double size = 24;
  // Subscripts are set at two thirds of the size, here 16 for a base of 24.
  const double small = size * 2 / 3;
  const QRectF x = textBox(painter, rect, false, true, QStringLiteral("x"), size);
  const QRectF one = textBox(painter, rect, false, true, QStringLiteral("1"), small);
  const QRectF x1 = variableTextBox(painter, rect, false, true, QStringLiteral("x1"), size);
  EXPECT_DOUBLE_EQ(x1.top(), x.top());
  EXPECT_NEAR(x1.bottom(), x.top() + 0.45 * x.height() + one.height(), 1e-9);
  EXPECT_NEAR(x1.width(), x.width() + one.width(), 1e-9);

  const QRectF f = textBox(painter, rect, false, true, QStringLiteral("f"), size);
  const QRectF f1 = variableTextBox(painter, rect, false, true, QStringLiteral("f1"), size);
  EXPECT_NEAR(f1.width(), 0.7 * f.width() + one.width(), 1e-9);

  // Drawing returns the measured box.
  EXPECT_EQ(variableTextBox(painter, rect, true, true, QStringLiteral("x1"), size), x1);
}

TEST_F(FormulaFixture, a_stretched_glyph_keeps_its_normal_width_and_takes_the_height) {
  const QRectF rect(5, 20, 300, 40);
  // Taller than the rectangle's 40, so the box runs over both edges: about the axis y = 40 it
  // spans 1.25 to 78.75.
  const double height = 77.5;
  const QRectF box = stretchedGlyphBox(painter, rect, true, false, QStringLiteral("("), 14, height);
  // boundingRect measures in the painter's current font, so the unstretched glyph's font has to be
  // set first.
  painter.setFont(formulaFont(stretchedGlyphPixelSize(14), false));
  const QRectF normal = painter.boundingRect(
      rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, QStringLiteral("("));
  EXPECT_DOUBLE_EQ(box.width(), normal.width());
  EXPECT_DOUBLE_EQ(box.height(), height);
  EXPECT_DOUBLE_EQ(box.center().y(), rect.center().y());
  EXPECT_DOUBLE_EQ(box.x(), rect.x());
}

TEST(FormulaText, rectangle_helpers) {
  const QRectF r(1, 2, 10, 4);
  const QRectF other(100, 200, 20, 40);
  QRectF a = r;
  // The centre of the other rectangle is (110, 220), so a width of 10 starts at 105 and a height
  // of 4 at 218.
  centerHorizontallyOn(a, other);
  EXPECT_EQ(a, QRectF(105, 2, 10, 4));
  a = r;
  centerVerticallyOn(a, other);
  EXPECT_EQ(a, QRectF(1, 218, 10, 4));
  a = r;
  centerOn(a, other);
  EXPECT_EQ(a, QRectF(105, 218, 10, 4));
  EXPECT_EQ(centeredOn(r, other), QRectF(105, 218, 10, 4));
  EXPECT_EQ(withCenterX(r, 0), QRectF(-5, 2, 10, 4));
  EXPECT_EQ(withCenterY(r, 0), QRectF(1, -2, 10, 4));
  // Grown about y = 3: the bottom (6) is 3 away, the top (2) 1; half height 3.
  EXPECT_EQ(symmetricAboutLine(r, QPointF(50, 3)), QRectF(1, 0, 10, 6));
  // The axis is y = 0: the bottom (6) is farther from it than the top (2), so the half height is
  // 6.
  EXPECT_EQ(symmetricAbout(r, QRectF(0, -10, 5, 20)), QRectF(1, -6, 10, 12));
  EXPECT_EQ(placedRightOf(r, other), QRectF(120, 2, 10, 4));
}

}  // namespace
