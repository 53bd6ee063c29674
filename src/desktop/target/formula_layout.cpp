/*
 * Measures and paints an expression tree as a two-dimensional formula. layoutExpression turns a
 * request into a text key; a measuring call may be answered from the process-wide table of boxes,
 * while a drawing call goes on to dispatch, which picks a construct by operator. The constructs
 * lay out operands through Walk::layout, which leads back to layoutExpression, so subtrees get
 * table entries of their own. Constructs that need sizes in advance (fractions, powers, calls,
 * parentheses) measure with drawing off before they paint. Parts in a row are placed by moving the
 * target rectangle right with its y and height kept, so they share one axis.
 */
#include "desktop/target/formula_layout.hpp"

#include "desktop/target/formula_text.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/find_op.hpp"
#include "math/expr/history_wrap.hpp"
#include "math/expr/number_text.hpp"
#include "math/expr/op_catalog.hpp"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>
#include <cmath>
#include <vector>

namespace {

using math::Context;
using math::Expression;
using math::Op;
namespace op = math::op;

// Size of an exponent relative to its base, applied again at each nesting level: 18 gives 12, and
// the exponent of that exponent gets 8.
constexpr double exponentScale = 2.0 / 3.0;

const QString& openParenthesis() {
  static const QString text = QStringLiteral("(");
  return text;
}

const QString& closeParenthesis() {
  static const QString text = QStringLiteral(")");
  return text;
}

// Every hyphen of an operator sign becomes U+2212; a constant's own text keeps its hyphen.
QString withMinusSigns(QString symbol) {
  symbol.replace(u'-', QChar(0x2212));
  return symbol;
}

// The operators that parenthesizeOperand leaves bare under a parent that is not infix, unless the
// printer's rule asks for parentheses.
bool isLeaf(std::int32_t id) {
  return id == op::CONSTANT || id == op::INTEGER_CONSTANT || id == op::INPUT_VARIABLE;
}

// A box that adds nothing to a union, on the axis at the rectangle's left edge.
QRectF emptyBox(const QRectF& rect) { return QRectF(rect.x(), rect.center().y(), 0, 0); }

// Makes a node for a number the layout itself adds to a tree: the exponent of collected factors or
// the lag of a history call.
Op integerOp(std::int32_t value) {
  Op node(op::INTEGER_CONSTANT);
  node.integer = value;
  return node;
}

// What every construct passes down unchanged.
struct Walk {
  // Walk holds references and a bare pointer and is built anew in each layoutExpression call, so
  // it must not outlive the arguments of that call.
  QPainter& painter;
  const Context& context;
  const char* format;

  // The way back into layoutExpression: the operand gets its own key, lookup and store. A
  // construct that passed its own node back unchanged, with the same `parenthesize`, would never
  // end.
  QRectF layout(const QRectF& rect, bool draw, const Expression& e, double size,
                bool parenthesize) const {
    return layoutExpression(painter, rect, draw, e, context, size, format, parenthesize);
  }

