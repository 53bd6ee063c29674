#include "desktop/target/formula_layout.hpp"

#include "desktop/target/formula_text.hpp"
#include "desktop/plot/recording_device.hpp"
#include "formula_test_support.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <climits>

namespace formula_layout_test {

using namespace formula_test;

// y = (x + 1) / (2 x^2)
Expression sampleRelation() {
  return node(op::EQUATION_EQUAL,
              {var("y"), div(add(var("x"), c(1)), mul(c(2), pow(var("x"), n(2))))});
}

// QRectF's own == is fuzzy; these boxes must agree to the bit.
void expectSameBox(const QRectF& a, const QRectF& b) {
  EXPECT_EQ(a.x(), b.x());
  EXPECT_EQ(a.y(), b.y());
  EXPECT_EQ(a.width(), b.width());
  EXPECT_EQ(a.height(), b.height());
}

// At other coordinates the unions round differently in the last bits.
void expectMovedBox(const QRectF& a, const QRectF& b) {
  EXPECT_DOUBLE_EQ(a.x(), b.x());
  EXPECT_DOUBLE_EQ(a.y(), b.y());
  EXPECT_DOUBLE_EQ(a.width(), b.width());
  EXPECT_DOUBLE_EQ(a.height(), b.height());
}

TEST_F(FormulaFixture, measuring_equals_drawing_and_a_moved_rectangle_moves_the_box) {
  const Expression e = sampleRelation();
  const QRectF measured = measure(e);
  const QRectF painted = drawn(e);
  expectSameBox(painted, measured);
  // A cold cache measures by walking: the same box again.
  FormulaLayoutCache::instance().reset();
  expectSameBox(measure(e), measured);

  const QRectF moved = defaultRect().translated(13, 7);
  expectMovedBox(drawn(e, 24, moved), measured.translated(13, 7));
  expectMovedBox(measure(e, 24, moved), measured.translated(13, 7));
  // The formula starts at the rectangle's left edge and is centred on its axis.
  EXPECT_DOUBLE_EQ(measured.x(), defaultRect().x());
  EXPECT_GT(measured.width(), 50);
}

TEST_F(FormulaFixture, the_cache_answers_measuring_calls_but_never_drawing) {
  const Expression x = var("x");
  const QRectF real = measure(x);
  const std::string key = formulaLayoutKey(defaultRect().height(), 24, false, "x");
  ASSERT_TRUE(FormulaLayoutCache::instance().contains(key));

  // A planted entry is what a measuring call returns, moved to the rectangle.
  FormulaLayoutCache::instance().store(key, QRectF(1, 2, 3, 4));
  EXPECT_EQ(measure(x), QRectF(21, 32, 3, 4));
  // Drawing walks the tree and puts the real box back.
  expectSameBox(drawn(x), real);
  expectSameBox(measure(x), real);

  // Heights 10.0 and 10.1 share entries (4 h rounds to 40), 10.2 does not (41).
  FormulaLayoutCache::instance().reset();
  measure(x, 24, QRectF(0, 0, 50, 10.0));
  const std::size_t entries = FormulaLayoutCache::instance().size();
  measure(x, 24, QRectF(0, 0, 50, 10.1));
  EXPECT_EQ(FormulaLayoutCache::instance().size(), entries);
  measure(x, 24, QRectF(0, 0, 50, 10.2));
  EXPECT_EQ(FormulaLayoutCache::instance().size(), entries + 1);
}

TEST(FormulaLayoutKey, lines_of_height_size_parentheses_and_text) {
  EXPECT_EQ(formulaLayoutKey(10.0, 16, true, "x + 1"), "40\n16\n1\nx + 1");
  EXPECT_EQ(formulaLayoutKey(10.1, 16, false, "x"), "40\n16\n0\nx");
  EXPECT_EQ(formulaLayoutKey(10.2, 16, false, "x"), "41\n16\n0\nx");
  EXPECT_EQ(formulaLayoutKey(10.125, 16, false, "x"), "41\n16\n0\nx");  // 40.5: away from zero
  EXPECT_EQ(formulaLayoutKey(-10.125, 16, false, "x"), "-41\n16\n0\nx");
  EXPECT_EQ(formulaLayoutKey(3, 16.0 * 2 / 3, false, "2"), "12\n10.6667\n0\n2");
  EXPECT_EQ(formulaLayoutKey(3, 1234567.0, false, ""), "12\n1.23457e+06\n0\n");
  EXPECT_EQ(formulaLayoutKey(3, 0.5, false, "k"), "12\n0.5\n0\nk");
}

TEST(FormulaLayoutCacheTable, holds_ten_thousand_boxes_and_drops_the_oldest) {
  FormulaLayoutCache& cache = FormulaLayoutCache::instance();
  cache.reset();
  for (int i = 0; i <= 10000; ++i) cache.store(std::to_string(i), QRectF(i, 0, 1, 1));
  EXPECT_EQ(cache.size(), 10000u);
  QRectF box;
  EXPECT_FALSE(cache.find("0", box));
  ASSERT_TRUE(cache.find("1", box));
  EXPECT_EQ(box, QRectF(1, 0, 1, 1));
  cache.reset();
  EXPECT_EQ(cache.size(), 0u);
}

// Which operand gets parentheses, seen through the layouts the parent asked for: a wrapped
// operand is laid out with `parenthesize` set.
struct ParenthesisCase {
  const char* name;
  Expression formula;
  Expression operand;
  bool parenthesized;
  double operandSize = 24;
};

TEST_F(FormulaFixture, operands_get_parentheses_where_the_rules_say) {
  const Expression a = var("a"), b = var("b"), vc = var("c"), x = var("x"), y = var("y");
  const double exponent = 24.0 * 2 / 3;
  const ParenthesisCase cases[] = {
      {"a - (b + c)", sub(a, add(b, vc)), add(b, vc), true},
      {"a (b + c)", mul(a, add(b, vc)), add(b, vc), true},
      {"-(a + b)", neg(add(a, b)), add(a, b), true},
      {"-(sin(x))", neg(node(op::SIN, {x})), node(op::SIN, {x}), true},
      {"-(2)", neg(n(2)), n(2), true},
      {"not (a and b)", node(op::NOT, {node(op::AND, {a, b})}), node(op::AND, {a, b}), true},
      {"(a + b) < c", node(op::LESS, {add(a, b), vc}), add(a, b), true},
      {"a - b c", sub(a, mul(b, vc)), mul(b, vc), false},
      {"a + b - c", sub(add(a, b), vc), add(a, b), false},
      {"a + -2", add(a, c(-2)), c(-2), false},
      {"-x", neg(x), x, false},
      {"not x", node(op::NOT, {x}), x, false},
      {"a < b", node(op::LESS, {a, b}), a, false},
      {"a <= b", node(op::LESS_OR_EQUAL, {a, b}), b, false},
      {"sin(a + b)", node(op::SIN, {add(a, b)}), add(a, b), false},
      {"if(a + b, b, c)", node(op::IF, {add(a, b), b, vc}), add(a, b), false},
      {"atan2(y - 1, x)", node(op::ATAN2, {sub(y, c(1)), x}), sub(y, c(1)), false},
      {"(a + b)/(c - a) numerator", div(add(a, b), sub(vc, a)), add(a, b), false},
      {"(a + b)/(c - a) denominator", div(add(a, b), sub(vc, a)), sub(vc, a), false},
      {"x^(a + b)", pow(x, add(a, b)), add(a, b), true, exponent},
      {"x^(-2)", pow(x, c(-2)), c(-2), true, exponent},
      {"x^2", pow(x, c(2)), c(2), false, exponent},
      {"x^y", pow(x, y), y, false, exponent},
      {"(a + b)^2", pow(add(a, b), n(2)), add(a, b), true},
      {"(-2)^x", pow(c(-2), x), c(-2), true},
      {"(x^2)^3", pow(pow(x, n(2)), n(3)), pow(x, n(2)), true},
      {"sin(x)^2", pow(node(op::SIN, {x}), n(2)), node(op::SIN, {x}), false},
  };
  for (const ParenthesisCase& t : cases) {
    FormulaLayoutCache::instance().reset();
    drawn(t.formula);
    EXPECT_EQ(laidOut(t.operand, t.operandSize, true), t.parenthesized) << t.name;
    EXPECT_TRUE(laidOut(t.operand, t.operandSize, false)) << t.name;
  }
}

TEST_F(FormulaFixture, a_negative_constant_keeps_its_ascii_hyphen_and_signs_use_the_minus_sign) {
  const QRectF rect = defaultRect();
  const double hyphen = textBox(painter, rect, false, false, QStringLiteral("-2"), 24).width();
  const double minus = textBox(painter, rect, false, false, QStringLiteral("\u22122"), 24).width();
  ASSERT_NE(hyphen, minus);
  EXPECT_DOUBLE_EQ(measure(c(-2)).width(), hyphen);
  // Subtraction and negation draw U+2212.
  const double x = measure(var("x")).width();
  const double spacedMinus = textBox(painter, rect, false, false, QStringLiteral(" \u2212 "), 24).width();
  EXPECT_NEAR(measure(sub(var("x"), var("x"))).width(), 2 * x + spacedMinus, 1e-9);
  const double sign = textBox(painter, rect, false, false, QStringLiteral("\u2212"), 24).width();
  EXPECT_NEAR(measure(neg(var("x"))).width(), sign + x, 1e-9);
}

// A constant rounded to the format's digits is drawn as its text at them, but one that rounds
// to a whole number it is not keeps its digits: a factor of 0.9996 drawn "1" reads as none.
TEST_F(FormulaFixture, a_constant_rounded_to_a_whole_number_keeps_its_digits) {
  const struct {
    double value;
    const char* format;
    const char* drawn;
  } cases[] = {
      {0.999572233487386, "%.3g", "1.00"}, {-0.999572233487386, "%.3g", "-1.00"}, {2.0004, "%.3g", "2.00"},
      {12.004, "%.3g", "12.0"},            {100.2, "%.3g", "100"},                {0.99996, "%.4g", "1.000"},
      // Exact or not rounded to a whole number: the format's own text.
      {1, "%.3g", "1"},                    {0.5, "%.3g", "0.5"},                  {0.02002, "%.3g", "0.02"},
      {1234.4, "%.3g", "1.23e3"},          {0.999572233487386, "%.4g", "0.9996"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value);
    plx_test::RecordingDevice device(QSize(400, 100));
    {
      QPainter recording(&device);
      layoutExpression(recording, defaultRect(), true, c(k.value), context, 24, k.format, false);
    }
    const std::vector<plx_test::Drawn> texts = device.engine.of(plx_test::Drawn::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text.toStdString(), k.drawn);
  }
  // Two formulas of one text, one drawn with more digits, are measured apart.
  const QRectF whole = measure(mul(c(2), var("x")));
  const QRectF kept = measure(mul(c(2.0004), var("x")));
  EXPECT_GT(kept.width(), whole.width());
  expectSameBox(measure(mul(c(2), var("x"))), whole);
}

TEST_F(FormulaFixture, repeated_factors_become_powers_and_factors_sit_half_a_space_apart) {
  const Expression a = var("a"), b = var("b"), x = var("x");
  expectSameBox(measure(node(op::MULTIPLY, {x, x, x})), measure(pow(x, n(3))));
  expectSameBox(measure(node(op::MULTIPLY, {a, b, a})), measure(mul(pow(a, n(2)), b)));
  const double space = textBox(painter, defaultRect(), false, false, QStringLiteral(" "), 24).width();
  EXPECT_NEAR(measure(mul(a, b)).width(), measure(a).width() + measure(b).width() + space / 2, 1e-9);
}

TEST_F(FormulaFixture, fraction_bar_gaps_and_overhang) {
  const Expression a = var("a"), x = var("x");
  struct Case {
    double size;
    double bar;
    double gap;
  };
  for (const Case& k : {Case{24, 2, 2}, Case{12, 1, 1}, Case{6, 1, 0.5}}) {
    const QRectF top = measure(a, k.size);
    const QRectF bottom = measure(add(x, c(1)), k.size);
    const QRectF box = measure(div(a, add(x, c(1))), k.size);
    EXPECT_NEAR(box.height(), top.height() + bottom.height() + 2 * k.gap + k.bar, 1e-9) << k.size;
    // The bar lies on the axis, a gap away from the numerator.
    EXPECT_NEAR(box.top(), defaultRect().center().y() - k.bar / 2 - k.gap - top.height(), 1e-9);

    // The bar's drawn thickness, read in the overhang left of both parts.
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const QRectF rect(10, 0, 300, 200);
    const QRectF frac = layoutExpression(p, rect, true, div(a, add(x, c(1))), context, k.size,
                                         "%.3g", false);
    p.end();
    const int column = static_cast<int>(frac.left()) + 1;
    int dark = 0;
    for (int row = 0; row < image.height(); ++row) dark += qGray(image.pixel(column, row)) < 128;
    EXPECT_EQ(dark, static_cast<int>(k.bar)) << k.size;
  }

  // Wider than the wider part by 4 up to 40 wide, by a tenth of it beyond.
  const Expression narrow = div(a, x);
  EXPECT_NEAR(measure(narrow).width(), std::max(measure(a).width(), measure(x).width()) + 4, 1e-9);
  Expression wide = var("x");
  while (measure(wide).width() <= 60) wide = add(wide, var("y"));
  EXPECT_NEAR(measure(div(wide, a)).width(), 1.1 * measure(wide).width(), 1e-9);
  // Numerator and denominator are centred on the fraction: the narrow one is drawn in the middle.
}

TEST_F(FormulaFixture, an_exponent_sits_on_0_55_of_the_smaller_height) {
  const Expression x = var("x");
  const double small = 24.0 * 2 / 3;
  const QRectF base = measure(x);
  const QRectF two = measure(n(2), small);
  const QRectF power = measure(pow(x, n(2)));
  EXPECT_NEAR(power.top(), base.top() + 0.55 * two.height() - two.height(), 1e-9);
  EXPECT_NEAR(power.width(), base.width() + two.width(), 1e-9);

  // A fraction as exponent is taller than its base: the base height decides.
  const Expression tallExponent = div(var("a"), var("b"));
  const QRectF tall = measure(tallExponent, small);
  ASSERT_GT(tall.height(), base.height());
  const QRectF raised = measure(pow(x, tallExponent));
  EXPECT_NEAR(raised.top(), base.top() + 0.55 * base.height() - tall.height(), 1e-9);
  EXPECT_NEAR(raised.bottom(), base.bottom(), 1e-9);
}

TEST_F(FormulaFixture, call_parentheses_grow_to_the_tallest_argument_symmetric_about_the_axis) {
  const Expression x = var("x");
  const QRectF plain = measure(node(op::SIN, {x}));
  const QRectF fraction = measure(node(op::SIN, {div(var("a"), add(x, c(1)))}));
  EXPECT_GT(fraction.height(), plain.height() * 1.5);
  EXPECT_NEAR(fraction.center().y(), defaultRect().center().y(), 1e-9);
  // Nullary calls show an empty pair of parentheses: N() is wider than N.
  const double name = textBox(painter, defaultRect(), false, false, QStringLiteral("N"), 24).width();
  const QRectF points = measure(node(op::NUM_POINTS, {}));
  EXPECT_GT(points.width(), name + 4);
  EXPECT_GT(measure(node(op::DENSITY, {})).width(), points.width());
}

TEST_F(FormulaFixture, rows_of_three_and_single_operands) {
  const Expression a = var("a"), b = var("b"), vc = var("c");
  const double slash = textBox(painter, defaultRect(), false, false, QStringLiteral("/"), 24).width();
  EXPECT_NEAR(measure(node(op::DIVIDE, {a, b, vc})).width(),
              measure(a).width() + measure(b).width() + measure(vc).width() + 2 * slash, 1e-9);
  expectSameBox(measure(node(op::POW, {a})), measure(a));
}

TEST_F(FormulaFixture, history_forms_draw_their_lag_wrapped_in_64_bits) {
  // Every edit view's context allows any offset.
  context.allowed_raw_vars = {0, 4, 5};
  context.set_history_limits(INT_MAX, INT_MAX, 6);
  Op delay(op::DELAYED_VARIABLE);
  delay.misc_index = 4;
  const auto delayed = [&](std::int32_t lag) {
    Op n = delay;
    n.integer = lag;
    return Expression(n);
  };
  Op expected = Op(op::INPUT_VARIABLE);
  expected.x_index = 1;  // the position of raw variable 4 in allowed_raw_vars

  drawn(delayed(5));
  EXPECT_TRUE(laidOut(n(5), 24, false));
  EXPECT_TRUE(laidOut(Expression(expected), 24, false));

  FormulaLayoutCache::instance().reset();
  const QRectF extreme = drawn(delayed(INT_MIN));
  EXPECT_TRUE(laidOut(n(0), 24, false));
  expectSameBox(extreme, measure(delayed(0)));

  // A raw variable outside the list shows "??"; the expression form keeps its length.
  Op missing = delay;
  missing.misc_index = 3;
  FormulaLayoutCache::instance().reset();
  drawn(Expression(missing));
  Op unknown(op::INPUT_VARIABLE);
  unknown.x_index = -1;
  EXPECT_TRUE(laidOut(Expression(unknown), 24, false));

  Op sma(op::SMA);
  sma.integer = -7;
  const Expression smoothed(sma, {add(var("x"), var("y"))});
  FormulaLayoutCache::instance().reset();
  drawn(smoothed);
  EXPECT_TRUE(laidOut(n(-7), 24, false));
  EXPECT_TRUE(laidOut(add(var("x"), var("y")), 24, false));
}

TEST_F(FormulaFixture, an_operator_outside_the_catalogue_draws_question_marks) {
  Op odd(op::ADD);
  odd.id = static_cast<op::OP_ID>(200);
  const QRectF box = drawn(Expression(odd));
  expectSameBox(box, textBox(painter, defaultRect(), false, false, QStringLiteral("???"), 24));
}

TEST_F(FormulaFixture, parenthesize_wraps_the_whole_formula) {
  const Expression e = add(var("a"), var("b"));
  const QRectF inner = measure(e);
  const QRectF wrapped = drawn(e, 24, defaultRect(), true);
  const double open = stretchedGlyphBox(painter, defaultRect(), false, false, QStringLiteral("("),
                                        24, inner.height()).width();
  const double close = stretchedGlyphBox(painter, defaultRect(), false, false, QStringLiteral(")"),
                                         24, inner.height()).width();
  EXPECT_NEAR(wrapped.width(), inner.width() + open + close, 1e-9);
  EXPECT_NEAR(wrapped.height(), symmetricAbout(inner, defaultRect()).height(), 1e-9);
}

}  // namespace formula_layout_test
