/*
 * Checks how a formula is turned into an image and how the setting for significant digits picks
 * the format of its constants. layoutExpression() returns the box of a formula and draws it when
 * its third argument is true, so the tests use a measuring call to predict sizes and positions.
 * paintExpressionImage() sizes the pixmap it is given and adds the margins. The pictures are then
 * checked for their ink or their row boxes, and two are written to the test output directory.
 */
#include "desktop/target/formula_image.hpp"

#include "desktop/target/formula_text.hpp"
#include "formula_test_support.hpp"
#include "desktop/test_output.hpp"
#include "math/parse/parse.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>

namespace formula_image_test {

using namespace formula_test;

// Each test starts on an empty settings store of its own (desktop_test_main.cpp).
class FormulaSettings : public FormulaFixture {};

TEST_F(FormulaSettings, significant_digits_choose_the_number_format) {
  EXPECT_STREQ(expressionNumberFormat(), "%.3g");  // absent
  struct Case {
    QVariant setting;
    const char* format;
  };
  // Values from 1 to 18 are used as they are and larger ones are held at 18. Zero, negative values
  // and text that is no number lead to "k", while the text "7" counts as 7.
  const Case cases[] = {
      {0, "k"},         {-5, "k"},        {QStringLiteral("abc"), "k"}, {1, "%.1g"},
      {2, "%.2g"},      {15, "%.15g"},    {18, "%.18g"},                {19, "%.18g"},
      {100, "%.18g"},   {QStringLiteral("7"), "%.7g"},
  };
  for (const Case& c : cases) {
    QSettings().setValue(QStringLiteral("expressionSignificantDigits"), c.setting);
    EXPECT_STREQ(expressionNumberFormat(), c.format) << c.setting.toString().toStdString();
  }
  // The texts are static: the pointer stays valid and equal for the same setting.
  QSettings().setValue(QStringLiteral("expressionSignificantDigits"), 4);
  // EXPECT_EQ on two char pointers compares the addresses, which is the point here; EXPECT_STREQ
  // above compares the characters.
  EXPECT_EQ(expressionNumberFormat(), expressionNumberFormat());
}

TEST_F(FormulaFixture, the_k_format_writes_constants_as_k_and_keeps_integers) {
  // The layout gives back a box and no text, so the constant is told by its width: 2.5 must be as
  // wide as "k", -2.5 as wide as "-k" with its sign kept, and the integer 3 as wide as "3".
  const QRectF k = layoutExpression(painter, defaultRect(), false, c(2.5), context, 24, "k", false);
  EXPECT_DOUBLE_EQ(k.width(), textBox(painter, defaultRect(), false, false, QStringLiteral("k"), 24).width());
  const QRectF minusK =
      layoutExpression(painter, defaultRect(), false, c(-2.5), context, 24, "k", false);
  EXPECT_DOUBLE_EQ(minusK.width(),
                   textBox(painter, defaultRect(), false, false, QStringLiteral("-k"), 24).width());
  const QRectF three =
      layoutExpression(painter, defaultRect(), false, n(3), context, 24, "k", false);
  EXPECT_DOUBLE_EQ(three.width(), textBox(painter, defaultRect(), false, false, QStringLiteral("3"), 24).width());
}

bool isWhite(QRgb pixel) { return qRed(pixel) == 255 && qGreen(pixel) == 255 && qBlue(pixel) == 255; }

// The rows and columns that hold ink.
QRect inkBounds(const QImage& image) {
  // A null QRect united with a pixel gives that pixel, so the first ink needs no special case and
  // an image without ink returns an empty rectangle. QRect::right() is the last inked column
  // itself, not the one after it.
  QRect ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (!isWhite(image.pixel(x, y))) ink = ink.united(QRect(x, y, 1, 1));
  return ink;
}

int darkest(const QImage& image) {
  int gray = 255;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) gray = std::min(gray, qGray(image.pixel(x, y)));
  return gray;
}

QString outputDirectory() { return plx_test::testOutputDirectory(); }

TEST_F(FormulaFixture, the_image_of_a_variable_has_margins_of_half_and_quarter_size) {
  const Expression x = var("x");
  QPixmap scratch(10, 10);
  QPainter scratchPainter(&scratch);
  const QRectF box = layoutExpression(scratchPainter, QRectF(0, 0, 10, 10), false, x, context, 16,
                                      "%.3g", false);
  scratchPainter.end();

  QPixmap pixmap;
  paintExpressionImage(x, context, "%.3g", pixmap, 16);
  // Half of 16 on the left and right adds 16, a quarter at the top and bottom adds 8, and the
  // fraction is cut off: a box 9.6 wide gives 25 pixels.
  EXPECT_EQ(pixmap.width(), static_cast<int>(box.width() + 16));
  EXPECT_EQ(pixmap.height(), static_cast<int>(box.height() + 8));
  const QImage image = pixmap.toImage();
  EXPECT_TRUE(isWhite(image.pixel(0, 0)));
  EXPECT_TRUE(isWhite(image.pixel(image.width() - 1, image.height() - 1)));
  const QRect ink = inkBounds(image);
  ASSERT_FALSE(ink.isEmpty());
  // Black ink, starting about size / 2 from the left.
  EXPECT_LT(darkest(image), 64);
  EXPECT_NEAR(ink.left(), 8, 2);  // an italic x leans a pixel past its box
  EXPECT_LE(ink.right(), image.width() - 1);
}