  QString token(const Op& node) const {
    std::string text;
    context.print_token(text, node, format, false);
    return QString::fromStdString(text);
  }
};

// Whether `text` reads as a whole number: digits after an optional minus sign.
bool readsWhole(const std::string& text) {
  const std::size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
  // The empty text and a lone minus sign hold no digit; all_of over the empty range that remains
  // would accept them.
  if (first == text.size()) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(first), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// A constant's text at the format's significant digits. One that rounds to a whole number it
// is not keeps the digits the format asks for: 0.9996 drawn "1" reads as exactly one, a
// factor of 1 x as no factor at all, where "1.00" says it is that number to three digits.
std::string constantText(const Context& context, const char* format, const Expression& node) {
  // With "%.3g", 2 prints "2", reads back equal and stays. 0.9996 prints "1", reads back as 1 and
  // is printed again with "%#.3g" as "1.00". 100.4 prints "100", then "100.", and loses the point,
  // so it ends as the plain text after all.
  std::string text = node.to_string(context, format);
  const double value = node.op.real;
  // Infinities, NaN and texts with a point, an exponent or a letter such as "k" leave here. What
  // goes on is digits after an optional minus sign, which from_chars reads to the end.
  if (!std::isfinite(value) || !readsWhole(text)) return text;
  double shown = 0;
  std::from_chars(text.data(), text.data() + text.size(), shown);
  if (shown == value) return text;
  // Only a format that starts with "%." can be rebuilt: the flag has to follow the percent sign
  // directly, and format + 1 skips the old percent sign.
  if (format == nullptr || std::strncmp(format, "%.", 2) != 0) return text;
  // The same conversion with the alternate form, which keeps trailing zeros.
  const std::string kept = std::string("%#") + (format + 1);
  char buffer[64];
  int n = math::format_real(buffer, sizeof buffer, kept.c_str(), value);
  if (n <= 0) return text;
  // A whole number of as many digits as the format keeps ends in a bare point: "100.".
  if (buffer[n - 1] == '.') --n;
  return std::string(buffer, static_cast<std::size_t>(n));
}

// The constants drawn otherwise than the plain text prints them, each with its place among the
// tree's constants: two formulas of one text are laid out alike only when these agree too.
void appendKeptDigits(const Context& context, const char* format, const Expression& e, int& place,
                      std::string& out) {
  // Constants are counted in prefix order, whether their text differs or not. With the constants 2
  // and 0.9996 at "%.3g" only the second adds a line, "1:1.00", which keeps the tree apart from
  // one that holds 2 and 1 and prints the same plain text.
  if (e.op.id == op::CONSTANT) {
    const std::string drawn = constantText(context, format, e);
    if (drawn != e.to_string(context, format)) out += '\n' + std::to_string(place) + ':' + drawn;
    ++place;
  }
  for (const Expression& arg : e.args) appendKeptDigits(context, format, arg, place, out);
}

QRectF layoutLeaf(const Walk& w, const QRectF& rect, bool draw, const Expression& node,
                  double size) {
  const QString text = QString::fromStdString(node.op.id == op::CONSTANT ? constantText(w.context, w.format, node)
                                                                         : node.to_string(w.context, w.format));
  // Input variables alone get italics and subscripts; constants and the other tokens that dispatch
  // sends here stay upright.
  return variableTextBox(w.painter, rect, draw, node.op.id == op::INPUT_VARIABLE, text, size);
}

// Builds a row from left to right: each sign and operand is laid out at the target rectangle moved
// to the right edge of the box so far. The move keeps y and height, so operands of different
// heights stay on one axis while the union grows to hold the tallest.
QRectF layoutInfixSymbols(const Walk& w, const QRectF& rect, bool draw, const Expression& node,
                          double size, QString symbol) {
  const bool product = node.op.id == op::MULTIPLY;
  if (node.op.id == op::SUBTRACT) symbol = withMinusSigns(symbol);
  // The multiplication sign passed in is dropped: factors stand side by side with nothing but a
  // gap between them.
  if (product) symbol = QStringLiteral(" ");
  // Operand 0 is laid out unconditionally below, so a node without operands has to leave here.
  if (node.args.empty()) return emptyBox(rect);

  auto operand = [&](std::size_t i, const QRectF& at) {
    const Expression& arg = node.args[i];
    return w.layout(at, draw, arg, size,
                    parenthesizeOperand(node.op, arg, static_cast<int>(i),
                                        OperandRule::PrinterOrNonLeaf));
  };
  QRectF result = operand(0, rect);
  for (std::size_t i = 1; i < node.args.size(); ++i) {
    QRectF sign = textBox(w.painter, placedRightOf(rect, result), draw, false, symbol, size);
    // Factors sit half a space apart.
    if (product) sign.setWidth(sign.width() / 2);
    result = result.united(sign);
    result = result.united(operand(i, placedRightOf(rect, result)));
  }
  return result;
}

QRectF layoutInfix(const Walk& w, const QRectF& rect, bool draw, const Expression& node,
                   double size) {
  return layoutInfixSymbols(w, rect, draw, node, size, w.token(node.op));
}

// Repeated factors are drawn as powers: x*x*x as x with a raised 3, a*b*a as a² b.
QRectF layoutProduct(const Walk& w, const QRectF& rect, bool draw, const Expression& node,
                     double size) {
  // Each factor counted at its first appearance.
  const auto begin = node.args.begin();
  // a*b*a gives the counts 2, 1, 0: the second a is credited to index 0, and its own slot stays 0,
  // which leaves it out of the collected product below.
  std::vector<std::int32_t> counts(node.args.size(), 0);
  bool repeated = false;
  for (auto it = begin; it != node.args.end(); ++it) {
    const auto first = math::find_op(begin, it, *it);
    ++counts[static_cast<std::size_t>(first - begin)];  // `it` itself when new
    repeated = repeated || first != it;
  }
  if (!repeated) return layoutInfix(w, rect, draw, node, size);

  Expression collected{Op(op::MULTIPLY)};
  for (std::size_t i = 0; i < node.args.size(); ++i) {
    if (counts[i] == 1) {
      collected.args.push_back(node.args[i]);
    } else if (counts[i] > 1) {
      collected.args.emplace_back(
          Op(op::POW), std::vector<Expression>{node.args[i], Expression(integerOp(counts[i]))});
    }
  }
  // x*x*x leaves a single factor, the power x^3, which goes through dispatch to be drawn raised.
  // With several factors layoutInfix is called directly, so that the new product is not collected
  // a second time.
  if (collected.args.size() == 1) return w.layout(rect, draw, collected.args.front(), size, false);
  return layoutInfix(w, rect, draw, collected, size);
}

// Both parts are measured at `rect` first, because the bar's width and the place of each part
// depend on both sizes. The bar lies on the axis, not the middle of the box, so the box reaches
// further to the side of the taller part.
QRectF layoutFraction(const Walk& w, const QRectF& rect, bool draw, const Expression& numerator,
                      const Expression& denominator, double size) {
  const QRectF top = w.layout(rect, false, numerator, size, false);
  const QRectF bottom = w.layout(rect, false, denominator, size, false);

  const double gap = size / 12;
  // The bar stays at least 1 thick while the gap goes on shrinking: size 6 gives a gap of 0.5 and
  // a bar of 1.
  const double barWidth = gap > 1 ? gap : 1.0;
  const double halfBar = barWidth / 2;
  const double wider = std::max(top.width(), bottom.width());
  // 4 up to a part 40 wide, a tenth beyond: the two meet at 40, so the width never jumps.
  const double overhang = 0.05 * wider > 2 ? 0.1 * wider : 4.0;
  const double width = wider + overhang;
  const double axis = rect.y() + rect.height() / 2;
  // With size 24, the axis at 100 and parts 20 and 30 high, gap and bar are both 2. The box starts
  // at 100 - 1 - 2 - 20 = 77, is 20 + 30 + 4 + 2 = 56 high and ends at 133.
  const QRectF box(rect.x(), axis - halfBar - gap - top.height(), width,
                   top.height() + bottom.height() + 2 * gap + barWidth);
  if (!draw) return box;

  const QRectF band(rect.x(), box.y(), width, box.height());
  // `top` and `bottom` keep their measured places, since the shift from the measured to the final
  // place is what moves the drawing rectangles below.
  QRectF topPlace = top;
  topPlace.moveTop(box.top());
  centerHorizontallyOn(topPlace, band);
  QRectF bottomPlace = bottom;
  bottomPlace.moveTop(axis + halfBar + gap);
  centerHorizontallyOn(bottomPlace, band);

  // Saving and restoring confines the pen width to the bar; the two parts are drawn with the
  // caller's pen.
  w.painter.save();
  QPen pen = w.painter.pen();
  pen.setWidthF(barWidth);
  w.painter.setPen(pen);
  const int row = static_cast<int>(std::lround(axis)) - 1;
  w.painter.drawLine(static_cast<int>(std::ceil(rect.x())), row,
                     static_cast<int>(std::floor(rect.x() + width)), row);
  w.painter.restore();

  // Each part is drawn at the rectangle that centres it where it was placed.
  w.layout(symmetricAbout(top, rect).translated(topPlace.topLeft() - top.topLeft()), true,
           numerator, size, false);
  // symmetricAbout keeps the axis of `rect`, so the part would land on its measured box; the
  // translation carries it from there to its final place.
  w.layout(symmetricAbout(bottom, rect).translated(bottomPlace.topLeft() - bottom.topLeft()),
           true, denominator, size, false);
  return box;
}

// Measures base and exponent on the same axis, derives the lift dy from the two boxes, then lays
// both out again with the exponent's rectangle lifted and moved to the base's right edge. The
// second pass must use the sizes and parentheses of the first, or dy would belong to other boxes.
QRectF layoutPower(const Walk& w, const QRectF& rect, bool draw, const Expression& base,
                   const Expression& exponent, double size) {
  const Op power(op::POW);
  const bool baseParentheses = parenthesizeOperand(power, base, 0, OperandRule::Printer);
  const bool exponentParentheses = parenthesizeOperand(power, exponent, 1, OperandRule::Printer);
  const double exponentSize = size * exponentScale;

  const QRectF b = w.layout(rect, false, base, size, baseParentheses);
  const QRectF e = w.layout(rect, false, exponent, exponentSize, exponentParentheses);
  // The smaller height: a tall exponent (a fraction) must not lift itself off its base.
  const double m = std::min(b.height(), e.height());
  // Brings the exponent's bottom to 0.55 m below the base's top. For a base 20 high from y = 0 and
  // an exponent 12 high, both on the axis at 10, m is 12: the bottom moves from 16 to 6.6, so dy
  // is -9.4.
  const double dy = (b.top() + 0.55 * m) - e.bottom();

  const QRectF baseBox = w.layout(rect, draw, base, size, baseParentheses);
  const QRectF exponentBox = w.layout(placedRightOf(rect.translated(0, dy), baseBox), draw,
                                      exponent, exponentSize, exponentParentheses);
  return baseBox.united(exponentBox);
}

// The arguments are first measured at one and the same rectangle, on top of each other, because
// only their common height counts: the opening parenthesis is drawn before them and must already
// know it.
QRectF layoutCall(const Walk& w, const QRectF& rect, bool draw, const Expression& node,
                  double size) {
  const std::size_t n = node.args.size();
  std::vector<bool> parentheses(n);
  double height = 0;
  if (n == 0) {
    // Without arguments an "x" is measured but not painted, to give the empty parentheses the
    // height of a variable.
    height = symmetricAbout(variableTextBox(w.painter, rect, false, true, QStringLiteral("x"), size),
                            rect)
                 .height();
  } else {
    // Starts as a null rectangle, which adds nothing to a Qt union, so the first argument's box is
    // taken as it is.
    QRectF extent;
    for (std::size_t i = 0; i < n; ++i) {
      parentheses[i] = parenthesizeOperand(node.op, node.args[i], static_cast<int>(i),
                                           OperandRule::Printer);
      extent = extent.united(w.layout(rect, false, node.args[i], size, parentheses[i]));
    }
    // The parentheses are centred on the axis, so the larger side is mirrored: arguments reaching
    // 23 above and 33 below the axis need a height of 66.
    height = symmetricAbout(extent, rect).height();
  }

  // Only the name of a FUNCTION node is set like a variable, italic or with a subscript; other
  // names stay upright.
  QRectF box = variableTextBox(w.painter, rect, draw, node.op.id == op::FUNCTION,
                               w.token(node.op), size);
  box = box.united(stretchedGlyphBox(w.painter, placedRightOf(rect, box), draw, false,
                                     openParenthesis(), size, height));
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0)
      box = box.united(textBox(w.painter, placedRightOf(rect, box), draw, false,
                               QStringLiteral(", "), size));
    box = box.united(w.layout(placedRightOf(rect, box), draw, node.args[i], size, parentheses[i]));
  }
  return box.united(stretchedGlyphBox(w.painter, placedRightOf(rect, box), draw, false,
                                      closeParenthesis(), size, height));
}

// delay(x, 3), sma(x + y, 5): the history fields become call arguments. The lag of a variable
// form is wrapped as the tree's own wrap does it, in 64 bits (an edit view's context allows an
// offset of 2^31 - 1, and a file may hold -2^31), and the raw variable through the context's
// guarded wrap.
Expression historyAsCall(const Expression& node, const Context& context) {
  // The call keeps the history operator, from which layoutCall takes the name it writes.
  Expression call(node.op);
  if (op::is_variable_history(node.op.id)) {
    // The variable is given by an index inside the operator, so a leaf is made for it to stand as
    // the first argument.
    Op variable(op::INPUT_VARIABLE);
    variable.x_index = context.raw_variable_position(context.wrap_raw_variable(node.op.misc_index));
    call.args.emplace_back(variable);
    call.args.emplace_back(
        integerOp(math::wrapped_history_length(node.op.integer, context.max_history_offset)));
  } else {
    // The other history forms keep their operands, and the lag follows as the last argument
    // without being wrapped.
    call.args = node.args;
    call.args.emplace_back(integerOp(node.op.integer));
  }
  return call;
}

// The sign comes first and the operand follows at its right edge; without an operand the sign
// stands alone.
QRectF layoutPrefix(const Walk& w, const QRectF& rect, bool draw, const Expression& node,
                    double size, const QString& symbol) {
  const QRectF sign = textBox(w.painter, rect, draw, false, withMinusSigns(symbol), size);
  if (node.args.empty()) return sign;
  const Expression& arg = node.args.front();
  return sign.united(w.layout(placedRightOf(rect, sign), draw, arg, size,
                              parenthesizeOperand(node.op, arg, 0, OperandRule::PrinterOrNonLeaf)));
}