TEST_F(FormulaFixture, the_image_of_a_relation_is_written_and_holds_the_whole_formula) {
  math::Expression relation;
  ASSERT_EQ(math::parse_expression("y = (x + 1)/(2*x^2)", context, relation), -1);
  ASSERT_EQ(relation.op.id, op::EQUATION_EQUAL);

  QPixmap pixmap;
  paintExpressionImage(relation, context, "%.3g", pixmap, 16);
  const QImage image = pixmap.toImage();
  const QString path = QDir(outputDirectory()).filePath(QStringLiteral("formula_relation.png"));
  ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();

  // Read back from disk, so the checks below apply to the file and not to the pixmap in memory.
  const QImage read(path);
  ASSERT_FALSE(read.isNull());
  EXPECT_EQ(read.size(), image.size());
  const QRect ink = inkBounds(read);
  ASSERT_FALSE(ink.isEmpty());
  // A fraction stacks two lines of text: the ink is taller than one run of the size.
  const double line = textBox(painter, defaultRect(), false, false, QStringLiteral("x"), 16).height();
  EXPECT_GT(ink.height(), 1.5 * line);
  // Nothing is cut off: the ink stays clear of the left and right edges.
  EXPECT_GT(ink.left(), 0);
  EXPECT_LT(ink.right(), read.width() - 1);
  EXPECT_GT(ink.top(), 0);
}

}  // namespace formula_image_test

namespace formula_image_test {

using namespace formula_test;

// The constructs side by side in one picture, for a person to look at; the test checks that
// every row drew and that the rows' boxes do not overlap.
TEST_F(FormulaFixture, a_gallery_of_constructs_is_written) {
  context.variable_names.push_back("x12");
  context.variable_names.push_back("alpha_1");
  // Has to follow the two added names, since an index at or beyond num_inputs is no variable of
  // the context.
  context.num_inputs = static_cast<std::int32_t>(context.variable_names.size());
  // These limits cover the ops built below: misc_index 1 needs two functions, and the delayed
  // variable uses raw index 4 with a delay of 3.
  context.num_functions = 2;
  context.allowed_raw_vars = {0, 4};
  context.set_history_limits(10, 10, 5);
  const Expression a = var("a"), b = var("b"), x = var("x"), y = var("y");
  Op x12(op::INPUT_VARIABLE);
  // x_index is a position in variable_names, so 7 and 8 depend on the fixture supplying seven
  // names before the two added here.
  x12.x_index = 7;
  Op alpha(op::INPUT_VARIABLE);
  alpha.x_index = 8;
  Op f1(op::FUNCTION);
  f1.misc_index = 1;
  Op delay(op::DELAYED_VARIABLE);
  delay.misc_index = 4;
  delay.integer = 3;
  const std::vector<Expression> rows = {
      node(op::EQUATION_EQUAL, {y, div(add(x, c(1)), mul(c(2), pow(x, n(2))))}),
      add(pow(node(op::SIN, {div(a, b)}), n(2)), pow(x, add(a, c(-1.5)))),
      node(op::LESS_OR_EQUAL, {Expression(delay), node(op::NOT, {node(op::AND, {a, b})})}),
      mul(Expression(f1, {Expression(x12), Expression(alpha)}), neg(add(a, b))),
      node(op::MULTIPLY, {x, x, x, sub(a, mul(b, c(3.25)))}),
  };
  const double size = 32;
  QImage image(900, 520, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  double top = 10;
  QRectF previous;
  for (const Expression& row : rows) {
    QRectF rect(20, top, 860, 10);
    // Measured first, because the box need not start at the top of rect. Moving rect by the
    // difference puts it there: measured at -12 with top at 10, the shift is 22 and the box starts
    // at 10.
    const QRectF measured = layoutExpression(p, rect, false, row, context, size, "%.3g", false);
    rect.translate(0, (top - measured.top()));
    const QRectF box = layoutExpression(p, rect, true, row, context, size, "%.3g", false);
    EXPECT_GT(box.width(), 60);
    if (!previous.isNull()) {
      EXPECT_GE(box.top(), previous.bottom());
    }
    previous = box;
    top = box.bottom() + 14;
  }
  p.end();
  // top is 14 below the last box, so this also keeps a gap at the lower edge; further rows may
  // need a taller image.
  EXPECT_LT(top, image.height());
  EXPECT_TRUE(image.save(QDir(outputDirectory()).filePath(QStringLiteral("formula_gallery.png")), "PNG"));
}

}  // namespace formula_image_test