QRectF layoutPrefixSymbol(const Walk& w, const QRectF& rect, bool draw, const Expression& node,
                          double size, const QString& symbol) {
  return layoutPrefix(w, rect, draw, node, size, symbol);
}

QRectF layoutNegation(const Walk& w, const QRectF& rect, bool draw, const Expression& node,
                      double size) {
  return layoutPrefix(w, rect, draw, node, size, w.token(node.op));
}

// The operand comes first, then the operator's token. Without an operand the token starts at the
// rectangle's left edge, since emptyBox has no width.
QRectF layoutPostfix(const Walk& w, const QRectF& rect, bool draw, const Expression& node,
                     double size) {
  QRectF box = emptyBox(rect);
  if (!node.args.empty()) {
    const Expression& arg = node.args.front();
    box = w.layout(rect, draw, arg, size,
                   parenthesizeOperand(node.op, arg, 0, OperandRule::Printer));
  }
  return box.united(textBox(w.painter, placedRightOf(rect, box), draw, false,
                            withMinusSigns(w.token(node.op)), size));
}

// The signs of the relations and logical operators, written between their operands.
char16_t relationSign(std::int32_t id) {
  static constexpr std::pair<op::OP_ID, char16_t> signs[] = {
      {op::EQUAL, u'='},
      {op::LESS, u'<'},
      {op::LESS_OR_EQUAL, u'\u2264'},
      {op::GREATER, u'>'},
      {op::GREATER_OR_EQUAL, u'\u2265'},
      {op::AND, u'\u2227'},
      {op::OR, u'\u2228'},
      {op::XOR, u'\u2295'},
  };
  for (const auto& [relation, sign] : signs)
    if (relation == id) return sign;
  // 0 is not among the signs, so dispatch can use the result directly as its condition.
  return 0;
}

// Picks the construct in steps whose order matters: relation signs, the operators named in the
// switch, history operators, then the print form. An earlier step overrides a later one, so a
// DIVIDE with two operands is stacked whatever its print form is.
QRectF dispatch(const Walk& w, const QRectF& rect, bool draw, const Expression& node,
                double size) {
  if (const char16_t sign = relationSign(node.op.id))
    return layoutInfixSymbols(w, rect, draw, node, size,
                              QStringLiteral(" ") + QChar(sign) + QStringLiteral(" "));
  switch (node.op.id) {
    case op::CONSTANT:
    case op::INTEGER_CONSTANT:
    case op::INPUT_VARIABLE:
      return layoutLeaf(w, rect, draw, node, size);
    case op::ADD:
    case op::SUBTRACT:
    case op::EQUATION_EQUAL:
      return layoutInfix(w, rect, draw, node, size);
    case op::MULTIPLY:
      return layoutProduct(w, rect, draw, node, size);
    case op::DIVIDE:
      // Stacking needs exactly a numerator and a denominator; with another number of operands they
      // are written in a row with the operator's token.
      if (node.args.size() == 2) return layoutFraction(w, rect, draw, node.args[0], node.args[1], size);
      return layoutInfix(w, rect, draw, node, size);
    case op::POW:
      if (node.args.size() == 2) return layoutPower(w, rect, draw, node.args[0], node.args[1], size);
      return layoutInfix(w, rect, draw, node, size);
    case op::NEGATE:
      return layoutNegation(w, rect, draw, node, size);
    case op::NOT:
      return layoutPrefixSymbol(w, rect, draw, node, size, QStringLiteral(" \u00AC "));
    default:
      break;
  }
  // The converted node still has a history operator, so it goes straight to layoutCall. Sent
  // through Walk::layout it would come back here and be converted again without end.
  if (op::is_history(node.op.id)) return layoutCall(w, rect, draw, historyAsCall(node, w.context), size);
  switch (op::print_form(node.op.id)) {
    case op::CALL:
      return layoutCall(w, rect, draw, node, size);
    case op::POSTFIX:
      return layoutPostfix(w, rect, draw, node, size);
    case op::PREFIX:
      return layoutNegation(w, rect, draw, node, size);
    case op::INFIX:
      return layoutInfix(w, rect, draw, node, size);
    case op::TOKEN:
      break;
  }
  // Operators with no construct of their own end as the printer's text in one upright run.
  return layoutLeaf(w, rect, draw, node, size);
}

QRectF layoutParenthesized(const Walk& w, const QRectF& rect, bool draw, const Expression& node,
                           double size) {
  // Measuring with `parenthesize` off sends the call to dispatch, which ends the recursion, and
  // gives the height the opening parenthesis needs before the content is laid out.
  const QRectF inner = w.layout(rect, false, node, size, false);
  const double height = symmetricAbout(inner, rect).height();
  QRectF box = stretchedGlyphBox(w.painter, rect, draw, false, openParenthesis(), size, height);
  box = box.united(w.layout(placedRightOf(rect, box), draw, node, size, false));
  return box.united(stretchedGlyphBox(w.painter, placedRightOf(rect, box), draw, false,
                                      closeParenthesis(), size, height));
}

}  // namespace

std::string formulaLayoutKey(double rectHeight, double size, bool parenthesize,
                             const std::string& plainText) {
  std::string key;
  key.reserve(plainText.size() + 32);
  // Heights a quarter pixel apart or closer share entries.
  key += std::to_string(std::llround(4 * rectHeight));
  key += '\n';
  // Six significant digits, as a stream writes a double, in no locale.
  char buffer[32];
  // Six digits with sign, point and exponent fit well within 32 characters, so to_chars does not
  // run out of room here.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, size, std::chars_format::general, 6);
  key.append(buffer, written.ptr);
  key += '\n';
  key += parenthesize ? '1' : '0';
  key += '\n';
  key += plainText;
  return key;
}

// The second rule only adds parentheses to those of the printer's rule. Under an infix parent both
// rules give the same answer.
bool parenthesizeOperand(const Op& parent, const Expression& operand, int index, OperandRule rule) {
  if (Context::needs_parentheses(parent, operand.op, index)) return true;
  if (rule == OperandRule::Printer) return false;
  return op::print_form(parent.id) != op::INFIX && !isLeaf(operand.op.id);
}

FormulaLayoutCache& FormulaLayoutCache::instance() {
  static FormulaLayoutCache cache;
  return cache;
}

// The box is copied out, so the caller keeps no pointer into a table whose entries can be evicted.
// On a miss `relativeBox` is left as it was.
bool FormulaLayoutCache::find(const std::string& key, QRectF& relativeBox) {
  const QRectF* box = boxes_.find(key);
  if (box == nullptr) return false;
  relativeBox = *box;
  return true;
}

void FormulaLayoutCache::store(std::string key, const QRectF& relativeBox) {
  boxes_.insert(std::move(key), relativeBox);
}

// The subtree is printed before the lookup, so even a hit costs a full print. Context and format
// enter the key only through this text: anything new that changes a box without changing the text
// needs its own place in the key.
QRectF layoutExpression(QPainter& painter, const QRectF& rect, bool draw,
                        const math::Expression& expression, const math::Context& context,
                        double size, const char* format, bool parenthesize) {
  std::string text = expression.to_string(context, format);
  int place = 0;
  appendKeptDigits(context, format, expression, place, text);
  // Only the height of `rect` enters, because the axis lies half of it below the top; the position
  // is taken out by storing relative boxes.
  std::string key = formulaLayoutKey(rect.height(), size, parenthesize, text);
  FormulaLayoutCache& cache = FormulaLayoutCache::instance();
  QRectF relative;
  // Drawing always walks the tree: only a walk paints.
  if (!draw && cache.find(key, relative)) return relative.translated(rect.topLeft());

  const Walk walk{painter, context, format};
  const QRectF box = parenthesize ? layoutParenthesized(walk, rect, draw, expression, size)
                                  : dispatch(walk, rect, draw, expression, size);
  // A drawing walk stores its box too, so that measuring the same formula afterwards can do
  // without a walk.
  cache.store(std::move(key), box.translated(-rect.x(), -rect.y()));
  return box;
}
